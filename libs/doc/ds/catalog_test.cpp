/*
 * Checks what building a catalog stores and how names get their types and defaults. The tests look
 * straight into the public maps (toks, seeds, kinds, types) to tell stored definitions from values
 * computed on demand, and use shown to check the resolved result. Role tokens get the closest
 * look: which stop they name, which mode program they carry, and that roles of one scale share
 * both. Further tests cover rows that replace earlier ones, mode keys brought to canonical form,
 * and text seeds.
 */
#include "doc/ds/catalog.h"

#include <gtest/gtest.h>

#include "doc/ds/catalog_test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::catalog_of;
using testing::shown;

// The name must be a stored role token: at throws for a missing name, and get_if gives null for
// another kind of definition. The reference points into the catalog, which must outlive it.
const resolve::Role& role_of(const Catalog& c, const char* name) {
  return c.toks.at(name).get_if<resolve::Tok::Role>()->role;
}

TEST(DsCatalog, TshirtRampStoresStopsAndSharedRoles) {
  Catalog c = catalog_of("space: tshirt(number(4, 8))\n");
  EXPECT_EQ(c.seeds.at("space"), Seed(Seed::Number{4}));
  EXPECT_EQ(c.kinds.at("space"), ScaleKind::Tshirt);
  EXPECT_TRUE(c.number_scales.contains("space"));
  // The ramp starts at 4 and goes up by its base, so stop i is worth 4 * i, from 4 to 32.
  for (int i = 1; i <= 8; ++i) {
    std::string stop = "space." + std::to_string(i);
    EXPECT_EQ(c.provenance(stop), Provenance(Provenance::RampStop{"space"})) << stop;
    EXPECT_EQ(shown(c, stop), std::to_string(4 * i));
  }
  // On an eight-stop ramp the roles are spread out, not placed on neighbouring stops: md names the
  // fourth stop and xl the last.
  const std::pair<const char*, const char*> roles[] = {{"space.xs", "space.1"},
                                                       {"space.sm", "space.2"},
                                                       {"space.md", "space.4"},
                                                       {"space.lg", "space.6"},
                                                       {"space.xl", "space.8"}};
  for (const auto& [role, stop] : roles)
    EXPECT_EQ(c.provenance(role), Provenance(Provenance::Role{"space", stop})) << role;
  EXPECT_FALSE(c.toks.contains("space.2xl"));
  // All roles share one stop list and one program.
  EXPECT_EQ(role_of(c, "space.xs").stops, role_of(c, "space.xl").stops);
  // Comparing shared pointers compares addresses, so this proves one shared object; the next check
  // dereferences the pointer to compare the contents.
  EXPECT_EQ(role_of(c, "space.xs").program, role_of(c, "space.xl").program);
  EXPECT_EQ(*role_of(c, "space.md").program,
            (Program{{ModeKey::Pair{"density", "compact"}, Transform::Shift{-1}},
                     {ModeKey::Pair{"accessibility", "large-text"}, Transform::Shift{1}}}));
}

TEST(DsCatalog, ColourScaleStoresOnlyItsRoles) {
  Catalog c = catalog_of("brand: boldness(color(#3366FF))\n");
  EXPECT_TRUE(c.seeds.at("brand").is<Seed::Color>());
  EXPECT_FALSE(c.number_scales.contains("brand"));
  // The nine entries are the boldness roles alone. The seed colour and its ramp stops are computed
  // when asked for, which is why brand and brand.500 are missing from toks below.
  EXPECT_EQ(c.toks.size(), 9u);
  EXPECT_EQ(c.provenance("brand.hint"), Provenance(Provenance::Role{"brand", "brand.50"}));
  EXPECT_EQ(c.provenance("brand.intense"), Provenance(Provenance::Role{"brand", "brand.900"}));
  EXPECT_FALSE(c.toks.contains("brand"));
  EXPECT_FALSE(c.toks.contains("brand.500"));
  // On a colour scale the default program mirrors in the dark theme and moves outward in high
  // contrast; a boldness scale of numbers gets a different program.
  EXPECT_EQ(*role_of(c, "brand.mid").program,
            (Program{{ModeKey::Pair{"theme", "dark"}, Transform::Mirror{}},
                     {ModeKey::Pair{"accessibility", "high-contrast"}, Transform::Outward{1}}}));
}

