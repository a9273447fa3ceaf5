/*
 * Runs strict and recovering parsing over short inline texts, over fixtures read from disk and
 * over random text. Several tests put the same input through both entry points: `parse` must fail
 * exactly when `parse_recovering` collects an error, and then with the first one in its list.
 * Statements that parsed are checked through the lowered system, by names, rows and single
 * entries. Expected errors and warnings are compared as rendered text including the line, and some
 * fixture tests also check row lines, so adding or removing a line in a fixture shifts these
 * numbers.
 */
#include "doc/ds/parse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/splitmix64.h"
#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::Strings;
using testing::texts;

// Binary mode keeps "\r\n" as it is on disk, which the CRLF test depends on. A missing file is a
// non-fatal failure: the test goes on with an empty text.
std::string fixture(const char* name) {
  std::ifstream in(std::string(PELM_TESTDATA) + "/ds/testdata/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects text with bare "\n" breaks; an existing "\r\n" would become "\r\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(DsParse, ParseFailsWithTheLowestLineError) {
  const char* text = "a: ,\nb: 1\nc: #12\n";
  auto strict = parse(text);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().text(), "line 1: expected value, got comma \",\"");
  ParseOutcome all = parse_recovering(text);
  EXPECT_EQ(texts(all.errors),
            (Strings{"line 1: expected value, got comma \",\"",
                     "line 3: hex color must be 3, 4, 6, or 8 hex digits (got 2)"}));
  EXPECT_EQ(all.system.names(), Strings{"b"});
}

TEST(DsParse, AMissingCommaFailsParseWhileRecoveryKeepsTheCall) {
  // After `1` the parser finds `y` where a comma belongs, records the error and reads `y: 2` as
  // the next named argument. The call is therefore complete in the recovered system, while the
  // recorded error alone makes `parse` fail.
  const char* text = "shadow.x: [drop(x: 1 y: 2)]\n";
  EXPECT_EQ(parse(text).error().text(), "line 1: expected ',' between arguments");
  ParseOutcome all = parse_recovering(text);
  EXPECT_EQ(texts(all.errors), Strings{"line 1: expected ',' between arguments"});
  const Entry* e = all.system.get("shadow.x");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_if<Entry::Token>()->value,
            Value(Value::List{
                {Value::Call{"drop", {{"x", Value::Number{1}}, {"y", Value::Number{2}}}}}}));
}

TEST(DsParse, WarningsDoNotFailParse) {
  // The warning travels inside the system, apart from the errors, so the strict result still holds
  // a value.
  auto ds = parse("x: oklch(62, 0.1, 0)\n");
  ASSERT_TRUE(ds);
  EXPECT_EQ(texts(ds->warnings), Strings{"line 1: oklch() lightness 62 read as 62%"});
  // An empty text is a valid system without rows, not an error.
  EXPECT_TRUE(parse("")->rows.empty());
}

TEST(DsParse, BrandFixtureHasEveryStatementForm) {
  auto ds = parse(fixture("brand.ds"));
  ASSERT_TRUE(ds) << ds.error().text();
  EXPECT_EQ(texts(ds->warnings), Strings{});
  // Counts rows by variant index. The expected list follows the order of the alternatives in
  // `Entry::Variant`, so adding or reordering one means changing the list too.
  std::vector<size_t> per_case(std::variant_size_v<Entry::Variant>, 0);
  for (const Row& r : ds->rows) ++per_case[r.entry.v.index()];
  // File, Version, Modes, Scale, Token, Moded, Type, Hide, Pin, Root, Inherits, Active, Unset
  EXPECT_EQ(per_case, (std::vector<size_t>{1, 1, 1, 6, 7, 1, 1, 1, 1, 1, 1, 1, 1}));

  EXPECT_EQ(ds->names(), (Strings{"color.brand", "color.brand.950", "color.accent", "color.text",
                                  "color.overlay", "spacing", "radius", "font.family",
                                  "font.weight", "font.lineHeight", "opacity.faint",
                                  "opacity.strong", "shadow.card", "typography.body"}));
  EXPECT_EQ(ds->modes(), (std::vector<ModeAxis>{{"theme", {"light", "dark"}},
                                                {"density", {"comfortable", "compact"}},
                                                {"contrast", {"normal", "high"}}}));
  EXPECT_EQ(ds->active(), (Active{"acme", {{"theme", "dark"}}}));
  EXPECT_TRUE(ds->is_hidden("color.debug.red"));
  EXPECT_TRUE(ds->is_pinned("color.brand.500"));
  EXPECT_TRUE(ds->inherits_base());

  const Entry* text = ds->get("color.text");
  ASSERT_NE(text, nullptr);
  auto& branches = text->get_if<Entry::Moded>()->branches;
  ASSERT_EQ(branches.size(), 3u);
  EXPECT_EQ(branches[2].first.text(), "contrast.high, dark");
  auto* spacing = ds->get("spacing")->get_if<Entry::Scale>();
  EXPECT_EQ(spacing->scale.kind, ScaleKind::Tshirt);
  EXPECT_EQ(spacing->scale.min, (std::vector<std::pair<std::string, double>>{{"xs", 2}}));
  // Rows keep the lines of their statements.
  for (const Row& r : ds->rows) {
    if (r.entry.is<Entry::Type>() || r.entry.is<Entry::Moded>()) {
      EXPECT_EQ(r.line, 18u);
    }
  }
  EXPECT_EQ(ds->rows.back().line, 38u);  // pin
}

