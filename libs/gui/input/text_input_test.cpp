/*
 * Drives PlainTextInput through scripted compositions and direct protocol calls, then compares its
 * text, mark, selection, revision and geometry with expected values. The caret and marked_bytes
 * are checked as UTF-8 byte offsets, while ranges passed through the protocol count UTF-16 units,
 * so one character can have different numbers in each. The last test runs a script against a
 * window, which passes it on to the handler set on it.
 */
#include "gui/input/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/input/scripted_ime.h"

namespace pelm::gui {
namespace {

using Marked = std::optional<std::pair<size_t, size_t>>;

TEST(TextInputTest, CompositionsReachTheExpectedBufferStates) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<ImeStep> script;
    std::string text;
    Marked marked;
    size_t caret;
  };
  // Marks and carets here are byte offsets: U+304B takes three bytes, so after "ab" it is marked
  // 2..5. The two emoji code points take four bytes each, which puts the caret at 1 + 4 + 4 = 9. A
  // selection of 1..3 inside the composition leaves the caret at its end, 3.
  const std::vector<Case> cases = {
      {"kana then commit", "ab", {ImeMark{"ka"}}, "abka", std::pair<size_t, size_t>{2, 4}, 4},
      {"kana updated",
       "ab",
       {ImeMark{"ka"}, ImeMark{"\u304B"}},
       "ab\u304B",
       std::pair<size_t, size_t>{2, 5},
       5},
      {"kanji committed",
       "ab",
       {ImeMark{"ka"}, ImeMark{"\u304B"}, ImeCommit{"\u5BB6"}},
       "ab\u5BB6",
       std::nullopt,
       5},
      {"emoji with skin tone",
       "x",
       {ImeMark{"\U0001F44D"}, ImeMark{"\U0001F44D\U0001F3FD"}, ImeUnmark{}},
       "x\U0001F44D\U0001F3FD",
       std::nullopt,
       9},
      {"combining mark over a base",
       "",
       {ImeMark{"e"}, ImeMark{"e\u0301"}, ImeCommit{"\u00E9"}},
       "\u00E9",
       std::nullopt,
       2},
      {"selection inside the composition",
       "",
       {ImeMark{"nihon", Utf16Range{1, 3}}},
       "nihon",
       std::pair<size_t, size_t>{0, 5},
       3},
      {"empty mark cancels", "ab", {ImeMark{"k"}, ImeMark{""}}, "ab", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    PlainTextInput field(c.start);
    run_ime_script(field, c.script);
    EXPECT_EQ(field.text(), c.text) << c.name;
    EXPECT_EQ(field.marked_bytes(), c.marked) << c.name;
    EXPECT_EQ(field.caret(), c.caret) << c.name;
  }
}

TEST(TextInputTest, MarkThenUnmarkKeepsTheTextAndCallsOnChangeOnlyForTheEdit) {
  PlainTextInput field("ab");
  int changes = 0;
  field.on_change = [&](const std::string&) { ++changes; };
  field.replace_and_mark(std::nullopt, "\u304B", std::nullopt);
  // One UTF-16 unit, hence 2..3, although the character fills bytes 2..5.
  EXPECT_EQ(field.marked_range(), (Utf16Range{2, 3}));
  // Read after the marking edit, so the later increase can come only from unmark.
  uint64_t rev = field.revision();
  field.unmark();
  EXPECT_EQ(field.text(), "ab\u304B");
  EXPECT_FALSE(field.marked_range());
  EXPECT_EQ(changes, 1);
  EXPECT_GT(field.revision(), rev);
}

TEST(TextInputTest, Utf16OffsetsInsideSurrogatesOrPastTheEndAreClamped) {
  PlainTextInput field("a\U0001F600b");  // a, U+1F600 (two units), b: 4 units
  EXPECT_EQ(field.utf16_len(), 4u);
  Utf16Range adjusted;
  EXPECT_EQ(field.text_for_range({2, 99}, &adjusted), "\U0001F600b");  // 2 is mid-pair
  EXPECT_EQ(adjusted, (Utf16Range{1, 4}));
  field.select_range({2, 50});
  EXPECT_EQ(field.selected_range()->range, (Utf16Range{1, 4}));
  field.replace(Utf16Range{2, 2}, "!");  // inside the pair: lands before the emoji
  EXPECT_EQ(field.text(), "a!\U0001F600b");
  // The text is now five units long (1 + 1 + 2 + 1), so both ends clamp to 5 and "z" is marked at
  // 5..6.
  field.replace_and_mark(Utf16Range{100, 200}, "z", std::nullopt);
  EXPECT_EQ(field.text(), "a!\U0001F600bz");
  EXPECT_EQ(field.marked_range(), (Utf16Range{5, 6}));
}

TEST(TextInputTest, SecureFieldsShowBulletsAndCommitCompositionsAtOnce) {
  PlainTextInput field("a\U0001F600b", /*secure=*/true);
  // One bullet stands for each UTF-16 unit, not each character, so the emoji yields two.
  EXPECT_EQ(field.text_for_range({0, 3}, nullptr), "\u2022\u2022\u2022");
  EXPECT_EQ(field.text_for_range({0, 4}, nullptr), "\u2022\u2022\u2022\u2022");
  run_ime_script(field, {ImeMark{"xy"}});
  EXPECT_EQ(field.text(), "a\U0001F600bxy");
  EXPECT_FALSE(field.marked_range());
  EXPECT_FALSE(field.marked_bytes());
  EXPECT_FALSE(field.character_index_for_point({3, 3}));
}

TEST(TextInputTest, SelectingTheSameRangeKeepsTheRevision) {
  PlainTextInput field("hello");
  field.select_range({1, 1});
  // Taken after the first selection, so that only the repeated one is tested.
  uint64_t rev = field.revision();
  field.select_range({1, 1});
  EXPECT_EQ(field.revision(), rev);
  EXPECT_EQ(field.selected_range(), (Utf16Selection{{1, 1}, false}));
  field.select_range({4, 2});  // given reversed: the caret goes to the end the platform names
  EXPECT_EQ(field.selected_range()->range, (Utf16Range{2, 4}));
}

TEST(TextInputTest, GeometryIsOneLineFromTheOrigin) {
  PlainTextInput field("abc");
  field.origin = {100, 20};
  field.line_height = 18;
  // With measure left unset the expected width comes to 8 points a letter, so the end lies at 100
  // + 3 × 8 = 124.
  auto end = field.bounds_for_range({3, 3});
  ASSERT_TRUE(end);
  EXPECT_FLOAT_EQ(end->x, 124);
  EXPECT_FLOAT_EQ(end->w, 0);
  EXPECT_FLOAT_EQ(end->h, 18);
  EXPECT_EQ(field.character_index_for_point({50, 20}), 0u);
  EXPECT_EQ(field.character_index_for_point({500, 20}), 3u);
  // 9 points in lies nearest the boundary at 8, after the first letter.
  EXPECT_EQ(field.character_index_for_point({109, 20}), 1u);
}

}  // namespace
}  // namespace pelm::gui

#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

TEST(TextInputTest, TheHeadlessWindowDrivesTheFocusedFieldsHandler) {
  testing::Harness h([](Window&) { return div(); });
  h.frame();
  const std::vector<ImeStep> steps = {ImeMark{"ka"}, ImeMark{"\u304B"}, ImeCommit{"\u5BB6"}};
  EXPECT_FALSE(run_ime_script(*h.window, steps));  // nothing takes text input
  // Shared ownership lets the test read the buffer after handing the field to the window.
  auto field = std::make_shared<PlainTextInput>("ab");
  h.window->set_text_input(field);
  EXPECT_TRUE(run_ime_script(*h.window, steps));
  EXPECT_EQ(field->text(), "ab\u5BB6");
}

}  // namespace
}  // namespace pelm::gui