TEST(DsCatalog, RolesByKindAndBase) {
  Catalog c = catalog_of(
      "lh: looseness(number([1, 1.25, 1.5]))\n"
      "w: boldness(number([100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100]))\n"
      "t: tshirt(number([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]))\n"
      "off: tshirt(number(1, 4), transforms: none)\n"
      "plain: number([1, 2])\n");
  // With three stops looseness still has a place for snug, but the role normal would need a stop
  // that the list does not have, so it is not stored.
  EXPECT_TRUE(c.has("lh.snug"));
  EXPECT_FALSE(c.has("lh.normal"));  // fewer stops than roles
  EXPECT_TRUE(c.has("w.intense"));
  // The list runs in hundreds from 100, so 900 is its ninth stop: the nine boldness roles take the
  // first nine stops in order.
  EXPECT_EQ(shown(c, "w.intense"), "900");
  // A listed (not ramp) t-shirt scale puts role k on index k.
  EXPECT_EQ(shown(c, "t.md"), "3");
  // Counting xs, sm, md, lg, xl, 2xl gives the sixth stop, worth 6. On a ramp md would name the
  // fourth stop, but here it names the third.
  EXPECT_EQ(shown(c, "t.2xl"), "6");
  // With transforms: none the program is empty but still present, so it can be dereferenced like
  // that of another role.
  EXPECT_TRUE(role_of(c, "off.md").program->empty());
  EXPECT_FALSE(c.toks.contains("plain.xs"));
  // A non-colour boldness scale shifts in high contrast.
  EXPECT_EQ(*role_of(c, "w.mid").program,
            (Program{{ModeKey::Pair{"accessibility", "high-contrast"}, Transform::Shift{1}}}));
}

TEST(DsCatalog, NamesTypesAndReplacement) {
  Catalog c = catalog_of(
      "b: #000000\na: number([1, 2])\nb: #FFFFFF\na.2: 7\n"
      "x { $type: spacing, $default: 1 }\ny { $type: colour, $default: 1 }\n"
      "size: number([1, 2, 3])\n");
  // b has two rows but appears once, at the place of the first, while its value comes from the
  // second. a.2 is listed because it has a token row; a.1, which the scale alone makes, is not.
  EXPECT_EQ(c.names, (std::vector<std::string>{"b", "a", "a.2", "x", "y", "size"}));
  EXPECT_EQ(shown(c, "b"), "#FFFFFF");
  // A declared token takes a generated name over.
  EXPECT_EQ(c.provenance("a.2"), Provenance(Provenance::Declared{}));
  // Replacing a.2 leaves its neighbour alone: a.1 is still stop index 0 of the scale.
  EXPECT_EQ(c.provenance("a.1"), Provenance(Provenance::ListStop{0, "a"}));
  EXPECT_EQ(c.types.size(), 1u);  // "colour" names no type
  EXPECT_EQ(c.token_type("x"), TokenType::Spacing);
  // An unknown $type is ignored, so the type is inferred from the name y, which gives colour.
  EXPECT_EQ(c.token_type("y"), TokenType::Color);
  // Stops of a number scale outside the known families get Opacity, and so does the scale's own
  // name. The longer word sizes does not match, since a prefix has to end at a dot.
  EXPECT_EQ(c.token_type("size.1"), TokenType::Opacity);
  EXPECT_EQ(c.token_type("size"), TokenType::Opacity);
  EXPECT_EQ(c.token_type("sizes"), TokenType::Color);
}

