/*
 * Checks how a font set picks faces, caches its answers and reports metrics and coverage. The
 * bundled tests rely on the embedded Inter faces being numbered 0, 1 and 2 for weights 400, 500
 * and 600. The system test writes small fixture fonts into a temporary folder and makes that
 * folder the only root, so the fonts installed on the machine have no influence.
 */
#include "text/fonts/fonts.h"

#include <gtest/gtest.h>

#include "text/testing/font_builder.h"

namespace pelm::text::fonts {
namespace {

using testing::TempDir;
using testing::write_font;

// One request and the answer expected from it; the fields left out here, such as `bundled`, are
// the same for each row and are checked in the loop.
struct ResolveCase {
  std::optional<std::string> family;
  uint16_t weight;
  bool italic;
  size_t face;
  uint16_t out_weight;
  bool synthetic;
  bool missing;
};

TEST(Fonts, ResolvesToBundledInter) {
  Fonts fonts = Fonts::bundled();
  EXPECT_FALSE(fonts.is_system());
  // The rows at 450 and 451 straddle the tie between Regular and Medium. The name with odd case
  // and outer spaces shows that trimming and lowering happen before the alias check.
  const ResolveCase cases[] = {
      {std::nullopt, 400, false, 0, 400, false, false},
      {"Inter", 700, true, 2, 600, true, false},
      {" SYSTEM font ", 450, false, 0, 400, false, false},
      {" SYSTEM font ", 451, false, 1, 500, false, false},
      {"", 100, false, 0, 400, false, false},
      {"Unknown Grotesk", 500, false, 1, 500, false, true},
      {"unknown grotesk", 500, false, 1, 500, false, true},
  };
  for (const auto& c : cases) {
    Resolved r = fonts.resolve(c.family, c.weight, c.italic);
    EXPECT_EQ(*r.family, "Inter") << c.family.value_or("-");
    EXPECT_EQ(r.face, c.face) << c.family.value_or("-") << " " << c.weight;
    EXPECT_EQ(r.weight, c.out_weight);
    EXPECT_FALSE(r.italic);
    EXPECT_EQ(r.synthetic, c.synthetic);
    EXPECT_TRUE(r.bundled);
    EXPECT_EQ(r.missing, c.missing);
  }
  // Two spellings of one unknown family are two cache entries with one answer.
  EXPECT_EQ(fonts.resolution_cache_size(), 7u);
  EXPECT_EQ(fonts.nearest_face(900), 2u);
  EXPECT_EQ(fonts.nearest_face(100), 0u);
  // 550 lies 50 from both 500 and 600, and the tie goes to face 1.
  EXPECT_EQ(fonts.nearest_face(550), 1u);
}

TEST(Fonts, ResolutionCacheEmptiesAtItsLimit) {
  Fonts fonts = Fonts::bundled();
  // Each weight from 0 to 1023 makes its own key although only three faces come out, which fills
  // the cache exactly to its limit.
  for (uint16_t w = 0; w < RESOLUTION_CACHE_LIMIT; ++w) fonts.resolve("Inter", w, false);
  EXPECT_EQ(fonts.resolution_cache_size(), RESOLUTION_CACHE_LIMIT);
  fonts.resolve("Inter", 400, false);  // cached: nothing changes
  EXPECT_EQ(fonts.resolution_cache_size(), RESOLUTION_CACHE_LIMIT);
  // A new key at the full limit empties the cache first, so only this answer is left.
  fonts.resolve("Inter", 5000, false);
  EXPECT_EQ(fonts.resolution_cache_size(), 1u);
}

TEST(Fonts, LineMetricsAndCoverage) {
  Fonts fonts = Fonts::bundled();
  EXPECT_EQ(fonts.line_metrics(fonts.resolve({}, 400, false)), (std::pair{0.96875, 0.2412109375}));
  // Face 999 is out of range and `bundled` is false, so the lookup gives no face and the default
  // metrics are returned.
  Resolved broken{
      std::make_shared<const std::string>("Gone"), 999, 400, false, false, false, false};
  EXPECT_EQ(fonts.line_metrics(broken), (std::pair{DEFAULT_ASCENT, DEFAULT_DESCENT}));
  EXPECT_TRUE(fonts.covers(U'A'));
  EXPECT_FALSE(fonts.covers(char32_t{0x0378}));  // unassigned
  // The negative answer was stored by the call above, so the next one is served from the cache.
  EXPECT_EQ(fonts.lib().cached_coverage(0x0378), std::optional<bool>(false));
  EXPECT_FALSE(fonts.covers(char32_t{0x0378}));
}

TEST(Fonts, LookAlikeNames) {
  EXPECT_TRUE(Fonts::is_look_alike("  hELVETICA neue "));
  EXPECT_FALSE(Fonts::is_look_alike("Helvetica-Neue"));
  EXPECT_FALSE(Fonts::is_look_alike("Inter"));
  EXPECT_TRUE(Fonts::is_look_alike("SF Pro Text"));
}

TEST(Fonts, ResolvesSystemFamilies) {
  TempDir tmp;
  write_font(tmp.path() / "serif-regular.ttf", {.family = "Fixture Serif"});
  write_font(tmp.path() / "serif-italic.ttf", {.family = "Fixture Serif", .italic = true});
  write_font(tmp.path() / "serif-bold.ttf", {.family = "Fixture Serif", .weight = 700});
  write_font(tmp.path() / "var.ttf", {.family = "Fixture Var", .wght = std::pair{100.f, 900.f}});
  // This font maps 0x0378 and 'A', but as the last-resort family it must be passed over by
  // `covers`.
  write_font(tmp.path() / "last.ttf", {.family = ".LastResort", .chars = {0x0378, 'A'}});
  IndexOptions opts;
  opts.roots = {tmp.path()};
  Fonts fonts = Fonts::with_library(Library::system(opts));
  EXPECT_TRUE(fonts.is_system());

  Resolved it = fonts.resolve("fixture serif", 400, true);
  EXPECT_EQ(*it.family, "Fixture Serif");
  EXPECT_TRUE(it.italic);
  EXPECT_FALSE(it.synthetic);
  EXPECT_FALSE(it.bundled);
  EXPECT_TRUE(fonts.lib().entries()[it.face].italic);

  Resolved bold = fonts.resolve("Fixture Serif", 700, false);
  EXPECT_EQ(bold.weight, 700);
  EXPECT_FALSE(bold.synthetic);
  Resolved heavy_italic = fonts.resolve("Fixture Serif", 900, true);
  EXPECT_TRUE(heavy_italic.italic);  // style wins over weight

  // 550 is inside the range 100 to 900 and is kept as asked. The family has no italic file, so the
  // slant is synthetic.
  Resolved var = fonts.resolve("Fixture Var", 550, true);
  EXPECT_EQ(var.weight, 550);
  EXPECT_TRUE(var.synthetic);
  EXPECT_FALSE(fonts.resolve("Fixture Var", 400, false).missing);
  EXPECT_TRUE(fonts.resolve("Nope", 400, false).missing);

  // The last-resort family never counts as covering.
  EXPECT_FALSE(fonts.covers(char32_t{0x0378}));
  auto [a, d] = fonts.line_metrics(fonts.resolve("Fixture Serif", 400, false));
  EXPECT_DOUBLE_EQ(a, 0.8);
  EXPECT_DOUBLE_EQ(d, 0.2);
}

}  // namespace
}  // namespace pelm::text::fonts
