/*
 * Resolves names against small catalogs and compares the printed values, with `nothing` for a name
 * that has no value. Catalogs come from source text, except where a role program needs shifts near
 * the int64 limit and the rows are built by hand. A scope is a list of axis and mode pairs; an
 * empty one leaves the axis defaults in force. Some expectations are taken from another stop of
 * the same catalog, so they check which stop is chosen and not its colour.
 */
#include <gtest/gtest.h>

#include <limits>

#include "doc/ds/catalog.h"
#include "doc/ds/catalog_test_support.h"
#include "doc/ds/color.h"

namespace pelm::doc::ds {
namespace {

using testing::catalog_of;
using testing::in;
using testing::shown;

// A chain chain.1 -> chain.2 -> ... -> chain.<n> whose last token holds red.
std::string chain(int n) {
  std::string src;
  // chain(3) writes `chain.1: chain.2`, `chain.2: chain.3` and `chain.3: #FF0000`; the dot in each
  // name makes the value a reference.
  for (int i = 1; i < n; ++i)
    src += "chain." + std::to_string(i) + ": chain." + std::to_string(i + 1) + "\n";
  return src + "chain." + std::to_string(n) + ": #FF0000\n";
}

TEST(DsResolve, DollarIsDroppedOnce) {
  Catalog c = catalog_of("color.brand: #3366FF\n");
  EXPECT_EQ(shown(c, "color.brand"), "#3366FF");
  EXPECT_EQ(shown(c, "$color.brand"), "#3366FF");
  EXPECT_EQ(shown(c, "$$color.brand"), "nothing");
  EXPECT_TRUE(c.has("$color.brand"));
  EXPECT_FALSE(c.has("$$color.brand"));
}

TEST(DsResolve, NestingLimitIs64Names) {
  Catalog ok = catalog_of(chain(64));
  EXPECT_EQ(shown(ok, "chain.1"), "#FF0000");
  // From chain.1 the 65th name is met with 64 already on the stack and is refused, so the colour
  // is not reached. Starting at chain.2 leaves 64 names, which fit.
  Catalog deep = catalog_of(chain(65));
  EXPECT_EQ(shown(deep, "chain.1"), "nothing");
  EXPECT_EQ(shown(deep, "chain.2"), "#FF0000");
}

TEST(DsResolve, CyclesResolveToNothing) {
  Catalog c = catalog_of("a.x: b.x\nb.x: a.x\nself.x: self.x\nc.x: a.x\n");
  for (const char* name : {"a.x", "b.x", "self.x", "c.x"}) EXPECT_EQ(shown(c, name), "nothing");
  // A word without a dot refers to a token that exists, so plain names form cycles too.
  Catalog plain =
      catalog_of("p { $type: string, $default: q }\nq { $type: string, $default: p }\n");
  // If q were no token, p would be the text `q`; since both exist the words are references, and
  // the second visit of p ends the chain.
  EXPECT_EQ(shown(plain, "p"), "nothing");
}

TEST(DsResolve, ValuesAreEvaluatedByTheTokenType) {
  // Names such as spacing.md get their type without a `$type`, while the flags and label declare
  // one; `bool` and `boolean` mean the same.
  Catalog c = catalog_of(
      "spacing.md: 16\ncolor.number: 16\nopacity.half: 50%\nfont.lineHeight.loose: 150%\n"
      "color.red: \"#FF0000\"\ncolor.named: \"red\"\ncolor.short: \"#F00\"\n"
      "flag.on { $type: boolean, $default: true }\nflag.off { $type: bool, $default: false }\n"
      "flag.yes { $type: boolean, $default: yes }\nflag.str { $type: boolean, $default: \"true\" "
      "}\n"
      "label { $type: string, $default: hello }\nfont.family.ui: \"Inter\"\n"
      "font.weight.bold: bold\ncolor.text: spacing.md\nspacing.bad: #FFFFFF\n"
      "color.list: [1]\n");
  // The literal must fit the type: 16 is no colour, `yes` is no boolean, and "red" lacks the `#`.
  // Percentages are divided by 100, so 150% is 1.5.
  const std::pair<const char*, const char*> cases[] = {
      {"spacing.md", "16"},
      {"color.number", "nothing"},
      {"opacity.half", "0.5"},
      {"font.lineHeight.loose", "1.5"},
      {"color.red", "#FF0000"},
      {"color.named", "nothing"},
      {"color.short", "#FF0000"},
      {"flag.on", "true"},
      {"flag.off", "false"},
      {"flag.yes", "nothing"},
      {"flag.str", "true"},
      {"label", "hello"},
      {"font.family.ui", "Inter"},
      {"font.weight.bold", "nothing"},  // a keyword is no weight: weights are numbers
      {"color.text", "16"},             // the referred token's own type decides
      {"spacing.bad", "nothing"},
      {"color.list", "nothing"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(shown(c, name), want) << name;
}

TEST(DsResolve, TypographyKeepsFieldsOfTheirKind) {
  Catalog c = catalog_of(
      "font.size.md: 16\n"
      "typography.body: { fontSize: 16, fontWeight: bold, fontFamily: Inter }\n"
      "typography.ref: { fontSize: font.size.md, lineHeight: 120%, color: #FFF, "
      "letterSpacing: \"x\" }\n"
      "typography.none: { color: #FFF }\n"
      "typography.list: [1]\n");
  // `Inter` names no token and stays text, while `bold` is no number and its field disappears.
  EXPECT_EQ(shown(c, "typography.body"), "{ fontSize: 16, fontFamily: Inter }");
  // color is no typography field and "x" is no number, so both go; the others keep their source
  // order, with 120% as 1.2.
  EXPECT_EQ(shown(c, "typography.ref"), "{ fontSize: 16, lineHeight: 1.2 }");
  // A record that loses all its fields is still a value, unlike a list under a typography name.
  EXPECT_EQ(shown(c, "typography.none"), "{  }");
  EXPECT_EQ(shown(c, "typography.list"), "nothing");
  auto body = c.resolve("typography.body", {});
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->field("fontSize"));
  EXPECT_EQ(*body->field("fontSize"), TokenValue(TokenValue::Number{16}));
  EXPECT_EQ(body->field("fontWeight"), nullptr);
}

TEST(DsResolve, ShadowLayers) {
  // 12 is no call and glow is neither drop nor inset, so both are skipped without failing the
  // list; each of the two lists keeps two layers.
  Catalog c = catalog_of(
      "color.ink: #102030\n"
      "shadow.card: [drop(x: 0, y: 4, blur: 8, color: #00000033), inset(y: 1), 12]\n"
      "shadow.odd: [drop(2, x: 1, x: 5, spread: 50%, color: color.ink), glow(x: 1), "
      "inset(blur: color.ink, color: 3)]\n"
      "shadow.rec: { x: 1 }\n");
  EXPECT_EQ(shown(c, "shadow.card"),
            "[ { x: 0, y: 4, blur: 8, spread: 0, color: #00000033 }, "
            "{ x: 0, y: 1, blur: 0, spread: 0, color: #000000 } ]");
  // Positional arguments are ignored, the first named one counts, and arguments of the wrong
  // kind fall back to 0 and opaque black.
  EXPECT_EQ(shown(c, "shadow.odd"),
            "[ { x: 1, y: 0, blur: 0, spread: 0.5, color: #102030 }, "
            "{ x: 0, y: 0, blur: 0, spread: 0, color: #000000 } ]");
  EXPECT_EQ(shown(c, "shadow.rec"), "nothing");
}

TEST(DsResolve, ModedBranches) {
  const char* src =
      "color.bg {\n  $default: #FFFFFF\n  theme.dark: #111111\n"
      "  theme.dark, accessibility.high-contrast: #000000\n}\n"
      "color.plain {\n  theme.dark: #111111\n}\n"
      "color.light {\n  theme.light: #EEEEEE\n}\n"
      "spacing.gap {\n  density.compact: 4\n  theme.dark: 8\n}\n";
  Catalog c = catalog_of(src);
  // Without a scope theme is light, so neither dark branch holds and the $default is left.
  EXPECT_EQ(shown(c, "color.bg"), "#FFFFFF");
  EXPECT_EQ(shown(c, "color.bg", in({{"theme", "dark"}})), "#111111");
  EXPECT_EQ(shown(c, "color.bg", in({{"theme", "dark"}, {"accessibility", "high-contrast"}})),
            "#000000");
  EXPECT_EQ(shown(c, "color.plain"), "nothing");
  // light is the default of theme, so its branch applies without any mode set.
  EXPECT_EQ(shown(c, "color.light"), "#EEEEEE");
  EXPECT_EQ(shown(c, "color.light", in({{"theme", "dark"}})), "nothing");
  // The order of the scope's pairs is a priority among single branches.
  EXPECT_EQ(shown(c, "spacing.gap", in({{"theme", "dark"}, {"density", "compact"}})), "8");
  EXPECT_EQ(shown(c, "spacing.gap", in({{"density", "compact"}, {"theme", "dark"}})), "4");

  // The declaration lists dark first, which makes it the default of theme: without a scope the
  // dark branch now applies and the light one does not.
  Catalog declared = catalog_of(std::string("modes { theme: [dark, light] }\n") + src);
  EXPECT_EQ(shown(declared, "color.light"), "nothing");
  EXPECT_EQ(shown(declared, "color.plain"), "#111111");
}

TEST(DsResolve, CombinationsWithMorePairsWin) {
  Catalog c = catalog_of(
      "modes { mood: [calm, loud] }\n"
      "color.x {\n  dark, compact: #000001\n  dark, loud: #000002\n"
      "  dark, compact, loud: #000003\n  loud: #000004\n  calm: #000005\n}\n");
  // calm is the default of mood and would match alone, but combinations are tried before single
  // branches.
  EXPECT_EQ(shown(c, "color.x", in({{"theme", "dark"}, {"density", "compact"}})), "#000001");
  EXPECT_EQ(shown(c, "color.x", in({{"theme", "dark"}, {"mood", "loud"}})), "#000002");
  // Both two-pair combinations hold as well; the third wins by its length although it is listed
  // after them.
  EXPECT_EQ(shown(c, "color.x", in({{"mood", "loud"}, {"theme", "dark"}, {"density", "compact"}})),
            "#000003");
  // Singles: the scope's pair first, then the defaults of axes the scope leaves unset (calm).
  EXPECT_EQ(shown(c, "color.x", in({{"mood", "loud"}})), "#000004");
  EXPECT_EQ(shown(c, "color.x"), "#000005");
}

TEST(DsResolve, ColourScaleAndItsRoles) {
  Catalog c = catalog_of("brand: boldness(color(#3366FF))\nplain: color(#3366FF)\n");
  EXPECT_EQ(shown(c, "brand"), "#3366FF");
  EXPECT_EQ(shown(c, "brand.500"), "#3366FF");
  auto stop400 = c.resolve("brand.400", {});
  ASSERT_TRUE(stop400 && stop400->is<TokenValue::Color>());
  // The expected colour comes from the same ramp function, so this checks that seed and stop reach
  // it, not the colour arithmetic.
  EXPECT_EQ(stop400->get_if<TokenValue::Color>()->color,
            *color::ramp_stop(color::color_to_oklch({0x33, 0x66, 0xFF, 255}), 400));
  // 450 is no stop of the ramp, and 050 is refused for its leading zero rather than read as 50.
  EXPECT_EQ(shown(c, "brand.450"), "nothing");
  EXPECT_EQ(shown(c, "brand.050"), "nothing");

  auto same = [&](const char* role, const char* stop, const DsScope& scope) {
    EXPECT_EQ(shown(c, role, scope), shown(c, stop)) << role << " -> " << stop;
    // Without this check two names that both give `nothing` would count as equal.
    EXPECT_NE(shown(c, stop), "nothing") << stop;
  };
  same("brand.mid", "brand.500", {});
  // hint is index 0 of stops running to index 8: dark mirrors it to 8 - 0, stop 900, while mid at
  // 4 maps onto itself.
  same("brand.hint", "brand.50", {});
  same("brand.hint", "brand.900", in({{"theme", "dark"}}));
  same("brand.mid", "brand.500", in({{"theme", "dark"}}));
  same("brand.faint", "brand.50", in({{"accessibility", "high-contrast"}}));
  // One step outward from the last stop is clamped back to it, so two roles meet on 900 here.
  same("brand.strong", "brand.900", in({{"accessibility", "high-contrast"}}));
  same("brand.intense", "brand.900", in({{"accessibility", "high-contrast"}}));
  same("brand.soft", "brand.200", in({{"accessibility", "high-contrast"}}));
  // Dark mirrors first (subtle 2 -> 6), then high contrast moves outward (6 -> 7).
  same("brand.subtle", "brand.800", in({{"accessibility", "high-contrast"}, {"theme", "dark"}}));

  // plain has the same seed but no roles: its stops exist, its role names do not.
  EXPECT_FALSE(c.has("plain.mid"));
  EXPECT_EQ(shown(c, "plain.200"), shown(c, "brand.200"));
}

TEST(DsResolve, TshirtRampRolesFollowDensity) {
  Catalog c = catalog_of("space: tshirt(number(4, 8))\n");
  EXPECT_EQ(shown(c, "space.xs"), "4");
  EXPECT_EQ(shown(c, "space.sm"), "8");
  EXPECT_EQ(shown(c, "space.md"), "16");
  EXPECT_EQ(shown(c, "space.xl"), "32");
  EXPECT_FALSE(c.has("space.2xl"));
  // Compact moves along the stops, not the roles: 12 lies between sm (8) and md (16).
  EXPECT_EQ(shown(c, "space.md", in({{"density", "compact"}})), "12");
  EXPECT_EQ(shown(c, "space.md", in({{"density", "compact"}, {"accessibility", "large-text"}})),
            "16");
  EXPECT_EQ(shown(c, "space.xs", in({{"density", "compact"}})), "4");  // clamped at the start
  EXPECT_EQ(shown(c, "space.xl", in({{"accessibility", "large-text"}})), "32");  // and the end
}

// A looseness scale over the numbers 1 to n with a table of transforms.
Row looseness(const char* name, int n, Program program) {
  // The stop at index i holds i + 1, so a shown value tells the index: "6" means index 5.
  std::vector<double> values;
  for (int i = 1; i <= n; ++i) values.push_back(i);
  return Row{Entry::Scale{Scale{.base = ScaleBase::List{values},
                                .min = {},
                                .max = {},
                                .transforms = Transforms::Table{std::move(program)},
                                .kind = ScaleKind::Looseness},
                          name},
             1};
}

TEST(DsResolve, RoleProgramsSaturateAndClampOnce) {
  constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
  const ModeKey dark = ModeKey::Pair{"theme", "dark"};
  const ModeKey compact = ModeKey::Pair{"density", "compact"};
  const ModeKey large = ModeKey::Pair{"accessibility", "large-text"};
  DesignSystem ds;
  ds.rows = {
      looseness("s", 6, {{dark, Transform::Shift{100}}, {compact, Transform::Mirror{}}}),
      looseness("big", 3, {{dark, Transform::Shift{MAX}}, {compact, Transform::Shift{MAX}}}),
      looseness("neg", 3,
                {{dark, Transform::Shift{-MAX}},
                 {compact, Transform::Shift{-MAX}},
                 {large, Transform::Mirror{}}}),
      looseness("out", 3, {{dark, Transform::Shift{-MAX}}, {compact, Transform::Outward{MAX}}}),
      looseness("mid", 5, {{dark, Transform::Outward{1}}}),
      // Keys other than axis.value pairs never count.
      looseness("bare", 3, {{ModeKey::Bare{"dark"}, Transform::Shift{1}}}),
  };
  Catalog c = ds.catalog();
  EXPECT_EQ(shown(c, "s.tight", in({{"theme", "dark"}})), "6");
  // 1 + 100 = 101, mirrored over 6 stops: 5 - 101 = -96, clamped to the first stop.
  EXPECT_EQ(shown(c, "s.tight", in({{"theme", "dark"}, {"density", "compact"}})), "1");
  // 0 + MAX + MAX saturates and is clamped to the last stop; wrapped around it would be -2 and
  // give the first.
  EXPECT_EQ(shown(c, "big.none", in({{"theme", "dark"}, {"density", "compact"}})), "3");
  // Saturated at the lowest index, a mirror stays far past the end.
  EXPECT_EQ(shown(c, "neg.none",
                  in({{"theme", "dark"}, {"density", "compact"}, {"accessibility", "large-text"}})),
            "3");
  // -MAX is below 0 and counts as lower, so outward subtracts MAX again; that saturates at the
  // minimum and is clamped to index 0.
  EXPECT_EQ(shown(c, "out.none", in({{"theme", "dark"}, {"density", "compact"}})), "1");
  // outward leaves the middle stop alone and moves the others away from it.
  EXPECT_EQ(shown(c, "mid.snug", in({{"theme", "dark"}})), "3");
  EXPECT_EQ(shown(c, "mid.tight", in({{"theme", "dark"}})), "1");
  EXPECT_EQ(shown(c, "mid.normal", in({{"theme", "dark"}})), "5");
  EXPECT_EQ(shown(c, "bare.none", in({{"theme", "dark"}})), "1");
}

TEST(DsResolve, GeneratedFamilyStops) {
  Catalog c = catalog_of(
      "spacing: linear(base: 4)\nradius: linear(base: 4)\nopacity: linear(base: 7)\n"
      "font.size: linear(base: 16)\nstroke.width: linear(base: 1)\nfont.family: scale(\"Inter\")\n"
      "font.serif: scale(\"Georgia\")\n");
  // spacing.4 is 4 * 4 and spacing.32 is 128, but 33 is no stop and 04 has a leading zero.
  // opacity.50 is 0.5 although the base is 7. font.serif has a text seed outside font.family, and
  // a number seed such as spacing has no value under its own name.
  const std::pair<const char*, const char*> cases[] = {
      {"spacing.4", "16"},       {"spacing.none", "0"},
      {"spacing.32", "128"},     {"spacing.33", "nothing"},
      {"spacing.04", "nothing"}, {"spacing", "nothing"},
      {"radius.lg", "16"},       {"radius.full", "9999"},
      {"radius.none", "0"},      {"opacity.50", "0.5"},
      {"opacity.55", "nothing"}, {"font.size.sm", "14"},
      {"font.size.9xl", "128"},  {"stroke.width.hairline", "0.5"},
      {"stroke.width.0", "0"},   {"font.family", "Inter"},
      {"font.serif", "nothing"}, {"radius.4", "nothing"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(shown(c, name), want) << name;
}

TEST(DsResolve, ListedStopsWinOverFamilyStops) {
  Catalog c = catalog_of("spacing: number([3, 5])\nspacing.ref: spacing.2\n");
  // The second listed number wins over the generated 2 * 3 = 6.
  EXPECT_EQ(shown(c, "spacing.2"), "5");
  EXPECT_EQ(shown(c, "spacing.3"), "9");  // generated from the seed 3
  EXPECT_EQ(shown(c, "spacing.ref"), "5");
}

TEST(DsResolve, FixedStopsReplaceRoles) {
  Catalog c = catalog_of("space: tshirt(number(4, 8), min: { md: 10 }, max: { 1: 99 })\n");
  EXPECT_EQ(shown(c, "space.md"), "10");
  // A fixed stop is a plain value in place of the role, so the density shift has nothing to act
  // on.
  EXPECT_EQ(shown(c, "space.md", in({{"density", "compact"}})), "10");
  EXPECT_EQ(shown(c, "space.1"), "99");
  EXPECT_EQ(shown(c, "space.xs"), "99");  // the role names the fixed stop
}

// Each token refers to the next one from five typography fields, so the work grows fivefold per
// level and only the evaluation budget stops it.
TEST(DsResolve, BudgetBoundsOneResolution) {
  // Forty levels stay under the nesting limit of 64 and no name repeats on a path, so neither of
  // those checks ends the work; unbounded it would take about 5^40 evaluations.
  std::string src;
  for (int i = 0; i < 40; ++i) {
    std::string next = "typography.t" + std::to_string(i + 1);
    src += "typography.t" + std::to_string(i) + ": { fontSize: " + next + ", fontFamily: " + next +
           ", fontWeight: " + next + ", lineHeight: " + next + ", letterSpacing: " + next + " }\n";
  }
  src += "typography.t40: { fontSize: 1 }\n";
  Catalog c = catalog_of(src);
  EXPECT_EQ(shown(c, "typography.t0"), "{  }");
  // t40 resolves to a record, which fits no typography field, so t39 would be empty however large
  // the budget.
  EXPECT_EQ(shown(c, "typography.t39"), "{  }");
  EXPECT_EQ(shown(c, "typography.t40"), "{ fontSize: 1 }");
}

}  // namespace
}  // namespace pelm::doc::ds