TEST(DsCatalog, TypeInferenceFromNames) {
  Catalog c = catalog_of("color.label { $type: string, $default: \"x\" }\nnum.x: number(4)\n");
  // The pairs probe the edges of inference: a declared $type wins over the name, lineHeight works
  // with and without font. but letterSpacing does not, and num.x.a.b belongs to the scale num.x
  // two levels up while num does not.
  const std::pair<const char*, TokenType> cases[] = {
      {"$spacing.md", TokenType::Spacing},
      {"spacings", TokenType::Color},
      {"font.size", TokenType::FontSize},
      {"font.family.ui", TokenType::FontFamily},
      {"font.weight.bold", TokenType::FontWeight},
      {"font.lineHeight.tight", TokenType::LineHeight},
      {"lineHeight.tight", TokenType::LineHeight},
      {"font.letterSpacing.wide", TokenType::LetterSpacing},
      {"letterSpacing", TokenType::Color},
      {"stroke.width.1", TokenType::StrokeWidth},
      {"typography.body", TokenType::Typography},
      {"shadow", TokenType::Shadow},
      {"opacity.50", TokenType::Opacity},
      {"radius.lg", TokenType::Radius},
      {"color.brand.500", TokenType::Color},
      {"color.label", TokenType::String},
      {"$color.label", TokenType::String},
      {"num.x.a.b", TokenType::Opacity},
      {"num", TokenType::Color},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(c.token_type(name), type) << name;
}

TEST(DsCatalog, ModedKeysAreCanonical) {
  Catalog c = catalog_of(
      "modes { mood: [calm, loud] }\n"
      "color.x {\n  $default: #000001\n  dark: #000002\n  theme.dark: #000003\n"
      "  nowhere: #000004\n  loud, dark: #000005\n  theme.dark, mood.loud: #000006\n"
      "  $default: #000007\n}\n");
  auto* m = c.toks.at("color.x").get_if<resolve::Tok::Modes>();
  ASSERT_TRUE(m);
  using P = ModeParts;
  // Five keys shrink to two branches. dark and theme.dark are the same key, as are the two
  // combined ones whatever their order, and nowhere belongs to no axis and is dropped.
  ASSERT_EQ(m->map->branches.size(), 2u);
  EXPECT_EQ(m->map->branches[0].first, (P{{"theme", "dark"}}));
  // The later row replaces the value of its equal key but keeps the branch's position, so #000003
  // wins over #000002.
  EXPECT_EQ(m->map->branches[0].second, Value(Value::Color{{0, 0, 3, 255}}));
  // Parts are ordered by axis, mood before theme, although the source wrote them in both orders.
  EXPECT_EQ(m->map->branches[1].first, (P{{"mood", "loud"}, {"theme", "dark"}}));
  EXPECT_EQ(m->map->branches[1].second, Value(Value::Color{{0, 0, 6, 255}}));
  // A repeated $default follows the same rule: the last one, #000007, stands.
  EXPECT_EQ(m->map->fallback, Value(Value::Color{{0, 0, 7, 255}}));
}

TEST(DsCatalog, SeedQueries) {
  Catalog c = catalog_of(
      "font.family: scale(\"Inter\")\nfont.family.mono: scale(\"Mono\")\nicon: scale(\"x\")\n"
      "brand: color(#3366FF)\n");
  EXPECT_TRUE(c.is_scale("brand"));
  EXPECT_TRUE(c.is_scale("$brand"));
  EXPECT_FALSE(c.is_scale("brand.500"));
  // A text seed generates a value in the font.family family alone. The seed of icon is therefore
  // dropped, while brand is not reported because its seed is a colour.
  EXPECT_FALSE(c.is_dropped_seed("font.family"));
  EXPECT_FALSE(c.is_dropped_seed("font.family.mono"));
  EXPECT_TRUE(c.is_dropped_seed("icon"));
  EXPECT_FALSE(c.is_dropped_seed("$icon"));  // no "$" is dropped
  EXPECT_FALSE(c.is_dropped_seed("brand"));
  EXPECT_EQ(shown(c, "font.family.mono"), "Mono");
  // The scale exists, but its text seed yields no value, so the name resolves to nothing.
  EXPECT_EQ(shown(c, "icon"), "nothing");
}

TEST(DsCatalog, AxisDefaults) {
  std::vector<ModeAxis> axes{{"theme", {}}, {"density", {"cozy", "compact"}}, {"mood", {"calm"}}};
  // A declared axis hides the built-in one even when it lists no values: theme gives nothing here,
  // though without the declaration it would give light.
  EXPECT_EQ(Catalog::axis_default(axes, "theme"), std::nullopt);
  EXPECT_EQ(Catalog::axis_default(axes, "density"), "cozy");
  // This axis is not declared above, so the built-in default applies.
  EXPECT_EQ(Catalog::axis_default(axes, "accessibility"), "standard");
  EXPECT_EQ(Catalog::axis_default(axes, "mood"), "calm");
  EXPECT_EQ(Catalog::axis_default({}, "theme"), "light");
  EXPECT_EQ(Catalog::axis_default({}, "density"), "comfortable");
  // Without a declaration mood is unknown, as it is no built-in axis.
  EXPECT_EQ(Catalog::axis_default({}, "mood"), std::nullopt);
}

}  // namespace
}  // namespace pelm::doc::ds
