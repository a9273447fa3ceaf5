/*
 * Checks the index read from a design-system text: its statements, comments and spans, and the
 * lookups and edits that work on them. Tests start from indexed() when the text has to be readable
 * and from DsText::build() when the outcome itself is in question. Spans are half-open offsets
 * into the text, so results are mostly checked by turning a span back into characters with src().
 * An edit through replace_literal() moves the characters behind it, and the index must then equal
 * one read afresh from the new text. The closing tests call free functions for comment spans,
 * names and mode keys, which need no index.
 */
#include "doc/ds/source_index.h"

#include <gtest/gtest.h>

#include "doc/ds/edit_test_support.h"
#include "doc/ds/name_rules.h"
#include "doc/ds/parse.h"
#include "doc/ds/parser.h"

namespace pelm::doc::ds {
namespace {

using testing::indexed;

// Copies the characters under each span into strings, in span order, so a whole list can be
// compared with one EXPECT_EQ.
std::vector<std::string> texts_of(const DsText& t, const std::vector<SrcSpan>& spans) {
  std::vector<std::string> out;
  for (SrcSpan s : spans) out.emplace_back(t.src(s));
  return out;
}

// Comments are indexed even when no statement exists to carry them. A block comment keeps its
// inner line break, while a line comment stops before its own.
TEST(DsIndex, EmptyAndCommentOnlyTextsHaveNoStatements) {
  EXPECT_TRUE(indexed("").stmts().empty());
  DsText t = indexed("// one\n/* two\n three */\n");
  EXPECT_TRUE(t.stmts().empty());
  EXPECT_EQ(texts_of(t, t.comments()), (std::vector<std::string>{"// one", "/* two\n three */"}));
}

// The version header gets no statement form of its own: it is read as name "ds" with the word v1
// as value. The span ends before the line break.
TEST(DsIndex, TheHeaderIsATokenNamedDs) {
  DsText t = indexed("ds:v1\n");
  ASSERT_EQ(t.stmts().size(), 1u);
  auto* tok = t.stmts()[0].kind.get_if<StmtKind::Token>();
  ASSERT_NE(tok, nullptr);
  EXPECT_EQ(tok->name, "ds");
  EXPECT_EQ(tok->value.kind, NodeKind(NodeKind::Word{"v1"}));
  EXPECT_EQ(t.src(t.stmts()[0].span), "ds:v1");
}

// The text writes one statement of each form in the order of the StmtKind alternatives, so the
// variant index of a statement equals its position in the list. Reordering either one breaks that
// loop.
TEST(DsIndex, ReadsEveryStatementFormWithItsSpans) {
  DsText t = indexed(
      "file(\"base.ds\")\n"
      "modes { theme: [light, dark], density: [compact] }\n"
      "active { brand: acme, modes: { theme: dark } }\n"
      "hide: color.debug.*, spacing.x\n"
      "pin: color.brand.*\n"
      "unset { *.shadow, color.brand, * }\n"
      "color.bg: #ffffff { hover: #eeeeee }  // page\n"
      "color.text { $default: #111, dark, compact: #eee }\n");
  const auto& s = t.stmts();
  ASSERT_EQ(s.size(), 8u);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].kind.v.index(), i);

  auto& modes = *s[1].kind.get_if<StmtKind::Modes>();
  ASSERT_EQ(modes.axes.size(), 2u);
  EXPECT_EQ(t.src(modes.axes[0].span()), "theme: [light, dark]");
  EXPECT_EQ(t.src(modes.open), "{");
  EXPECT_EQ(t.src(modes.close), "}");
  std::vector<std::string> names;
  // The names are compared by their spans in the text, not by stored strings, so a wrong span for
  // a single axis value shows up here.
  for (const TextAt& v : modes.axes[0].value_names()) names.emplace_back(t.src(v.span));
  EXPECT_EQ(names, (std::vector<std::string>{"light", "dark"}));

  EXPECT_EQ(s[3].kind.get_if<StmtKind::Hide>()->patterns[0].text, "color.debug.*");
  EXPECT_EQ(t.src(s[3].kind.get_if<StmtKind::Hide>()->patterns[0].span), "color.debug.*");
  std::vector<std::string> paths;
  for (const TextAt& p : s[5].kind.get_if<StmtKind::Unset>()->paths) paths.push_back(p.text);
  EXPECT_EQ(paths, (std::vector<std::string>{"*.shadow", "color.brand", "*"}));

