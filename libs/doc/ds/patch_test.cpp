/*
 * Exercises `apply` and `line_break` on literal texts, then the DsText edits whose patches go
 * through `apply`. An edit case indexes a source, asks for patches and applies them to that same
 * text, since the ranges are byte offsets into it and mean nothing in another text. Whole results
 * are compared, so a byte changed outside the intended ranges fails a case too.
 */
#include "doc/ds/patch.h"

#include <gtest/gtest.h>

#include "doc/ds/edit_test_support.h"
#include "doc/ds/name_rules.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using testing::crlf;
using testing::indexed;
using testing::result;

TEST(DsEditPatch, ApplyKeepsInsertionsAtOnePositionInOrder) {
  // Sorted by range this is A over 0..1, then x and y at 1..1 in their given order: A replaces
  // `a`, x and y follow, and `b` stays.
  EXPECT_EQ(result(apply("ab", {{{1, 1}, "x"}, {{1, 1}, "y"}, {{0, 1}, "A"}})), "Axyb");
  // An insertion at the start of a deletion and one at its end both apply.
  EXPECT_EQ(result(apply("abcd", {{{1, 3}, "-"}, {{1, 1}, "<"}, {{3, 3}, ">"}})), "a<->d");
  // Exact repeats count once.
  EXPECT_EQ(result(apply("ab", {{{1, 1}, "x"}, {{1, 1}, "x"}})), "axb");
  EXPECT_EQ(result(apply("ab", {})), "ab");
}

// Dropping one of two overlapping patches would report success for a text that lacks part of the
// edit; the whole edit is refused instead.
TEST(DsEditPatch, ApplyRefusesOverlappingPatches) {
  // In turn: two ranges sharing byte 2, an insertion strictly inside a replaced range, two
  // different texts for one range (no exact repeat, so neither is dropped), and a range past the 4
  // bytes of the text.
  for (std::vector<Patch> ps :
       {std::vector<Patch>{{{0, 3}, "x"}, {{2, 4}, "y"}},
        std::vector<Patch>{{{0, 3}, "x"}, {{1, 1}, "y"}},
        std::vector<Patch>{{{1, 2}, "x"}, {{1, 2}, "y"}}, std::vector<Patch>{{{2, 9}, ""}}}) {
    Edit e = apply("abcd", ps);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, OVERLAP_MESSAGE);
  }
}

TEST(DsEditPatch, LineBreakFollowsTheFirstLineEnd) {
  EXPECT_EQ(line_break("a\r\nb\n"), "\r\n");
  EXPECT_EQ(line_break("a\nb\r\n"), "\n");
  EXPECT_EQ(line_break("a"), "\n");
  EXPECT_EQ(line_break("\n"), "\n");
}

TEST(DsEditPatch, InsertLineGoesAfterTheAnchorsLine) {
  // The block comment contains a line break, so the anchor's line ends after `// c`, not at the
  // first break behind the value.
  DsText t = indexed(crlf("a: 1 /* two\nlines */ // c\nb: 2"));
  Patch p = t.insert_line(t.statement("a"), "x: 9");
  EXPECT_EQ(result(apply(t.src(), {p})), crlf("a: 1 /* two\nlines */ // c\nx: 9\nb: 2"));
  // Without an anchor the line goes to the end; the text lacks a final break there, so one is
  // added before `x: 9` as well as after it.
  EXPECT_EQ(result(apply(t.src(), {t.insert_line(nullptr, "x: 9")})),
            crlf("a: 1 /* two\nlines */ // c\nb: 2\nx: 9\n"));
  DsText empty = indexed("");
  EXPECT_EQ(result(apply("", {empty.insert_line(nullptr, "x: 9")})), "x: 9\n");
}

TEST(DsEditPatch, CutKeepsCommentsAndTheirLineBreaks) {
  DsText t = indexed("a: [1, // one\n  2, /* two */ 3]\n");
  size_t start = t.src().find('['), end = t.src().find(']') + 1;
  EXPECT_EQ(result(apply(t.src(), t.cut(start, end))), "a: // one\n/* two */\n");
}

TEST(DsEditPatch, ReplaceKeepsCommentsAfterTheNewText) {
  DsText t = indexed("a: [1, /* two */ 2] // d\n");
  std::vector<Patch> ps;
  t.replace(t.statement("a")->kind.get_if<StmtKind::Token>()->value.span, "3", ps);
  EXPECT_EQ(result(apply(t.src(), ps)), "a: 3 /* two */ // d\n");
}

