// The page reader and the authoring reader: lines, header, row forms, the tree, comments and
// continuation rows, override ids, the nesting limit and every error message with its position.
#include "doc/bl/parse.h"

#include <gtest/gtest.h>

#include "base/splitmix64.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/kind.h"
#include "doc/bl/lex.h"
#include "doc/bl/print.h"
#include "doc/bl/roundtrip.h"

namespace pelm::doc::bl {
namespace {

// A root id spelled as sixteen hex digits. It is a string_view, so the tests wrap it in
// std::string before joining it to other text with `+`.
constexpr std::string_view ID1 = "0000000000000001";

// Copies a model list into a std::vector so that a test can compare it in one step with a braced
// expected value, and a failure shows both sides.
template <class T>
std::vector<T> vec(const List<T>& list) {
  // With two iterators in braces, the range constructor is chosen because neither iterator
  // converts to a string or a number, the element types used here.
  return {list.begin(), list.end()};
}

// Reads a stored page that the test expects to be valid. A refusal is recorded as a non-fatal
// failure with the text and the reader's message, and the test goes on with an empty Document, so
// a check on `roots` after it may fail too.
Document page(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc.has_value()) << text << "\n" << (doc ? "" : doc.error().to_string());
  return doc ? std::move(*doc) : Document{};
}

// The same for authoring rows, with ids handed out from 0x100 upwards. When `ids` is given, each
// id is noted as it is handed out, so the vector shows both how often the reader asked and in
// which order.
Document authoring(std::string_view text, std::vector<uint64_t>* ids = nullptr) {
  uint64_t next = 0x100;
  auto doc = parse_authoring(text, [&] {
    if (ids) ids->push_back(next);
    return Id{next++};
  });
  EXPECT_TRUE(doc.has_value()) << text << "\n" << (doc ? "" : doc.error().to_string());
  return doc ? std::move(*doc) : Document{};
}

// `levels` rows, each one level below the last.
std::string nested(size_t levels) {
  // Row i is indented by 2 * i spaces and has the id i + 1, so each row is the only child of the
  // one before. nested(2) gives the tag line, "---", "0000000000000001 fr" and then "
  // 0000000000000002 fr".
  std::string text = "bp:v1\n---\n";
  for (size_t i = 0; i < levels; ++i) {
    text.append(2 * i, ' ');
    text += Id{i + 1}.to_string() + " fr\n";
  }
  return text;
}

// One refused text. `authoring` picks the reader, and `expected` is compared with the whole of
// ParseError::to_string(), so a changed position fails just as a changed sentence does.
struct ErrorCase {
  std::string text;
  bool authoring;
  std::string expected;  // "line:col: message"
};

// An unclosed bracket or string is reported where it opens, a surplus or mismatched closer where
// it stands, and bad indentation at the first character that breaks the rule.
TEST(BlPageErrors, ReportEveryMessageWithItsPosition) {
  const std::string head = "bp:v1\n---\n" + std::string(ID1) + " fr\n";
  // A worked column: in the row with t("é"), two spaces, sixteen digits and a space fill columns 1
  // to 19, `t("é")` takes 20 to 25, and after another space the open quote is at 27. Counted in
  // bytes it would be 28, since "é" takes two.
  const std::vector<ErrorCase> cases = {
      {"", false, "1:1: expected `bp:v1` on the first line"},
      {" bp:v1\n---\n", false, "1:1: expected `bp:v1` on the first line"},
      {"bp:v1\ncanvas:\n  gen 3\n---\n", false, "3:1: expected `key: value` in the canvas header"},
      {"bp:v1\ncanvas:\n  : 3\n---\n", false, "3:1: empty key in the canvas header"},
      {"bp:v1\ncanvas:\n  gen: 3\n", false, "3:1: canvas header is missing its `---` terminator"},
      {"bp:v1\ncanvas:\n  gen: 3\n\n---\n", false,
       "4:1: expected `key: value` in the canvas header"},
      {"bp:v1\ncanvas:\n   ---\n---\n", false, "3:1: expected `key: value` in the canvas header"},
      {"bp:v1\ncanvas:\n   a\n---\n", false, "3:1: expected `key: value` in the canvas header"},
      {head + "\t0000000000000002 r\n", false, "4:1: indent with two spaces per level, not tabs"},
      {head + "  \t0000000000000002 r\n", false, "4:3: indent with two spaces per level, not tabs"},
      {head + " 0000000000000002 r\n", false, "4:2: indentation must be a multiple of two spaces"},
      // Indentation is counted eight spaces at a time: runs across and past such a step.
      {head + std::string(17, ' ') + "0000000000000002 r\n", false,
       "4:18: indentation must be a multiple of two spaces"},
      {head + std::string(16, ' ') + "\t0000000000000002 r\n", false,
       "4:17: indent with two spaces per level, not tabs"},
      {head + std::string(8, ' ') + "x\n", false,
       "4:9: continuation row without an element one level above it"},
      {head + "  0000000000000002 t(\"é\") \"abc\n", false, "4:27: unterminated string"},
      {head + "  0000000000000002 r s(1,2\n", false, "4:23: unclosed bracket"},
      {head + "  0000000000000002 r s(1,2))\n", false, "4:28: closing bracket without an opener"},
      {head + "  0000000000000002 r s(1,2]\n", false, "4:27: mismatched closing bracket"},
      {head + "  0000000000000002 t(\"ab\\\n", false, "4:22: unterminated string"},
      {head + "  0000000000000002 t(\"a\\\")(\") s(1,2\n", false, "4:32: unclosed bracket"},
      {head + "x\n", false, "4:1: expected a 16-hex element id"},
      {head + "#0000000000000002 r\n", false, "4:1: expected a 16-hex element id"},
      {"bp:v1\n---\n  x\n", false, "3:3: continuation row without an element one level above it"},
      {head + "    0000000000000002 r\n", false, "4:5: indentation jumps more than one level"},
      {head + "    x\n", false, "4:5: continuation row without an element one level above it"},
      {"spans[(\"a\")]\n", true, "1:1: continuation row without an element one level above it"},
      {"t(\"a\")\n    spans[]\n", true,
       "2:5: continuation row without an element one level above it"},
      {"r\n    r\n", true, "2:5: indentation jumps more than one level"},
      {"r s(1,2\n", true, "1:4: unclosed bracket"},
  };
  for (const auto& c : cases) {
    uint64_t next = 1;
    auto doc = c.authoring ? parse_authoring(c.text, [&] { return Id{next++}; }) : parse(c.text);
    // Fatal, unlike the check below it, because error() may be called only on a result that holds
    // no value.
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_EQ(doc.error().to_string(), c.expected) << c.text;
  }
}

// The offset is in bytes and the result in characters: in "éé(" four bytes precede the bracket but
// only two characters, so its column is 3. The last case passes the length of the line as offset,
// which gives the column just past its end.
TEST(BlPageErrors, ColumnsCountCharactersNotBytes) {
  EXPECT_EQ(column("abc", 0), 1u);
  EXPECT_EQ(column("éé(", 4), 3u);
  EXPECT_EQ(column("😀x", 4), 2u);
  EXPECT_EQ(column("\xff\xfex", 2), 3u);     // each invalid byte counts once
  EXPECT_EQ(column("\xe2\x82x", 2), 3u);     // a cut-off sequence too
  EXPECT_EQ(column("\xed\xa0\x80", 3), 4u);  // an encoded surrogate is three bytes
}

// Checks the limit from both sides: 1024 rows nested in one another must be read and printed back
// unchanged, and 1025 must be refused.
TEST(BlPageDepth, ReadsTheDeepestAllowedPageAndRefusesOneLevelMore) {
  Document deep = page(nested(MAX_DEPTH));
  uint64_t count = 0;
  // Each element here has at most one child, so following the first child visits the whole page.
  // The loop counts steps, not elements, hence MAX_DEPTH - 1 at the deepest row.
  const Element* e = &deep.roots.at(0);
  while (!e->children.empty()) {
    e = &e->children[0];
    ++count;
  }
  EXPECT_EQ(count, MAX_DEPTH - 1);
  EXPECT_EQ(print(deep), nested(MAX_DEPTH));

  auto too_deep = parse(nested(MAX_DEPTH + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().to_string(),
            "1027:2049: element nested 1025 levels deep; at most 1024 levels are allowed "
            "(bl::MAX_DEPTH)");
}

// The row scan gives each word the call `call` finds in it, on balanced bodies built from the
// characters that matter (brackets of both kinds, quotes, escapes, blanks) and a few fixed cases.
// Whether the body was balanced (and so compared).
bool expect_calls_as_walked(std::string_view body) {
  std::vector<std::string_view> words;
  std::vector<std::optional<Call>> calls;
  // A result from scan_words means that it found a fault in the brackets or quotes. The words and
  // calls are not compared then, and false tells the caller that this body does not count.
  if (internal::scan_words(body, words, calls)) return false;  // faults are compared elsewhere
  EXPECT_EQ(words, split_top(body)) << body;
  EXPECT_EQ(calls.size(), words.size()) << body;
  // The mismatch is already recorded above. Leaving here keeps the loop from indexing `calls` past
  // its end, and the result is still true because the body was balanced.
  if (calls.size() != words.size()) return true;
  for (size_t i = 0; i < words.size(); ++i) {
    const auto walked = call(words[i]);
    EXPECT_EQ(calls[i].has_value(), walked.has_value()) << body << " word " << i;
    // A word that is no call has nothing more to compare, and if just one side found a call the
    // check above has failed already. Either way there is nothing to dereference.
    if (!walked || !calls[i]) continue;
    // The same views of the same text, not only equal characters.
    EXPECT_EQ(calls[i]->name.data(), walked->name.data()) << body;
    EXPECT_EQ(calls[i]->name.size(), walked->name.size()) << body;
    EXPECT_EQ(calls[i]->inner.data(), walked->inner.data()) << body;
    EXPECT_EQ(calls[i]->inner.size(), walked->inner.size()) << body;
    EXPECT_EQ(calls[i]->open, walked->open) << body;
  }
  return true;
}

// Compares the single scan over a row with the slower route of split_top followed by `call` on
// each word. The fixed bodies must be balanced themselves, since a false result fails the test.
TEST(BlPageRows, RowScanFindsEachWordsCall) {
  for (const char* body :
       {"r p(1,2) f[(#FFFFFF)]", "f(a)(b) p(1)x (a) [x] x() \"a(b\"(x) t(\"a)\",b)",
        "al(v,y(c)) s(hug,hug) \"q\\\"(\" w(\"\\\\\")", "a(b[c]d)e f[(x)] g[()] \\ h(\\)", "\"s\"",
        "x(\"(\")y(1)", "  lead  trail  "})
    EXPECT_TRUE(expect_calls_as_walked(body)) << body;
  // An array of single characters rather than a string literal, so that std::size gives 9 and no
  // terminating null character gets into the bodies.
  constexpr char ALPHABET[] = {'a', '(', ')', '[', ']', '"', '\\', ' ', ','};
  // The fixed seed produces the same bodies on every run, so a failure can be repeated.
  base::SplitMix64 rng{0xca11};
  int balanced = 0;
  // Stops at the first failing body, which keeps one fault from filling the output with thousands
  // of reports.
  for (int n = 0; n < 200'000 && !HasFailure(); ++n) {
    std::string body;
    // Lengths run from 1 to 14. Short bodies have a fair chance of being balanced by luck, and
    // unbalanced ones are not compared.
    const size_t len = 1 + rng.next() % 14;
    for (size_t k = 0; k < len; ++k) body += ALPHABET[rng.next() % std::size(ALPHABET)];
    balanced += expect_calls_as_walked(body);
  }
  // Keeps the test from passing with little compared: if the scan began to report faults in nearly
  // every body, the loop would find no difference, but this count would fall short.
  EXPECT_GT(balanced, 10'000);
}

// A page may start its rows right after the tag line, have a bare "---", or have a full "canvas:"
// block. In the first case `lines` is set but empty, which differs from the unset `lines` of
// authoring rows without a tag line.
TEST(BlPageHeader, ReadsTheThreeHeaderForms) {
  Document direct = page("bp:v1\n0000000000000001 r\n");
  ASSERT_TRUE(direct.header.lines.has_value());
  EXPECT_TRUE(direct.header.lines->empty());
  EXPECT_EQ(direct.roots.size(), 1u);

  Document bare = page("bp:v1\n---\n");
  EXPECT_EQ(bare.header.lines, (std::vector<std::string>{"---"}));
  EXPECT_TRUE(bare.roots.empty());
  EXPECT_FALSE(bare.no_final_newline);

  Document tag_only = page("bp:v1");
  EXPECT_TRUE(tag_only.no_final_newline);
  EXPECT_EQ(print(tag_only), "bp:v1");

  // The block holds nine indented lines but eight pairs, because the line indented by three spaces
  // continues the value above it. With "canvas:" and "---" that makes the eleven stored lines.
  Document full = page(
      "bp:v1\ncanvas:\n  background: #112233\n  backgroundColor: 445566\n  gen: 12a\n  gen: +3\n"
      "  designSystem: acme\n   extra line\n  backgroundEnabled: true\n  blackboardColor: "
      "#00000080\n"
      "  odd key :  spaced value\n---\n");
  const CanvasHeader& h = full.header;
  // "background" and "backgroundColor" belong to one key group, so the later pair wins, and a
  // colour reads without its "#" too.
  EXPECT_EQ(h.background_color, (Color{0x44, 0x55, 0x66, 255}));
  // Neither "12a" nor "+3" reads as a number: a trailing letter and a sign are both refused, so
  // the field stays unset while both pairs remain in `extra`.
  EXPECT_FALSE(h.gen.has_value());
  EXPECT_EQ(h.design_system, std::nullopt);  // a value over two lines is no design system
  EXPECT_EQ(h.background_enabled, true);
  EXPECT_EQ(h.blackboard_color, (Color{0, 0, 0, 0x80}));
  ASSERT_EQ(h.extra.size(), 8u);
  EXPECT_EQ(h.extra[4],
            (std::pair<std::string, std::string>{"designSystem", "acme\n   extra line"}));
  // The blank before the colon is dropped from the key, but only one space after the colon is
  // taken as the separator. The second stays in the value, so nothing is lost when the page is
  // printed.
  EXPECT_EQ(h.extra[7], (std::pair<std::string, std::string>{"odd key", " spaced value"}));
  EXPECT_EQ(h.lines->size(), 11u);
}

TEST(BlPageHeader, TypedFieldRulesAndTheirText) {
  CanvasHeader h;
  h.extra = {
      {"gen", "18446744073709551615"}, {"designSystem", "  acme  "}, {"blackboardColor", "#abc"}};
  set_typed_header(h);
  // The largest 64-bit value, 2^64 - 1, still reads. The value one higher, tried further down,
  // must leave the field unset instead of wrapping round to 0.
  EXPECT_EQ(h.gen, 18446744073709551615u);
  EXPECT_EQ(h.design_system, "acme");
  EXPECT_FALSE(h.blackboard_color.has_value());
  EXPECT_EQ(header_field_value(h, HeaderField::Gen), "18446744073709551615");
  EXPECT_TRUE(header_field_reads(h, HeaderField::Gen, " 18446744073709551615 "));
  // "12" is a valid number, but the question is whether it gives the current value, and that is a
  // different one.
  EXPECT_FALSE(header_field_reads(h, HeaderField::Gen, "12"));
  EXPECT_TRUE(header_field_reads(h, HeaderField::BlackboardColor, "#abc"));  // rejected while unset
  EXPECT_EQ(header_field_value(h, HeaderField::BlackboardColor), std::nullopt);

  h.extra = {{"gen", "18446744073709551616"}, {"backgroundColor", "#aabbcc"}};
  // The second call works on a header that already has typed fields. `gen` must end up unset,
  // which shows that a value from the earlier call does not survive when the new text cannot be
  // read.
  set_typed_header(h);
  EXPECT_FALSE(h.gen.has_value());
  EXPECT_EQ(header_field_value(h, HeaderField::BackgroundColor), "#AABBCC");
  // The comparison is made on the colour and not on its spelling, so lower case and a missing "#"
  // still match the printed form "#AABBCC".
  EXPECT_TRUE(header_field_reads(h, HeaderField::BackgroundColor, "aabbcc"));
}

// Comment and blank lines go to the row that follows them. "# after" has no row after it, only
// "bp:end", so it lands in `trailing`, and what stands behind "bp:end" is kept as plain lines in
// `tail`.
TEST(BlPageRows, BuildsTheTreeWithCommentsAndTheTail) {
  Document d = page(
      "bp:v1\n---\n// top\n0000000000000001 fr // frame note\n\n  0000000000000002 r -- dash\n"
      "    0000000000000003 c\n  0000000000000004 r --\n0000000000000005 gr\n# "
      "after\nbp:end\nfree\ntext");
  ASSERT_EQ(d.roots.size(), 2u);
  const Element& fr = d.roots[0];
  EXPECT_EQ(vec(fr.rare->comments_before), (std::vector<std::string>{"// top"}));
  EXPECT_EQ(*fr.rare->comment, "frame note");
  EXPECT_EQ(*fr.source, "0000000000000001 fr // frame note");
  EXPECT_FALSE(fr.edited);
  ASSERT_EQ(fr.children.size(), 2u);
  EXPECT_EQ(vec(fr.children[0].rare->comments_before), (std::vector<std::string>{""}));
  EXPECT_EQ(*fr.children[0].rare->dash_comment, "dash");
  EXPECT_EQ(fr.children[0].children.at(0).id, Id{3});
  // A bare "--" is a dash comment with empty text, which is not the same as having none: the field
  // is set, so the two dashes can be printed again.
  EXPECT_EQ(*fr.children[1].rare->dash_comment, "");
  EXPECT_FALSE(fr.children[1].rare->comment.has_value());
  EXPECT_EQ(d.trailing, (std::vector<std::string>{"# after"}));
  EXPECT_TRUE(d.has_end);
  EXPECT_EQ(d.tail, (std::vector<std::string>{"free", "text"}));
  EXPECT_TRUE(d.no_final_newline);
}

// The first pass sizes each list of children by the rows that begin with sixteen hex digits of
// either case: bytes just outside the digit and letter ranges begin continuation rows, which add
// no child.
TEST(BlPageRows, ChildListsAreSizedByTheRowsWithIds) {
  // Two child ids that end in mixed-case letters. The loop below adds eight rows whose sixteenth
  // character is not a hex digit, such as "/" and ":", the neighbours of "0" and "9".
  std::string text = "bp:v1\n---\n0000000000000001 fr\n  00000000000000aB r\n  00000000000000Cf r\n";
  for (const char c : std::string_view("/:@G`g\x7F\xB0"))
    text += "  000000000000000" + std::string(1, c) + " r\n";
  // A real child after the eight continuation rows, using the first and last digits and the hex
  // letters in both cases.
  text += "  abcdefABCDEF0189 r\n";
  const Document d = page(text);
  ASSERT_EQ(d.roots.size(), 1u);
  const auto& children = d.roots[0].children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[2].id, Id{0xabcdefABCDEF0189});
  // The exact capacity is the point: had the first pass also counted the eight continuation rows,
  // it would have reserved room for 11.
  EXPECT_EQ(children.capacity(), 3u);
  EXPECT_EQ(d.roots[0].rare->inner_lines.size(), 8u);
}

TEST(BlPageRows, CarriageReturnsBeforeLineFeedsAreDropped) {
  Document lf = page("bp:v1\n---\n0000000000000001 r \"a\"\n  x\n");
  // The last row ends in two carriage returns, and both must go for the two documents to be equal.
  Document crlf = page("bp:v1\r\n---\r\n0000000000000001 r \"a\"\r\n  x\r\r\n");
  EXPECT_EQ(lf, crlf);
  // The last line loses its carriage return also when no line feed follows it.
  Document lone = page("bp:v1\n---\n0000000000000001 r \"a\"\r");
  EXPECT_EQ(*lone.roots[0].source, "0000000000000001 r \"a\"");
  EXPECT_TRUE(lone.no_final_newline);
  EXPECT_EQ(print(lone), "bp:v1\n---\n0000000000000001 r \"a\"");
  EXPECT_TRUE(parse("bp:v1\r").has_value());
  EXPECT_TRUE(parse("bp:v1\r\r").has_value());
  // Here the row ends in a word that carries data. A carriage return left on it would become part
  // of that word, so the size must read as 10 by 10 and `raw_props` must stay empty.
  Document sized = page("bp:v1\n---\n0000000000000001 r s(10,10)\r");
  EXPECT_TRUE(sized.roots[0].rare->raw_props.empty());
  ASSERT_TRUE(sized.roots[0].size);
  EXPECT_EQ(sized.roots[0].size->w, Dim(Dim::Fixed{10}));
  EXPECT_EQ(sized.roots[0].size->h, Dim(Dim::Fixed{10}));
}

// The head is the word that decides the element's kind, and it need not come first. `keys` lists
// the row's other parts in written order, with "?" before a word that was not taken as a property.
TEST(BlPageRows, ChoosesTheHead) {
  struct Case {
    std::string words;
    std::string kind;
    std::vector<std::string> keys;
  };
  // In `p(1,2) foo c` the later `c` is still found as the head and `foo` is kept as "?foo",
  // whereas in `foo p(1,2)` the unknown word stands first and gives the kind Other. In `r(40,20)
  // s(1,1)` the short form has already set the size, so the written `s` becomes "?s".
  const std::vector<Case> cases = {
      {"r s(1,2)", "Rect", {"s"}},
      {"p(1,2) r", "Rect", {"p"}},
      {"\"N\" r", "Rect", {"name"}},
      {"\"N\" #h r", "Other", {"name", "#", "?r"}},
      {"p(1,2) foo c", "Circle", {"p", "?foo"}},
      {"p(1,2) al(h) fr", "Frame", {"p", "al"}},
      {"p(1,2) delete(#a)", "Other", {"p", "?delete"}},
      {"after(#a) r", "Rect", {"dir"}},
      {"r(40,20) s(1,1)", "Rect", {"s", "?s"}},
      {"arc(90,68)", "Circle", {"arc"}},
      {"c(24) arc(1,2)", "Circle", {"s", "arc"}},
      {"foo p(1,2)", "Other", {"p"}},
      {"al(h,h)", "Other", {}},
      {"$typography.h1 t(\"a\")", "Text", {"typo"}},
  };
  for (const auto& c : cases) {
    Document d = page("bp:v1\n" + std::string(ID1) + " " + c.words + "\n");
    ASSERT_EQ(d.roots.size(), 1u) << c.words;
    EXPECT_EQ(d.roots[0].kind.name(), c.kind) << c.words;
    EXPECT_EQ(d.roots[0].keys, c.keys) << c.words;
  }
  Document shorthand = page("bp:v1\n" + std::string(ID1) + " r(40,20)\n");
  EXPECT_EQ(shorthand.roots[0].size, (Size{.w = Dim::Fixed{40}, .h = Dim::Fixed{20}}));
  Document arc = page("bp:v1\n" + std::string(ID1) + " arc(90,68)\n");
  ASSERT_TRUE(arc.roots[0].rare->arc.has_value());
  EXPECT_EQ(*arc.roots[0].rare->arc, (Arc{90, 68}));
}

// The flag is set where "()" would otherwise be lost in printing. al() and t() print with an
// argument of their own, so they have no empty parentheses to remember.
TEST(BlPageRows, RemembersEmptyParenthesesOnlyWhereTheyPrint) {
  Document d = page(
      "bp:v1\n0000000000000001 fr()\n0000000000000002 al()\n0000000000000003 t()\n"
      "0000000000000004 mask()\n0000000000000005 bool()\n");
  EXPECT_TRUE(d.roots[0].rare->empty_parens);
  EXPECT_FALSE(d.roots[1].rare->empty_parens);  // prints "al(v)"
  EXPECT_FALSE(d.roots[2].rare->empty_parens);  // prints "t(\"\")"
  EXPECT_TRUE(d.roots[3].rare->empty_parens);
  EXPECT_TRUE(d.roots[4].rare->empty_parens);
}

// A continuation row becomes data only when its element can hold it: spans rows on a text, vr rows
// on a vector. Other such rows stay as text on the element above them.
TEST(BlPageContinuation, KeepsRowsAsTextOrData) {
  Document d = page(
      "bp:v1\n---\n0000000000000001 r\n  x\n  spans[(\"a\",b)]\n0000000000000002 t(\"abc\")\n  // "
      "note\n"
      "  spans[(\"a\",b)]\n  spans[(\"b\",i)] // why\n  spans[]\n0000000000000003 "
      "v(nodes[(0,0),(1,1)])\n"
      "  0000000000000004 r\n  // region one\n  vr(r1) f[(#FF0000)]\n");
  const Element& rect = d.roots[0];
  EXPECT_EQ(vec(rect.rare->continuation_comments), (std::vector<std::string>{"x", "spans[(\"a\",b)]"}));
  EXPECT_TRUE(rect.spans.empty());

  const Element& text = d.roots[1];
  ASSERT_EQ(text.spans.size(), 2u);
  EXPECT_TRUE(text.spans[0].bold);
  EXPECT_TRUE(text.spans[1].italic);
  ASSERT_EQ(text.rare->anchored_comments.size(), 1u);
  // The trailing comment of a converted row stays with it, as a comment line above it.
  EXPECT_EQ(text.rare->anchored_comments[0].second, (std::vector<std::string>{"  // note", "  // why"}));
  // "spans[]" brings no span, so it is kept as text; turned into data it would vanish.
  EXPECT_EQ(vec(text.rare->continuation_comments), (std::vector<std::string>{"spans[]"}));
  // The four are the note line and the three spans rows, so rows that became data are remembered
  // as lines too.
  EXPECT_EQ(text.rare->inner_lines.size(), 4u);

  const Element& vector = d.roots[2];
  const auto& fills = vector.kind.get_if<ElementKind::Vector>()->network->region_fills;
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].first, 1u);
  ASSERT_EQ(vector.rare->anchored_comments.size(), 1u);
  EXPECT_EQ(vector.rare->anchored_comments[0].first, ContinuationAnchor(ContinuationAnchor::Region{1}));
  // Comment lines are stored with their indentation, continuation rows without it.
  EXPECT_EQ(vec(vector.rare->inner_lines),
            (std::vector<std::string>{"  // region one", "vr(r1) f[(#FF0000)]"}));
  // Each inner line records how many children were read before it. Both follow the child
  // 0000000000000004, hence 1 and 1, and printing needs this to put them back below that child.
  EXPECT_EQ(vec(vector.rare->inner_line_pos), (std::vector<uint64_t>{1, 1}));
}