  auto& bg = *s[6].kind.get_if<StmtKind::Token>();
  EXPECT_EQ(t.src(bg.name_span), "color.bg");
  EXPECT_EQ(t.src(bg.value.span), "#ffffff");
  ASSERT_TRUE(bg.overrides);
  // The override span includes both braces.
  EXPECT_EQ(t.src(bg.overrides->span), "{ hover: #eeeeee }");
  EXPECT_EQ(t.src(s[6].span), "color.bg: #ffffff { hover: #eeeeee }");  // the comment is outside

  auto& text = *s[7].kind.get_if<StmtKind::Moded>();
  // Three mode keys make only two fields: "dark, compact" shares the value #eee, so it is one
  // field with two keys and one span.
  ASSERT_EQ(text.fields.size(), 2u);
  EXPECT_EQ(text.fields[1].keys.size(), 2u);
  EXPECT_EQ(t.src(text.fields[1].span()), "dark, compact: #eee");
}

TEST(DsIndex, ReaderErrorsNameTheLine) {
  struct Case {
    const char* src;
    const char* message;
  };
  const Case cases[] = {
      {"1: 2", "line 1: expected a statement"},
      {"a: 1\n, b: 2", "line 2: expected a statement"},
      {"a: ,", "line 1: expected a value"},
      {"a: f(1 2)", "line 1: unexpected token"},
      {"hide color.x", "line 1: unexpected token"},
      {"pin.x: 1", "line 1: unexpected token"},
      {"active { : 1 }", "line 1: expected a field name"},
      {"x {\n  a b: 1\n}", "line 2: unexpected token"},
      {"x { .: 1 }", "line 1: expected a name"},
      {"modes { theme [a] }", "line 1: unexpected token"},
      {"unset { *. }", "bad unset path"},
      {"a: [1, 2", "line 1: unexpected token"},
      {"x:\n", "line 2: expected a value"},
      {"a: #12",
       "the file has a syntax error (line 1: hex color must be 3, 4, 6, or 8 hex digits "
       "(got 2))"},
  };
  for (const Case& c : cases) {
    auto t = DsText::build(c.src);
    ASSERT_FALSE(t) << c.src;
    EXPECT_EQ(t.error().message, c.message) << c.src;
  }
}

// The index reads more than parse() does: a comma before "]", unknown active fields and an
// unquoted file name all pass. The two words at the end are keywords only in front of "(" or "{",
// so "file.x: 1" and "unset: 1" come out as plain tokens.
TEST(DsIndex, AcceptsFormsTheStrictParserRefuses) {
  for (const char* src : {"modes { theme: [light, dark,] }", "a: { 1.5: 2 }",
                          "active { anything: { x: [1] } }", "file(base)", "modes { a.b: [1] }"})
    EXPECT_TRUE(DsText::build(src)) << src;
  EXPECT_TRUE(indexed("file.x: 1").stmts()[0].kind.is<StmtKind::Token>());
  EXPECT_TRUE(indexed("unset: 1").stmts()[0].kind.is<StmtKind::Token>());
}

// Hostile nesting ends in an error at the same depth the strict grammar allows, never in a stack
// overflow.
TEST(DsIndex, NestingIsCappedLikeTheGrammar) {
  // Wraps inner in depth pairs of open and close, as the value of a token "a".
  auto nested = [](size_t depth, const char* open, const char* close, const char* inner) {
    std::string s = "a: ";
    for (size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (size_t i = 0; i < depth; ++i) s += close;
    return s + "\n";
  };
  for (auto [open, close, inner] :
       {std::tuple{"[", "]", "1"}, std::tuple{"{ k: ", " }", "1"}, std::tuple{"f(", ")", "1"}}) {
    // The innermost value counts as a level too. MAX_NESTING - 1 wrappers around the 1 are
    // therefore the deepest text that passes, and one more wrapper fails in both readers.
    std::string ok = nested(MAX_NESTING - 1, open, close, inner);
    std::string deep = nested(MAX_NESTING, open, close, inner);
    EXPECT_TRUE(DsText::build(ok)) << ok;
    EXPECT_TRUE(parse(ok)) << ok;
    auto t = DsText::build(deep);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "line 1: values nest deeper than 32");
    EXPECT_FALSE(parse(deep));
  }
  // None of these brackets is closed, yet the depth error must come first: reading has to stop at
  // the cap instead of descending 200000 levels to find the missing "]".
  std::string hostile = "x { k: " + std::string(200000, '[');
  auto t = DsText::build(hostile);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "line 1: values nest deeper than 32");
}