TEST(DsParse, LineBreaksDoNotChangeTheMeaning) {
  // The second text is made in memory from the first, so the line breaks are the only difference
  // between them.
  std::string lf = fixture("brand.ds");
  auto a = parse(lf);
  auto b = parse(with_crlf(lf));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(DsParse, CrlfFixture) {
  std::string text = fixture("crlf.ds");
  ASSERT_NE(text.find("\r\n"), std::string::npos);  // the checkout kept its line breaks
  auto ds = parse(text);
  ASSERT_TRUE(ds) << ds.error().text();
  EXPECT_EQ(texts(ds->warnings), Strings{"line 15: oklch() lightness 62 read as 62%"});
  const Entry* label = ds->get("label");
  ASSERT_NE(label, nullptr);
  // The expected string holds the two-byte UTF-8 form of é and two backslashes in a row.
  EXPECT_EQ(label->get_if<Entry::Token>()->value, Value(Value::Str{"caf\xC3\xA9 \\\\ au lait"}));
  std::vector<size_t> lines;
  for (const Row& r : ds->rows) lines.push_back(r.line);
  // A "\r\n" pair has to count as one line break; counting both characters would push every line
  // after the first too high.
  EXPECT_EQ(lines, (std::vector<size_t>{1, 4, 9, 13, 14, 15}));
  EXPECT_EQ(ds->get("gap")->get_if<Entry::Scale>()->scale.base,
            ScaleBase(ScaleBase::Ramp{{0, 8, 16, 24, 32}}));
}

TEST(DsParse, RecoveryFixture) {
  ParseOutcome out = parse_recovering(fixture("recovery.ds"));
  EXPECT_EQ(
      texts(out.errors),
      (Strings{"line 4: expected value, got comma \",\"", "line 8: unexpected character \";\"",
               "line 10: hex color must be 3, 4, 6, or 8 hex digits (got 5)",
               "line 11: expected ',' between arguments",
               "line 12: expected a mode value, got rbracket \"]\""}));
  EXPECT_EQ(out.system.names(), (Strings{"good.one", "good.two", "good.four", "good.five"}));
  EXPECT_TRUE(out.system.rows.front().entry.is<Entry::Version>());
  EXPECT_EQ(parse(fixture("recovery.ds")).error().text(),
            "line 4: expected value, got comma \",\"");
}

// Random text over the grammar's alphabet, with stray and invalid bytes, never crashes and
// always ends in a token list the parser can walk to the end.
TEST(DsParse, RandomInputIsHandled) {
  // The list includes unclosed quotes and comment openers, bytes that are not valid UTF-8 on their
  // own, and one complete three-byte character.
  const std::string pieces[] = {
      "a",    "b.c",   ":",    ",",      "{",     "}",      "[",        "]",     "(",
      ")",    "1",     "-2",   "5%",     "#ff",   "#12",    "\"s\"",    "\"",    "\n",
      " ",    "//",    "/*",   "*/",     "*",     ".",      "$default", "modes", "active",
      "hide", "unset", "file", "number", "color", "tshirt", "\xFF",     "\xC3",  "\xE2\x82\xAC",
      "\r\n", "oklch", "rgb",  "="};
  // A fixed seed gives the same texts on each run, so a failing round can be reproduced.
  base::SplitMix64 rng{7};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Up to 39 pieces are joined; zero gives the empty text.
    size_t n = rng.next() % 40;
    for (size_t i = 0; i < n; ++i) text += pieces[rng.next() % std::size(pieces)];
    ParseOutcome out = parse_recovering(text);
    auto strict = parse(text);
    EXPECT_EQ(strict.has_value(), out.errors.empty()) << text;
    for (size_t i = 1; i < out.errors.size(); ++i)
      EXPECT_LE(out.errors[i - 1].line, out.errors[i].line) << text;
  }
}

}  // namespace
}  // namespace pelm::doc::ds