// Comment groups of region fill rows stand in the order of their regions' first fills, also when a
// later row brings the comment of an earlier region, so that a canonical reprint puts each group
// above its region's first row and reads back to the same groups.
TEST(BlPageContinuation, RegionCommentGroupsFollowTheFirstFills) {
  // The comments arrive in the order three, one, two, while the first fills of the regions come in
  // the order r1, r2, r3. The groups must follow the fills.
  const std::string text =
      "bp:v1\n---\n0000000000000001 v(nodes[(0,0),(1,1)])\n  vr(r1) f[(#FF0000)]\n"
      "  vr(r2) f[(#00FF00)]\n  vr(r3) f[(#0000FF)]\n  // three\n  vr(r3) f[(#000000)]\n"
      "  // one\n  vr(r1) f[(#FFFFFF)]\n  // two\n  vr(r2) f[(#111111)]\n";
  Document d = page(text);
  const auto& groups = d.roots[0].rare->anchored_comments;
  ASSERT_EQ(groups.size(), 3u);
  for (uint32_t r = 1; r <= 3; ++r)
    EXPECT_EQ(groups[r - 1].first, ContinuationAnchor(ContinuationAnchor::Region{r}));
  // Marks the elements as edited so that print writes them from their data; otherwise it would
  // repeat the stored row texts and the order of the groups would not be tested.
  mark_all_edited(d);
  const std::string reprinted = print(d);
  EXPECT_EQ(reprinted,
            "bp:v1\ncanvas:\n---\n0000000000000001 v(nodes[(0,0,0),(1,1,1)])\n  // one\n"
            "  vr(r1) f[(#FF0000)]\n  // two\n  vr(r2) f[(#00FF00)]\n  // three\n"
            "  vr(r3) f[(#0000FF)]\n  vr(r3) f[(#000000)]\n  vr(r1) f[(#FFFFFF)]\n"
            "  vr(r2) f[(#111111)]\n");
  Document again = page(reprinted);
  EXPECT_TRUE(same(again.roots[0].rare->anchored_comments, d.roots[0].rare->anchored_comments));
}