TEST(DsEditPatch, RemoveItemsTakesSeparatorsAndKeepsComments) {
  struct Case {
    const char* src;  // one list value "a: [...]"
    std::vector<size_t> remove;
    const char* after;
  };
  const Case cases[] = {
      {"a: [1, 2, 3]", {0, 1, 2}, "a: []"},
      {"a: [1, 2, 3]", {1}, "a: [1, 3]"},
      {"a: [1, 2, 3]", {2}, "a: [1, 2]"},
      {"a: [1, 2, 3]", {0}, "a: [2, 3]"},
      {"a: [1, 2, 3]", {0, 2}, "a: [2]"},
      {"a: [1]", {0}, "a: []"},
      {"a: [1 /* x */, 2]", {0}, "a: [/* x */2]"},
      {"a: [1, 2 /* y */]", {1}, "a: [1 /* y */]"},
      {"a: [\n  1,\n  2, // two\n  3\n]", {1}, "a: [\n  1,\n  3\n]"},
      // The last item goes on its own line: the comma before it goes too, so the list parses.
      {"a: [\n  1,\n  2,\n  3\n]", {1, 2}, "a: [\n  1\n]"},
      {"a: [\n  1,\n  2\n]", {0, 1}, "a: [\n]"},
      {"a: [1,\n  2]", {1}, "a: [1]"},
      {"a: [1, 2,\n  3]", {0}, "a: [2,\n  3]"},
  };
  for (const Case& c : cases) {
    DsText t = indexed(c.src);
    const Node& list = t.statement("a")->kind.get_if<StmtKind::Token>()->value;
    std::vector<SrcSpan> spans;
    for (const Node& item : list.kind.get_if<NodeKind::List>()->items) spans.push_back(item.span);
    std::vector<Patch> ps;
    // `spans` holds the ranges of all items and `c.remove` indexes into it; `list.span.end - 1` is
    // the offset of the closing bracket, 5 in "a: [1]".
    t.remove_items(spans, c.remove, list.span.end - 1, ps);
    std::string after = result(apply(t.src(), ps));
    EXPECT_EQ(after, c.after) << c.src;
    EXPECT_TRUE(parse(after)) << after;
  }
}

TEST(DsEditPatch, RemovalRangeTakesWholeLinesAndOneBlankLine) {
  struct Case {
    const char* src;
    const char* after;  // with the statement b removed
  };
  // A blank line on both sides leaves one behind. A statement that shares its line with another
  // loses its own bytes and no more, so the space next to it stays.
  const Case cases[] = {
      {"a: 1\n\nb: 2\n\nc: 3\n", "a: 1\n\nc: 3\n"},
      {"a: 1\r\n\r\nb: 2\r\n\r\nc: 3\r\n", "a: 1\r\n\r\nc: 3\r\n"},
      {"a: 1\nb: 2 // about b\nc: 3\n", "a: 1\nc: 3\n"},
      {"a: 1\n\nb: 2", "a: 1\n"},
      {"a: 1 b: 2\nc: 3\n", "a: 1 \nc: 3\n"},
      {"b: 2 c: 3\n", " c: 3\n"},
      {"a: 1\n  b {\n    x: 1\n  }\nc: 3\n", "a: 1\nc: 3\n"},
      {"b: 2", ""},
  };
  for (const Case& c : cases) {
    DsText t = indexed(c.src);
    EXPECT_EQ(result(apply(t.src(), {{t.removal_range(*t.statement("b")), ""}})), c.after) << c.src;
  }
}

TEST(DsEditPatch, RemoveDeletesEveryAcceptedToken) {
  DsText t = indexed("ds:v1\ncolor: 1\ncolor.a: 2\ncolors: 3\nhide: color.*\n");
  // `colors` shares the first letters but is not under `color`, and the pattern in `hide` is no
  // token, so both lines stay.
  auto ps = t.remove([](std::string_view n) { return under(n, "color"); });
  EXPECT_EQ(result(apply(t.src(), ps)), "ds:v1\ncolors: 3\nhide: color.*\n");
}

}  // namespace
}  // namespace pelm::doc::ds
