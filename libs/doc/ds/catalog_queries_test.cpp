/*
 * Checks the catalog's name queries on small design systems written as text. Most tests turn the
 * text into a catalog with catalog_of and compare query results with literal expectations,
 * including names that must give nothing. The refresh test keeps the DesignSystem as well, since
 * it needs a real scale row to edit, and reads values back through shown. The sources mix stored,
 * generated and missing names on purpose, because the queries treat these three differently.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "doc/ds/catalog.h"
#include "doc/ds/catalog_test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::catalog_of;
using testing::shown;
using testing::system_of;
using Names = std::vector<std::string>;
using Edges = std::vector<std::pair<std::string, Names>>;

TEST(DsCatalogQueries, Provenance) {
  // The max record fixes space.md at 5, so that name must be reported as an override and not as
  // the role that a t-shirt scale would otherwise store there.
  Catalog c = catalog_of(
      "color.x: #FFFFFF\nn: number([1, 2, 3])\nspace: tshirt(number(4, 8), max: { md: 5 })\n"
      "brand: boldness(color(#3366FF))\nspacing: linear(base: 4)\nfont.family: scale(\"Inter\")\n"
      "opacity: linear(base: 1)\n");
  // The last three cases give nothing for different reasons: 450 is no stop of the colour ramp,
  // spacing is a number scale whose bare name has no value, and nothing.here is unknown.
  const std::pair<const char*, std::optional<Provenance>> cases[] = {
      {"color.x", Provenance::Declared{}},
      {"$color.x", Provenance::Declared{}},
      {"n.2", Provenance::ListStop{1, "n"}},
      {"space.3", Provenance::RampStop{"space"}},
      {"space.sm", Provenance::Role{"space", "space.2"}},
      {"space.md", Provenance::Override{"space", "md"}},
      {"brand", Provenance::Seed{"brand"}},
      {"brand.mid", Provenance::Role{"brand", "brand.500"}},
      {"brand.400", Provenance::RampColor{"brand", 400}},
      {"brand.950", Provenance::RampColor{"brand", 950}},
      {"spacing.4", Provenance::FamilyStop{"spacing"}},
      {"opacity.50", Provenance::FamilyStop{"opacity"}},
      {"font.family", Provenance::TextSeed{"font.family"}},
      {"brand.450", std::nullopt},
      {"spacing", std::nullopt},
      {"nothing.here", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(c.provenance(name), want) << name;
}

TEST(DsCatalogQueries, TokenNames) {
  Catalog c = catalog_of(
      "brand: color(#3366FF)\nspacing: linear(base: 4)\nfont.family: scale(\"Inter\")\n"
      "icon: scale(\"x\")\nc.bad: 16\ns: number([1, 2])\nradius: number([2, 4])\n");
  Names names = c.token_names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  auto pos = [&](const char* n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  // Byte order compares character by character, so 10 sorts before 2 because '1' is less than '2'.
  EXPECT_LT(pos("spacing.10"), pos("spacing.2"));
  for (const char* n : {"brand", "brand.50", "brand.400", "brand.950", "spacing.none", "spacing.32",
                        "font.family", "s.1", "s.2", "radius.1", "radius.lg"})
    EXPECT_TRUE(has(n)) << n;
  // c.bad is stored, though it has no value for its type: the list keeps what `has` accepts.
  EXPECT_TRUE(has("c.bad"));
  // A number list seed is a number seed of its family, so radius generates its stops too.
  for (const char* n : {"icon", "spacing", "s", "brand.450"}) EXPECT_FALSE(has(n)) << n;
  // The sum follows the source: brand with its 11 stops, 33 spacing stops, font.family, c.bad, two
  // stops of s, then the two listed and eight generated stops of radius. The text seed icon adds
  // none.
  EXPECT_EQ(names.size(), 12u + 33u + 1u + 1u + 2u + 2u + 8u);
}

TEST(DsCatalogQueries, Edges) {
  // Several rows must leave no edge: gen names a generated stop, none names nothing, lit is a
  // number, and the word in rec lies inside a record. The colour scale has no roles here.
  Catalog c = catalog_of(
      "b: number([1, 2])\na: b.2\nz { $default: a, dark: b.1, light: a }\n"
      "gen: brand.500\nbrand: color(#3366FF)\nnone: missing.x\nlit: 4\n"
      "space: tshirt(number(1, 4))\nrec: { x: a }\n");
  // The t-shirt ramp has four stops, so md, the role on the fourth, is the last one with a target.
  // For z the default's a comes first, and the second a from light is kept.
  EXPECT_EQ(c.edges(), (Edges{{"a", {"b.2"}},
                              {"space.md", {"space.4"}},
                              {"space.sm", {"space.2"}},
                              {"space.xs", {"space.1"}},
                              {"z", {"a", "b.1", "a"}}}));
  // Called directly, word_refs does not filter by stored names as edges does: x.y is reported
  // though no row defines it. The undotted keyword is no reference, and the word inside the list
  // is not visited.
  Names refs;
  c.word_refs(Value::Word{"$a"}, refs);
  c.word_refs(Value::Word{"keyword"}, refs);
  c.word_refs(Value::Word{"x.y"}, refs);
  c.word_refs(Value::List{{Value::Word{"a"}}}, refs);
  EXPECT_EQ(refs, (Names{"a", "x.y"}));
}

TEST(DsCatalogQueries, SuggestStop) {
  Catalog c = catalog_of(
      "spacing: tshirt(number(4, 4))\nsize: number([1, 2, 3])\nradius: number(4)\n"
      "brand: color(#3366FF)\nw: boldness(number([1, 2, 3, 4, 5]))\nlonely: number([1])\n");
  // Both the family default and the t-shirt scale lead to md; the "$" in the next call must not
  // appear in the result.
  EXPECT_EQ(c.suggest_stop("spacing"), "spacing.md");
  EXPECT_EQ(c.suggest_stop("$spacing"), "spacing.md");
  EXPECT_EQ(c.suggest_stop("size"), "size.1");
  EXPECT_EQ(c.suggest_stop("radius"), "radius.lg");
  // w is no family, so the suggestion comes from the boldness kind, whose mid role exists with
  // five stops.
  EXPECT_EQ(c.suggest_stop("w"), "w.mid");
  // A colour scale is not in number_scales, so it gets no suggestion even though it has stops.
  EXPECT_EQ(c.suggest_stop("brand"), std::nullopt);
  EXPECT_EQ(c.suggest_stop("unknown"), std::nullopt);
  EXPECT_EQ(c.suggest_stop("lonely"), "lonely.1");
  // The second row stores a token under the scale's own name. It stays a number scale, but the
  // name now has a definition and needs no stop.
  Catalog named = catalog_of("size: number([1, 2, 3])\nsize: 4\n");
  EXPECT_EQ(named.suggest_stop("size"), std::nullopt);  // resolves by itself
}

TEST(DsCatalogQueries, LiteralFits) {
  Catalog c = catalog_of("known: 1\n");
  EXPECT_EQ(c.literal_fits(Value::Number{16}, TokenType::Color), false);
  EXPECT_EQ(c.literal_fits(Value::Number{16}, TokenType::Spacing), true);
  EXPECT_EQ(c.literal_fits(Value::Str{"#FFF"}, TokenType::Color), true);
  EXPECT_EQ(c.literal_fits(Value::Str{"red"}, TokenType::Color), false);
  // A dotted word counts as a reference even when nothing has that name, whereas known in the next
  // case counts because it is stored.
  EXPECT_EQ(c.literal_fits(Value::Word{"a.b"}, TokenType::Color), std::nullopt);
  EXPECT_EQ(c.literal_fits(Value::Word{"known"}, TokenType::Color), std::nullopt);
  EXPECT_EQ(c.literal_fits(Value::Word{"bold"}, TokenType::FontWeight), false);
  EXPECT_EQ(c.literal_fits(Value::Word{"true"}, TokenType::Boolean), true);
  // These cases show that containers are judged by kind: an empty record passes for Typography,
  // and a list holding a bare number passes for Shadow. A call fits no type.
  EXPECT_EQ(c.literal_fits(Value::Record{}, TokenType::Shadow), false);
  EXPECT_EQ(c.literal_fits(Value::Record{}, TokenType::Typography), true);
  EXPECT_EQ(c.literal_fits(Value::List{{Value::Number{1}}}, TokenType::Shadow), true);
  EXPECT_EQ(c.literal_fits(Value::Call{"drop", {}}, TokenType::Shadow), false);
}

TEST(DsCatalogQueries, DefinesRowAndRefresh) {
  DesignSystem ds = system_of(
      "color.x: #FFFFFF\ncolor.m { $default: #000000 }\nn: number([1, 2])\n"
      "space: tshirt(number(4, 8), min: { md: 3 })\nn.1: 5\n");
  // The catalog is built before the edits below, so what changes later comes from refresh and not
  // from a rebuild.
  Catalog c = ds.catalog();
  EXPECT_TRUE(c.defines_row("color.x"));
  EXPECT_TRUE(c.defines_row("color.m"));
  EXPECT_TRUE(c.defines_row("n.1"));  // declared over a listed stop
  EXPECT_FALSE(c.defines_row("$color.x"));
  for (const char* name : {"n.2", "space.sm", "space.md", "space", "brand.500"})
    EXPECT_FALSE(c.defines_row(name)) << name;

  Row edited{Entry::Token{"color.x", Value::Color{{1, 2, 3, 255}}}, 1};
  EXPECT_TRUE(c.refresh("color.x", edited));
  EXPECT_EQ(shown(c, "color.x"), "#010203");
  // The new row has no $default, and refresh replaces the whole definition, so the old black
  // default must be gone: color.m has a value in the dark theme and nothing elsewhere.
  Row moded{Entry::Moded{"color.m", {{ModeKey::single("dark"), Value::Color{{9, 9, 9, 255}}}}}, 2};
  EXPECT_TRUE(c.refresh("color.m", moded));
  EXPECT_EQ(shown(c, "color.m", testing::in({{"theme", "dark"}})), "#090909");
  EXPECT_EQ(shown(c, "color.m"), "nothing");

  // Three refusals follow: the row's name differs from the name asked for, n.2 is made by a scale,
  // and color.new was not in the catalog when it was built.
  EXPECT_FALSE(c.refresh("color.x", Row{Entry::Token{"color.y", Value::Number{1}}, 1}));
  EXPECT_FALSE(c.refresh("n.2", Row{Entry::Token{"n.2", Value::Number{1}}, 1}));
  EXPECT_FALSE(c.refresh("color.new", Row{Entry::Token{"color.new", Value::Number{1}}, 1}));
  // A copied scale row is renamed to color.x so that the name check and defines_row both pass. The
  // refusal then has to come from tok_of, which gives nothing for a scale row, and the earlier
  // edit must survive.
  Row scale_row = ds.rows[2];  // n
  *scale_row.entry.get_if<Entry::Scale>() =
      Entry::Scale{ds.rows[2].entry.get_if<Entry::Scale>()->scale, "color.x"};
  EXPECT_FALSE(c.refresh("color.x", scale_row));
  EXPECT_EQ(shown(c, "color.x"), "#010203");
}

}  // namespace
}  // namespace pelm::doc::ds