// An override row has no id of its own in the page, so the reader derives one from the parent, the
// target and how often that target has occurred under the parent. Reading the same text twice must
// give the same ids.
TEST(BlPageOverride, IdsAreStableAndDistinctPerTarget) {
  const std::string text =
      "bp:v1\n---\n0000000000000001 inst(#button)\n  override(#label) t(\"a\")\n  override(#label) "
      "t(\"b\")\n"
      "  override(#icon) r\noverride(#label) r\n";
  Document a = page(text);
  Document b = page(text);
  const auto& kids = a.roots[0].children;
  ASSERT_EQ(kids.size(), 3u);
  // Both rows target #label under the same parent, so only their order tells them apart.
  EXPECT_NE(kids[0].id, kids[1].id);
  EXPECT_NE(kids[0].id, kids[2].id);
  EXPECT_EQ(kids[0].id, b.roots[0].children[0].id);
  EXPECT_EQ(kids[1].id, b.roots[0].children[1].id);
  EXPECT_EQ(*kids[0].rare->override_target, Target(Target::Handle{"label"}));
  EXPECT_FALSE(kids[0].edited);
  EXPECT_NE(a.roots[1].id, kids[0].id);  // another parent
  // The id follows the target, not its spelling.
  Document spaced = page(
      "bp:v1\n---\n0000000000000001 inst(#button)\n  override( #label ) t(\"a\")\n  "
      "override(#label) t(\"b\")\n");
  EXPECT_EQ(spaced.roots[0].children[0].id, kids[0].id);
  EXPECT_EQ(spaced.roots[0].children[1].id, kids[1].id);
}