// Both definitions of "a" stay in the text; the lookup by name gives the last one, and a null
// pointer for a name that is not defined.
TEST(DsIndex, LaterDefinitionsWin) {
  DsText t = indexed("a: 1\nb: 2\na: 3\n");
  ASSERT_NE(t.statement("a"), nullptr);
  EXPECT_EQ(t.src(t.statement("a")->span), "a: 3");
  EXPECT_EQ(t.statement("c"), nullptr);
}

// A description is the line comment that ends the token's line, without its slashes, the blanks
// around it and the "\r". Block comments in between are stepped over but never serve as the
// description. With two tokens on a line, the comment belongs to the last one only.
TEST(DsIndex, DescriptionIsTheLineCommentAfterTheToken) {
  EXPECT_EQ(indexed("color.bg: #fff // page background\n").description("color.bg"),
            "page background");
  EXPECT_EQ(indexed("color.bg: #fff /* x */\n").description("color.bg"), std::nullopt);
  EXPECT_EQ(indexed("color.bg: #fff /* x */   //  note \r\n").description("color.bg"), "note");
  EXPECT_EQ(indexed("a: 1 b: 2 // of b\n").description("a"), std::nullopt);
  EXPECT_EQ(indexed("a: 1 b: 2 // of b\n").description("b"), "of b");
}

// A stop such as spacing.md has no statement of its own; override_entry() finds it as the entry
// "md" in the block of "spacing". A stop the block does not list, and the scale's own name, give
// nothing.
TEST(DsIndex, OverrideBlockEntriesDefineStopsOfTheScale) {
  DsText t = indexed("spacing: tshirt(linear(4, 1.5)) { md: 16 }\n");
  auto o = t.override_entry("spacing.md");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->first, 0u);
  EXPECT_EQ(t.src(o->second->span()), "md: 16");
  EXPECT_FALSE(t.override_entry("spacing.lg"));
  EXPECT_FALSE(t.override_entry("spacing"));
  // Although 16 is a literal, literal_span() reports neither a stop from an override block nor the
  // scale that owns the block.
  EXPECT_EQ(t.literal_span("spacing.md", std::nullopt, {}), std::nullopt);
  EXPECT_EQ(t.literal_span("spacing", std::nullopt, {}), std::nullopt);
  // The source text of a scale stops before its override block.
  EXPECT_EQ(t.token_source("spacing"), TokenSource(TokenSource::Scale{"tshirt(linear(4, 1.5))"}));
}

TEST(DsIndex, TokenSourceAndLiteralSpansFollowModeKeys) {
  DsText t = indexed(
      "x { $default: 1, dark: 2, theme.dark, density.compact: 3, density.compact: ref.a }\n"
      "y: 4 { sm: 1 }\n"
      "z: ref.b\n");
  // Turns a missing span into "none", so found and missing literals can be compared the same way.
  auto span_text = [&](std::string_view name, std::optional<ModeParts> key) -> std::string {
    auto s = t.literal_span(name, key, {});
    return s ? std::string(t.src(*s)) : "none";
  };
  EXPECT_EQ(span_text("x", std::nullopt), "1");
  EXPECT_EQ(span_text("x", ModeParts{{"theme", "dark"}}), "2");
  // The field is written with theme first and asked for with density first. Keys are matched by
  // their parts, not by their written text, so the 3 is still found.
  EXPECT_EQ(span_text("x", ModeParts{{"density", "compact"}, {"theme", "dark"}}), "3");
  EXPECT_EQ(span_text("x", ModeParts{{"density", "compact"}}), "none");  // a word
  EXPECT_EQ(span_text("y", std::nullopt), "none");                       // override block
  EXPECT_EQ(span_text("z", std::nullopt), "none");
  EXPECT_EQ(span_text("z", ModeParts{{"theme", "dark"}}), "none");
  // Here the keys do keep their written order and spelling: "dark" stays short and theme stays in
  // front of density.
  EXPECT_EQ(t.token_source("x"),
            TokenSource(TokenSource::Modes{{{"$default", "1"},
                                            {"dark", "2"},
                                            {"theme.dark, density.compact", "3"},
                                            {"density.compact", "ref.a"}}}));
  EXPECT_EQ(t.token_source("y"), TokenSource(TokenSource::Plain{"4"}));
  EXPECT_EQ(t.token_source("nope"), std::nullopt);
}

// References come out in text order, paired with the token that uses them, and include those
// nested in calls, lists, records and override blocks. Function names, record keys, the transforms
// argument and the $type value are words as well, but they name no token and must not appear.
TEST(DsIndex, ReferencesSkipTransformsAndTypes) {
  DsText t = indexed(
      "a: b.c\n"
      "s: tshirt(number(base.x, 4), transforms: { theme.dark: mirror }) { md: m.ref }\n"
      "m { $type: color, $default: $d.e, dark: [f, { k: g }] }\n");
  EXPECT_EQ(
      t.references(),
      (std::vector<std::pair<std::string, std::string>>{
          {"a", "b.c"}, {"s", "base.x"}, {"s", "m.ref"}, {"m", "$d.e"}, {"m", "f"}, {"m", "g"}}));
}

