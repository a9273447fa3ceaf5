/*
 * Checks the model's lookups, merges, pattern matching and value replacement. Tests of row
 * precedence parse short texts and query the resulting system, while tests of keys, values and
 * replacement build their objects directly and so do not depend on the parser. Lists are compared
 * including their order, because first-occurrence order is part of what the queries promise.
 */
#include "doc/ds/model.h"

#include <gtest/gtest.h>

#include "doc/ds/parse.h"

namespace pelm::doc::ds {
namespace {

// A parse failure is reported without ending the test, which goes on with an empty system. The
// message is streamed only when the expectation fails, so `error()` is read only when there is no
// value.
DesignSystem parsed(std::string_view text) {
  auto ds = parse(text);
  EXPECT_TRUE(ds) << ds.error().text();
  return ds ? *ds : DesignSystem{};
}

// The rows are a, b, a. The backward scan of `get` meets a: 2 first, while the forward scan of
// `names` places a before b and skips its second occurrence.
TEST(DsModel, GetTakesTheLastDefinitionAndNamesListEachOnce) {
  DesignSystem ds = parsed("a: 1\nb: 3\na: 2\n");
  const Entry* e = ds.get("a");
  // ASSERT ends the test here on null, before the dereference below.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e, Entry(Entry::Token{"a", Value::Number{2}}));
  EXPECT_EQ(ds.get("c"), nullptr);
  EXPECT_EQ(ds.names(), (std::vector<std::string>{"a", "b"}));
}

// The block m2 has no $default branch, yet it counts as a definition: one mode branch is enough to
// make a `Moded` entry.
TEST(DsModel, GetAndNamesSeeScalesAndBlocksButNotTypes) {
  DesignSystem ds = parsed("s: number(4)\nm { $type: spacing }\nm2 { dark: 1 }\n");
  EXPECT_TRUE(ds.get("s")->is<Entry::Scale>());
  EXPECT_EQ(ds.get("m"), nullptr);  // a $type alone defines nothing
  EXPECT_TRUE(ds.get("m2")->is<Entry::Moded>());
  EXPECT_EQ(ds.names(), (std::vector<std::string>{"s", "m2"}));
}

// The second hide row replaces the first instead of adding to it, so x is visible again. The pin
// row between them keeps its effect because each query looks only for its own case.
TEST(DsModel, OnlyTheLastHideOrPinRowCounts) {
  DesignSystem ds = parsed("hide: x\npin: p.*\nhide: y\n");
  EXPECT_FALSE(ds.is_hidden("x"));
  EXPECT_TRUE(ds.is_hidden("y"));
  EXPECT_TRUE(ds.is_pinned("p.q"));
  EXPECT_FALSE(parsed("a: 1").is_hidden("a"));
  EXPECT_FALSE(parsed("a: 1").is_pinned("a"));
}

TEST(DsModel, PatternMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The pattern ".*" has an empty prefix, so it matches the empty name and names that begin with a
  // dot. A lone "*" is shorter than two characters and is therefore compared literally, not as a
  // wildcard.
  const Case cases[] = {
      {"a.*", "a", true},   {"a.*", "a.b", true}, {"a.*", "a.b.c", true},
      {"a.*", "ab", false}, {"a", "a", true},     {"a", "a.b", false},
      {".*", "", true},     {".*", ".x", true},   {".*", "x", false},
      {"*", "*", true},     {"*", "x", false},    {"color.*", "colors", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> patterns{c.pattern};
    EXPECT_EQ(pattern_match(patterns, c.name), c.match) << c.pattern << " / " << c.name;
  }
  std::vector<std::string> two{"x", "b.*"};
  EXPECT_TRUE(pattern_match(two, "b.c"));
  EXPECT_FALSE(pattern_match({}, "b"));
}

// The redeclared theme stays at position 0 ahead of density, and its old values light and dark are
// dropped, not joined with dim.
TEST(DsModel, LaterAxisDeclarationReplacesValuesInPlace) {
  DesignSystem ds = parsed(
      "modes { theme: [light, dark], density: [comfortable, compact] }\n"
      "modes { theme: [dim] }\n");
  std::vector<ModeAxis> want{{"theme", {"dim"}}, {"density", {"comfortable", "compact"}}};
  EXPECT_EQ(ds.modes(), want);
}

// Traced by row: the first sets theme to dark and density to compact, the second adds only the
// brand, and the third overwrites theme in place. That is why theme still comes before density.
TEST(DsModel, ActiveMergesSelectionsInOrder) {
  DesignSystem ds = parsed(
      "active { modes: { theme: dark, density: compact } }\n"
      "active { brand: acme }\n"
      "active { modes: { theme: light } }\n");
  auto a = ds.active();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->brand, "acme");
  EXPECT_EQ(a->modes, (std::vector<std::pair<std::string, std::string>>{{"theme", "light"},
                                                                        {"density", "compact"}}));
  EXPECT_FALSE(parsed("a: 1").active().has_value());
  // An active statement whose fields were all unusable still counts: an empty selection.
  auto empty = parsed("active { modes: { theme: theme.dark } }").active();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Active{});
}

TEST(DsModel, InheritsBaseTakesTheLastInheritsKey) {
  EXPECT_TRUE(parsed("a: 1").inherits_base());
  EXPECT_FALSE(parsed("inherits: none").inherits_base());
  // The backward scan reaches default first, so the earlier none has no effect.
  EXPECT_TRUE(parsed("inherits: none\ninherits: default").inherits_base());
}

// `single` splits at the first dot only, so "theme.dark.hc" gives the axis theme and the value
// dark.hc, and ".x" gives an empty axis. It does not split at commas: "a, b" stays one bare key,
// although `text` joins the parts of a combination with a comma and a space.
TEST(DsModel, ModeKeySingleAndText) {
  EXPECT_EQ(ModeKey::single("theme.dark.hc"), ModeKey(ModeKey::Pair{"theme", "dark.hc"}));
  EXPECT_EQ(ModeKey::single("$default"), ModeKey(ModeKey::Default{}));
  EXPECT_EQ(ModeKey::single("dark"), ModeKey(ModeKey::Bare{"dark"}));
  EXPECT_EQ(ModeKey::single(".x"), ModeKey(ModeKey::Pair{"", "x"}));
  EXPECT_EQ(ModeKey::single("a, b"), ModeKey(ModeKey::Bare{"a, b"}));
  ModeKey combo = ModeKey::Combo{{ModeKey::Bare{"compact"}, ModeKey::Pair{"theme", "dark"}}};
  EXPECT_EQ(combo.text(), "compact, theme.dark");
  EXPECT_EQ(ModeKey(ModeKey::Default{}).text(), "$default");
}

TEST(DsModel, CanonPartsAndBareAxis) {
  std::vector<ModeAxis> none;
  // The three pairs reduce to two: the repeated theme.dark is dropped and density sorts before
  // theme. This lets keys written in a different order compare equal.
  ModeKey combo =
      ModeKey::Combo{{ModeKey::Pair{"theme", "dark"}, ModeKey::Pair{"density", "compact"},
                      ModeKey::Pair{"theme", "dark"}}};
  EXPECT_EQ(canon_parts(combo, none), (ModeParts{{"density", "compact"}, {"theme", "dark"}}));
  // One $default inside a combination leaves the whole key without canonical parts, even though
  // the bare dark beside it could be resolved.
  EXPECT_EQ(canon_parts(ModeKey::Combo{{ModeKey::Default{}, ModeKey::Bare{"dark"}}}, none),
            std::nullopt);
  EXPECT_EQ(canon_parts(ModeKey::Default{}, none), std::nullopt);
  EXPECT_EQ(canon_parts(ModeKey::Bare{"nowhere"}, none), std::nullopt);

  std::vector<ModeAxis> mood{{"mood", {"dark", "compact"}}};
  EXPECT_EQ(bare_axis("dark", mood), "theme");    // dark and light go to theme first
  EXPECT_EQ(bare_axis("compact", mood), "mood");  // a declared axis before the built-in one
  // The axis mood is declared first and also lists dark, but theme still wins, so declaration
  // order does not decide this case.
  std::vector<ModeAxis> both{{"mood", {"dark"}}, {"theme", {"dark"}}};
  EXPECT_EQ(bare_axis("dark", both), "theme");
  EXPECT_EQ(bare_axis("large-text", none), "accessibility");
  EXPECT_EQ(bare_axis("nowhere", none), std::nullopt);
}

TEST(DsModel, ReplaceValue) {
  // With no axes declared, the bare dark below still resolves to theme. Both branches therefore
  // have the same canonical parts, and the choice between them rests on position alone.
  std::vector<ModeAxis> axes;
  Entry moded = Entry::Moded{"x",
                             {{ModeKey::Pair{"theme", "dark"}, Value::Number{1}},
                              {ModeKey::Bare{"dark"}, Value::Number{2}}}};
  // Without a key a moded entry needs a $default branch.
  Entry before = moded;
  EXPECT_FALSE(moded.replace_value(std::nullopt, axes, Value::Number{9}));
  EXPECT_EQ(moded, before);
  // With a key the last branch whose canonical parts match takes the value.
  EXPECT_TRUE(moded.replace_value(ModeParts{{"theme", "dark"}}, axes, Value::Number{9}));
  auto& branches = moded.get_if<Entry::Moded>()->branches;
  EXPECT_EQ(branches[0].second, Value(Value::Number{1}));
  EXPECT_EQ(branches[1].second, Value(Value::Number{9}));

  Entry with_default =
      Entry::Moded{"x", {{ModeKey::Default{}, Value::Number{1}}, {ModeKey::Bare{"dark"}, {}}}};
  EXPECT_TRUE(with_default.replace_value(std::nullopt, axes, Value::Word{"w"}));
  EXPECT_EQ(with_default.get_if<Entry::Moded>()->branches[0].second, Value(Value::Word{"w"}));

  Entry token = Entry::Token{"t", Value::Number{1}};
  // A plain token has no branches, so a keyed replacement is refused instead of overwriting its
  // only value.
  EXPECT_FALSE(token.replace_value(ModeParts{{"theme", "dark"}}, axes, Value::Number{2}));
  EXPECT_TRUE(token.replace_value(std::nullopt, axes, Value::Number{2}));
  EXPECT_EQ(token, Entry(Entry::Token{"t", Value::Number{2}}));
  Entry hide = Entry::Hide{{"x"}};
  EXPECT_FALSE(hide.replace_value(std::nullopt, axes, Value::Number{2}));
}

// The number 50 and the percentage 50 differ because the variant case is compared before the
// payload. Field order counts in a record, and a named call argument differs from an unnamed one
// with the same value.
TEST(DsModel, EqualityIsStructuralAndNanNeverEqualsItself) {
  Value nan = Value::Number{std::numeric_limits<double>::quiet_NaN()};
  EXPECT_NE(nan, nan);
  EXPECT_NE(Value(Value::Number{50}), Value(Value::Percent{50}));
  Value rec = Value::Record{{{"a", Value::Number{1}}, {"b", Value::Word{"x"}}}};
  Value swapped = Value::Record{{{"b", Value::Word{"x"}}, {"a", Value::Number{1}}}};
  EXPECT_NE(rec, swapped);
  Value call = Value::Call{"drop", {{"x", Value::Number{1}}}};
  Value unnamed = Value::Call{"drop", {{std::nullopt, Value::Number{1}}}};
  EXPECT_NE(call, unnamed);
  EXPECT_EQ(DsWarning({"m", 4}).text(), "line 4: m");
}

}  // namespace
}  // namespace pelm::doc::ds