// Ten element rows give nine roots, because t("child") is indented below the `after(#title)` row.
// The spans row continues that text and is no element.
TEST(BlAuthoring, RowFormsAndIds) {
  std::vector<uint64_t> given;
  Document d = authoring(
      "p(10,20) comp\np(1,2)\n#card rd(4)\n#card al(h,g(8))\n0000000000000abc r\n#0000000000000def "
      "fr\n"
      "after(#title) r s(40,40)\n  t(\"child\")\n    spans[(\"c\",b)]\noverride(#x) r\nfoo\n",
      &given);
  ASSERT_EQ(d.roots.size(), 9u);
  EXPECT_EQ(d.roots[0].kind.name(), "Frame");
  // A row with a position but no head becomes a Rect, while a row that starts with a handle and
  // has no head, such as `#card rd(4)`, gets an empty Other.
  EXPECT_EQ(d.roots[1].kind.name(), "Rect");
  EXPECT_EQ(d.roots[2].kind, ElementKind(ElementKind::Other{}));
  EXPECT_EQ(*d.roots[2].rare->handle, "card");
  EXPECT_TRUE(d.roots[2].radius.has_value());
  EXPECT_TRUE(d.roots[3].rare->al_patch.has_value());
  EXPECT_TRUE(d.roots[3].rare->al_patch->al_written);
  EXPECT_EQ(d.roots[4].id, Id{0xabc});
  // A bare 16-hex id is the page's own row form, so the row keeps its source text and counts as
  // unedited. The form with "#" before the id, which a stored page refuses, names its element too
  // but is marked edited and keeps no source.
  EXPECT_FALSE(d.roots[4].edited);
  EXPECT_EQ(*d.roots[4].source, "0000000000000abc r");
  EXPECT_EQ(d.roots[5].id, Id{0xdef});
  EXPECT_TRUE(d.roots[5].edited);
  EXPECT_FALSE(d.roots[5].source.has_value());
  EXPECT_EQ(d.roots[6].rare->placements.size(), 1u);
  ASSERT_EQ(d.roots[6].children.size(), 1u);
  EXPECT_EQ(d.roots[6].children[0].spans.size(), 1u);
  EXPECT_TRUE(d.roots[7].rare->override_target.has_value());
  EXPECT_FALSE(d.roots[7].source.has_value());
  EXPECT_EQ(d.roots[8].kind, other_kind("foo", ""));
  // One fresh id per row that does not name its element by id, in row order.
  EXPECT_EQ(given, (std::vector<uint64_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));
  EXPECT_EQ(d.roots[0].id, Id{0x100});
  EXPECT_EQ(d.roots[8].id, Id{0x107});
}

// The tag line decides whether a header is recorded: with it the canvas block is read as in a
// stored page, without it `lines` stays unset. Empty text, an error for `parse`, is an empty
// document here and is not marked as lacking a final line break.
TEST(BlAuthoring, AcceptsTheTagLineAndHeader) {
  Document d = authoring("bp:v1\ncanvas:\n  gen: 4\n---\nr\n");
  EXPECT_EQ(d.header.gen, 4u);
  EXPECT_EQ(d.roots.size(), 1u);
  Document none = authoring("r\n");
  EXPECT_FALSE(none.header.lines.has_value());
  Document empty = authoring("");
  EXPECT_TRUE(empty.roots.empty());
  EXPECT_FALSE(empty.no_final_newline);
}

}  // namespace
}  // namespace pelm::doc::bl