// After replacing a literal, the index equals one read afresh from the new text.
TEST(DsIndex, ReplaceLiteralKeepsEveryLaterSpanOnItsCharacters) {
  std::string src =
      "ds:v1\n"
      "/* sizes */\n"
      "radius.md:   4   // corners\n"
      "x { $default: 1, dark: [2, \"two\"] }  /* after */\n"
      "spacing: tshirt(number(4, 6), min: { xs: 2 }) { md: 16 }\n"
      "hide: x\n";
  DsText t = indexed(src);
  auto span = t.literal_span("radius.md", std::nullopt, {});
  ASSERT_TRUE(span);
  // The replacements grow and shrink the literal in turn: "4" to "12.125" pushes later spans 5
  // characters to the right, and "8" pulls them back by 5. The literal's own end moves as well, so
  // span is looked up again after each round.
  for (const char* text : {"12.125", "8", "#abcdef", "\"wide\"", "-3%"}) {
    ASSERT_TRUE(t.replace_literal(*span, text)) << text;
    DsText fresh = indexed(t.src());
    EXPECT_EQ(t.stmts(), fresh.stmts()) << text;
    EXPECT_EQ(t.comments(), fresh.comments()) << text;
    span = t.literal_span("radius.md", std::nullopt, {});
    ASSERT_TRUE(span);
    EXPECT_EQ(t.src(*span), text);
  }
  // A literal inside a nested value and one in an override block.
  const auto& xs = t.statement("x")->kind.get_if<StmtKind::Moded>()->fields[1].value;
  // The span is copied out before the edit, since xs refers to a node inside the index that is
  // about to change.
  SrcSpan inner = xs.kind.get_if<NodeKind::List>()->items[1].span;
  ASSERT_TRUE(t.replace_literal(inner, "\"a much longer text\""));
  EXPECT_EQ(t.stmts(), indexed(t.src()).stmts());
}

// A replacement must be exactly one literal, and the span must cover exactly one literal. Two
// values, empty text, a word, an added comment, a malformed color and a list are all refused, and
// a refusal leaves the text as it was.
TEST(DsIndex, ReplaceLiteralRefusesWhatWouldBreakTheIndex) {
  DsText t = indexed("a: 1\nb: ref\n");
  std::string before(t.src());
  SrcSpan one = *t.literal_span("a", std::nullopt, {});
  for (const char* text : {"1 2", "", "ref", "1 // c", "#12", "[1]"})
    EXPECT_FALSE(t.replace_literal(one, text)) << text;
  EXPECT_FALSE(t.replace_literal({8, 11}, "2"));   // a word, not a literal
  EXPECT_FALSE(t.replace_literal({0, 4}, "2"));    // a whole statement
  EXPECT_FALSE(t.replace_literal({3, 400}, "2"));  // outside the text
  EXPECT_EQ(t.src(), before);
}

TEST(DsIndex, PositionsAreCommentAware) {
  DsText t = indexed("a: 1 /* spans\nlines */ b: 2\r\nc: 3 // end\n");
  size_t b = t.src().find("b:");
  // The only line break before "b:" sits inside the block comment and does not count, so the line
  // starts at 0, where "a" is.
  EXPECT_EQ(t.bol(b), 0u);                        // the line starts inside the comment's line
  EXPECT_EQ(t.eol(2), t.src().find("\r\n") + 1);  // past the block comment
  EXPECT_EQ(t.eol(t.src().find("c:")), t.src().size() - 1);
  EXPECT_EQ(t.bol(t.src().find("c:")), t.src().find("c:"));
  EXPECT_EQ(indent_at("x {\n\t  a: 1\n}", 8), "\t  ");

  auto [after, next] = t.past_block_comments(4);
  EXPECT_EQ(after, t.src().find(" b:"));
  EXPECT_EQ(next, b);
  EXPECT_TRUE(t.trailing(t.src().find("\r\n") - 4).is<Trailing::Code>());
  // With only a line break left, the result is an empty span at 27, in front of the "\r".
  EXPECT_EQ(t.trailing(b + 4), Trailing(Trailing::LineEnd{{b + 4, b + 4}}));
  EXPECT_TRUE(t.trailing(t.src().find("3 //") + 1).is<Trailing::Comment>());
}

