/*
 * Checks grapheme classification and run splitting against a font library built from two small
 * fixture fonts. The fixture writes the fonts to a temporary directory and indexes it as a system
 * library, since splitting does nothing for sets without system fonts. One test classifies single
 * clusters, and the other follows a mixed sentence through the split.
 */
#include "text/layout/emoji_runs.h"

#include <gtest/gtest.h>

#include "text/testing/font_builder.h"

namespace pelm::text {
namespace {

using testing::TempDir;
using testing::write_font;

// A system font set over fixture faces: an emoji family and a last-resort family.
class EmojiRuns : public ::testing::Test {
 protected:
  // The fonts must be written before the library is built over their directory. The emoji family
  // is given in lower case on purpose: the tests expect the name as the font spells it.
  void SetUp() override {
    write_font(tmp_.path() / "emoji.ttf",
               {.family = "Fixture Emoji", .chars = {0x1F600, 0x2764}, .color = true});
    write_font(tmp_.path() / "last.ttf", {.family = ".LastResort", .chars = {0x0378}});
    fonts::IndexOptions opts;
    opts.roots = {tmp_.path()};
    opts.emoji_family = "fixture emoji";
    fonts_.emplace(fonts::Fonts::with_library(fonts::Library::system(opts)));
  }
  fonts::Fonts& fonts() { return *fonts_; }
  TempDir tmp_;
  std::optional<fonts::Fonts> fonts_;
};

TEST_F(EmojiRuns, ClassifiesGraphemes) {
  // Both role families must have been found, or the classes below would collapse to Keep, so these
  // are assertions that end the test.
  ASSERT_EQ(fonts().lib().emoji(), std::optional<std::string>("Fixture Emoji"));
  ASSERT_EQ(fonts().lib().last_resort(), std::optional<std::string>(".LastResort"));
  // The heart appears three times to separate the rules: with the emoji selector it is Emoji,
  // alone it is Keep, and with the text selector it is Keep.
  struct Case {
    const char* g;
    GraphemeClass want;
  } cases[] = {
      {"a", GraphemeClass::Keep},
      {"\xE2\x9D\xA4\xEF\xB8\x8F", GraphemeClass::Emoji},  // ❤️
      {"\xE2\x9D\xA4", GraphemeClass::Keep},               // ❤ alone: not in the set, covered
      {"\xE2\x9D\xA4\xEF\xB8\x8E", GraphemeClass::Keep},   // ❤︎ text presentation
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", GraphemeClass::Emoji},              // 👍🏽
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", GraphemeClass::Emoji},              // flag
      {"#\xEF\xB8\x8F\xE2\x83\xA3", GraphemeClass::Emoji},                     // #️⃣
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", GraphemeClass::Emoji},  // ZWJ family
      {"\xCD\xB8", GraphemeClass::LastResort},                                 // U+0378 unassigned
      {"\xC3\xA9", GraphemeClass::Keep},  // é: covered by Inter
      {"\xC2\xA0", GraphemeClass::Keep},  // no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(grapheme_class(fonts(), c.g), c.want) << c.g;
  // 0x1F650 lies just past the range that ends at 0x1F64F, so it guards that upper bound.
  EXPECT_TRUE(emoji_presentation(0x1F600));
  EXPECT_TRUE(emoji_presentation(0x231A));
  EXPECT_FALSE(emoji_presentation(0x2764));
  EXPECT_FALSE(emoji_presentation(0x1F650));
}

TEST_F(EmojiRuns, SplitsRunsWhereTheClassChanges) {
  std::string text = "I \xE2\x9D\xA4\xEF\xB8\x8F you \xCD\xB8 caf\xC3\xA9";
  // Weight, style, size, line height and metadata are all set explicitly, so that the checks can
  // tell which ones an override replaces and which it keeps.
  shape::Attrs base{.family = "Inter",
                    .weight = 600,
                    .style = fonts::FontStyle::Italic,
                    .font_size = 20,
                    .line_height = 24,
                    .metadata = 3};
  auto runs = split_emoji_runs(fonts(), text, {{0, text.size(), base}});
  // The five pieces are "I ", the heart with its selector, " you ", the unassigned character and "
  // café". The spaces stay with the text around them.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(text.substr(runs[0].start, runs[0].end - runs[0].start), "I ");
  EXPECT_EQ(text.substr(runs[1].start, runs[1].end - runs[1].start), "\xE2\x9D\xA4\xEF\xB8\x8F");
  EXPECT_EQ(runs[1].attrs.family, "Fixture Emoji");
  EXPECT_EQ(runs[1].attrs.weight, 400);
  EXPECT_EQ(runs[1].attrs.style, fonts::FontStyle::Normal);
  EXPECT_EQ(runs[1].attrs.font_size, 20);
  EXPECT_EQ(runs[1].attrs.metadata, 3u);
  EXPECT_EQ(runs[2].attrs.family, "Inter");
  EXPECT_EQ(runs[3].attrs.family, ".LastResort");
  EXPECT_EQ(runs[3].attrs.line_height, 24);
  EXPECT_EQ(text.substr(runs[4].start), " caf\xC3\xA9");  // a covered accent stays in its run

  // Pure ASCII and bundled-only sets pass through unchanged.
  EXPECT_EQ(split_emoji_runs(fonts(), "plain", {{0, 5, base}}).size(), 1u);
  fonts::Fonts bundled = fonts::Fonts::bundled();
  // The same text that gave five runs stays whole here, so the result depends on the font set and
  // not on the text.
  EXPECT_EQ(split_emoji_runs(bundled, text, {{0, text.size(), base}}).size(), 1u);
}

}  // namespace
}  // namespace pelm::text