// own_lines() widens a span to the whole lines it occupies, so that an entry can be removed
// together with its comma, line comment and line break. It gives nothing when other code or a
// block comment shares the line.
TEST(DsIndex, OwnLinesTakeCommaCommentAndLineBreak) {
  DsText t = indexed("x {\n  a: 1, // one\n  b: 2 /* two */\n  c: 3 }\n");
  const auto& f = t.statement("x")->kind.get_if<StmtKind::Moded>()->fields;
  auto own = [&](size_t i) -> std::string {
    auto s = t.own_lines(f[i].span());
    return s ? std::string(t.src(*s)) : "none";
  };
  EXPECT_EQ(own(0), "  a: 1, // one\n");
  EXPECT_EQ(own(1), "none");  // a block comment follows
  EXPECT_EQ(own(2), "none");  // the brace follows
  DsText end = indexed("y { a: 1\n  b: 2 }");
  EXPECT_EQ(end.own_lines({12, 16}), std::nullopt);
  DsText last = indexed("l: [\n  1,\n  2]");
  // The 1 is at {7, 8}. Its line starts with the indent at 5 and ends behind the line break at 9,
  // which gives {5, 10}.
  EXPECT_EQ(last.own_lines({7, 8}), (SrcSpan{5, 10}));
  EXPECT_EQ(indexed("a: 1").own_lines({0, 4}), (SrcSpan{0, 4}));
}

// Comment marks inside a string do not count. An open string ends at the line break, so the block
// comment on the next line is found, and an open block comment runs to the end of the text.
TEST(DsIndex, CommentSpansSkipStrings) {
  std::string_view text = "a: \"x // y /* z\" // real\r\nb: \"open\n/* block";
  auto spans = comment_spans(text);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(text.substr(spans[0].start, spans[0].size()), "// real");
  EXPECT_EQ(text.substr(spans[1].start, spans[1].size()), "/* block");
  EXPECT_TRUE(comment_spans("\"//").empty());
}

// The three rules differ in digits and reserved words. A segment may start with a digit, but the
// first segment of a token name may not: "a.2xl" is a token name and "2xl.a" is only a path. A
// lone "modes" or "inherits" is refused as a token name, though it is a valid path.
TEST(DsIndex, NameRules) {
  struct Case {
    const char* text;
    bool segment, path, token;
  };
  const Case cases[] = {
      {"2xl", true, true, false},      {"100", true, true, false},    {"1-2", false, false, false},
      {"-x", false, false, false},     {"a_b-c", true, true, true},   {"a.2xl", false, true, true},
      {"2xl.a", false, true, false},   {"a.$b", false, false, false}, {"a..b", false, false, false},
      {"a.", false, false, false},     {"", false, false, false},     {"modes", true, true, false},
      {"inherits", true, true, false}, {"file.x", false, true, true}, {"$a", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_segment(c.text), c.segment) << c.text;
    EXPECT_EQ(is_path(c.text), c.path) << c.text;
    EXPECT_EQ(is_token_name(c.text), c.token) << c.text;
  }
  // The prefix has to end at a segment boundary, so "colors" is not under "color".
  EXPECT_TRUE(under("color.a", "color"));
  EXPECT_TRUE(under("color", "color"));
  EXPECT_FALSE(under("colors", "color"));
}

// Short keys are resolved to their axis: "calm" through the axes passed in, "dark" and "compact"
// without being listed there. A field that has "$default" or an unknown value among its keys has
// no parts at all.
TEST(DsIndex, FieldPartsAreCanonical) {
  std::vector<ModeAxis> axes{{"mood", {"calm"}}};
  auto keys = [](std::initializer_list<const char*> ks) {
    std::vector<TextAt> out;
    for (const char* k : ks) out.push_back({k, {}});
    return out;
  };
  EXPECT_EQ(field_parts(keys({"$default"}), axes), std::nullopt);
  EXPECT_EQ(field_parts(keys({"calm"}), axes), (ModeParts{{"mood", "calm"}}));
  EXPECT_EQ(field_parts(keys({"theme.dark", "compact"}), axes),
            (ModeParts{{"density", "compact"}, {"theme", "dark"}}));
  EXPECT_EQ(field_parts(keys({"dark", "$default"}), axes), std::nullopt);
  EXPECT_EQ(field_parts(keys({"nowhere"}), axes), std::nullopt);
  EXPECT_EQ(mode_key_text({{"theme", "dark"}, {"density", "compact"}}),
            "theme.dark, density.compact");
}

}  // namespace
}  // namespace pelm::doc::ds
