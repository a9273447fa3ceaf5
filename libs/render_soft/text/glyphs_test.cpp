/*
 * Checks the glyph code from single coverage bytes up to laid-out lines: merging and softening,
 * windows cut from a glyph, boxes, outlines, filled paths and colour images. The merge and soften
 * tests call free functions and compare them with a slow, plain formula. The other tests share a
 * fixture that holds a bundled font set and a Glyphs cache over the same library; most build a
 * positioned key there and then ask for a box, window or outline. Random input comes from fixed
 * seeds, so a failure can be repeated.
 */
#include "render_soft/text/glyphs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <tuple>

#include "base/splitmix64.h"
#include "text/fonts/library.h"

namespace pelm::soft {
namespace {

namespace shape = text::shape;
using raster::IntRect;

// The value of one device pixel of a window, 0 outside it.
int at(const CoverageWindow& w, int32_t x, int32_t y) {
  // Coordinates are device pixels, so two windows with different origins can be compared at the
  // same x and y. The right and bottom edges are exclusive.
  if (x < w.x || y < w.y || x >= w.x + w.width || y >= w.y + w.height) return 0;
  return w.coverage[static_cast<size_t>(y - w.y) * static_cast<size_t>(w.width) +
                    static_cast<size_t>(x - w.x)];
}

TEST(CoverageMergeTest, MatchesTheFormulaForEveryPair) {
  std::vector<uint8_t> row(256), glyph(256);
  for (int m = 0; m < 256; ++m) {
    for (int g = 0; g < 256; ++g) {
      // Adding 127 before the division rounds m × g / 255 to the nearest integer; 255 is odd, so
      // there are no ties. For 128 and 128 that is floor(16511 / 255) = 64, and 256 − 64 = 192.
      int want = m + g - static_cast<int>(std::floor((m * g + 127) / 255.0));
      ASSERT_EQ(merge_coverage(static_cast<uint8_t>(m), static_cast<uint8_t>(g)), want)
          << m << " over " << g;
      row[static_cast<size_t>(g)] = static_cast<uint8_t>(m);
      glyph[static_cast<size_t>(g)] = static_cast<uint8_t>(g);
    }
    // The result lands in the first argument, which is why row is filled with m again on each pass
    // of the outer loop.
    merge_row(row, glyph);
    for (int g = 0; g < 256; ++g)
      ASSERT_EQ(row[static_cast<size_t>(g)],
                merge_coverage(static_cast<uint8_t>(m), static_cast<uint8_t>(g)));
  }
  EXPECT_EQ(merge_coverage(128, 128), 192);
  EXPECT_EQ(merge_coverage(255, 17), 255);
  EXPECT_EQ(merge_coverage(0, 17), 17);
}

TEST(SoftenTest, LonePixelFlatAreaAndShortData) {
  std::vector<uint8_t> one{255};
  // The result is the product of the weights 0.07, 0.86, 0.07 in both directions: 0.86² × 255 =
  // 188.6 gives 189, 0.86 × 0.07 × 255 = 15.35 gives 15, and 0.07² × 255 = 1.25 gives 1.
  EXPECT_EQ(soften(one, 1, 1), (std::vector<uint8_t>{1, 15, 1, 15, 189, 15, 1, 15, 1}));

  // A flat interior keeps its value; the fringe is faint.
  std::vector<uint8_t> flat(25, 200);
  std::vector<uint8_t> s = soften(flat, 5, 5);
  // The output is one pixel larger on each side, so 5 × 5 becomes 7 × 7 and index 3 * 7 + 3 is the
  // centre, whose neighbours are all 200.
  ASSERT_EQ(s.size(), 49u);
  EXPECT_EQ(s[3 * 7 + 3], 200);
  EXPECT_EQ(s[0], 1);  // 0.07² × 200 = 0.98

  // Data shorter than w × h counts as 0 past its end; sizes of 0 give nothing.
  EXPECT_EQ(soften(one, 3, 1), soften(std::vector<uint8_t>{255, 0, 0}, 3, 1));
  EXPECT_TRUE(soften(one, 0, 4).empty());
  EXPECT_TRUE(soften(one, -1, 1).empty());
}

// The filter against its plain reading (each neighbour looked up, std::lround), on random
// images, including data shorter than the image.
TEST(SoftenTest, EqualsThePlainFilter) {
  base::SplitMix64 rng{5};
  for (int round = 0; round < 200; ++round) {
    const int32_t w = 1 + int32_t(rng.next() % 40), h = 1 + int32_t(rng.next() % 30);
    // Every seventh round drops up to w − 1 bytes, so just the end of the last row is missing and
    // at least one byte stays.
    std::vector<uint8_t> img(size_t(w) * size_t(h) - (round % 7 == 0 ? rng.next() % w : 0));
    for (uint8_t& b : img) b = rng.next() % 3 == 0 ? 255 : uint8_t(rng.next());
    // Hides the at defined for windows: this one reads the raw image and gives 0 both outside it
    // and past the end of shortened data.
    auto at = [&](int64_t x, int64_t y) -> float {
      if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      return i < img.size() ? float(img[i]) : 0.0f;
    };
    // The horizontal pass, worked out on demand. Rows −1 and h come out as 0, because at gives 0
    // there.
    auto hp = [&](int64_t x, int64_t y) {
      return 0.86f * at(x, y) + 0.07f * (at(x - 1, y) + at(x + 1, y));
    };
    const std::vector<uint8_t> got = soften(img, w, h);
    ASSERT_EQ(got.size(), size_t(w + 2) * size_t(h + 2));
    for (int64_t y = -1; y <= h; ++y)
      for (int64_t x = -1; x <= w; ++x) {
        // The vertical pass runs over unrounded horizontal sums and rounds once, at the end.
        // Rounding between the passes could shift a byte by one and fail the exact comparison.
        const float v = 0.86f * hp(x, y) + 0.07f * (hp(x, y - 1) + hp(x, y + 1));
        const auto want = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        // The output starts at pixel (−1, −1), hence the + 1 on both coordinates and the row
        // length of w + 2.
        ASSERT_EQ(got[size_t(y + 1) * size_t(w + 2) + size_t(x + 1)], want)
            << "round " << round << " at " << x << "," << y;
      }
  }
}

// Members are built in declaration order, so fonts has to stay above glyphs, whose initializer
// takes the library from it.
class GlyphsTest : public ::testing::Test {
 protected:
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  Glyphs glyphs{fonts.lib_ptr()};

  // Dereferences the lookup without a check, so c has to be a character that face 0 maps.
  uint16_t glyph_of(char32_t c) { return *fonts.face(0)->glyph_for(c); }
  // The font id comes from entry 0 and the glyph id from face 0, so both indices have to mean the
  // same font. Hinting is off whatever flags are passed.
  shape::KeyedGlyph key(char32_t c, float size, float x, float y, uint8_t flags = 0) {
    return shape::make_glyph_key(fonts.lib().entries()[0].id, glyph_of(c), size, x, y, 400,
                                 flags | shape::GLYPH_NO_HINTING);
  }
};

// A pixel's value must not depend on where the window is cut, so random cuts are compared byte by
// byte with the uncut glyph, with and without softening.
TEST_F(GlyphsTest, WindowsGiveTheBytesOfTheWholeGlyph) {
  std::mt19937 rng(7);
  for (int soft : {0, 1}) {
    for (char32_t c : {U'g', U'@', U'W'}) {
      shape::KeyedGlyph k = key(c, 180, 40.25f, 300.75f, c == U'W' ? shape::GLYPH_FAKE_ITALIC : 0);
      std::optional<IntRect> box = glyph_box(fonts, k, soft);
      ASSERT_TRUE(box);
      // This window reaches far past the glyph on all sides, so nothing is cut and the result has
      // to fill exactly the glyph's box.
      auto whole = glyph_window(fonts, k, soft, {-10000, -10000, 10000, 10000});
      ASSERT_TRUE(whole);
      EXPECT_EQ((IntRect{whole->x, whole->y, whole->x + whole->width, whole->y + whole->height}),
                *box);
      for (int i = 0; i < 12; ++i) {
        // Origins fall up to 3 pixels outside the box and sides are 1 to 60 pixels long, so a
        // window can lie inside the glyph, cross an edge or miss it.
        std::uniform_int_distribution<int32_t> xs(box->x0 - 3, box->x1 + 3),
            ys(box->y0 - 3, box->y1 + 3);
        int32_t x0 = xs(rng), y0 = ys(rng);
        IntRect w{x0, y0, x0 + 1 + static_cast<int32_t>(rng() % 60),
                  y0 + 1 + static_cast<int32_t>(rng() % 60)};
        auto cut = glyph_window(fonts, k, soft, w);
        // A window that shares no pixel with the box has to give none rather than an empty window.
        if (w.intersect(*box).is_empty()) {
          EXPECT_FALSE(cut);
          continue;
        }
        ASSERT_TRUE(cut);
        for (int32_t y = cut->y; y < cut->y + cut->height; ++y)
          for (int32_t x = cut->x; x < cut->x + cut->width; ++x)
            ASSERT_EQ(at(*cut, x, y), at(*whole, x, y))
                << "soften " << soft << " at " << x << "," << y;
      }
    }
  }
  // Softening the whole glyph's unsoftened coverage gives the softened window.
  shape::KeyedGlyph k = key(U'a', 90, 3.5f, 80.25f);
  auto plain = glyph_window(fonts, k, 0, {-1000, -1000, 1000, 1000});
  auto soft = glyph_window(fonts, k, 1, {-1000, -1000, 1000, 1000});
  ASSERT_TRUE(plain && soft);
  // Softening adds a pixel on each side, so this equality also fixes the amount of softened data,
  // not just its values.
  EXPECT_EQ(soften(plain->coverage, plain->width, plain->height), soft->coverage);
}

// The image cache's FreeType images flatten curves and round points their own way: the window
// route agrees with them within 8 levels at isolated edge pixels, under 0.3 level on average.
TEST_F(GlyphsTest, WindowAgreesWithTheImageCacheNear512) {
  for (float size : {64.0f, 500.0f}) {
    for (char32_t c : {U'g', U'R', U'8'}) {
      shape::KeyedGlyph k = key(c, size, 12.5f, 600.25f);
      const shape::GlyphImage* img = glyphs.images().image(k.key);
      ASSERT_TRUE(img && img->content == shape::GlyphImage::Content::Mask);
      // Turns the cached image into a window. Its first row lies img->top above the key's pixel,
      // because top counts upwards while device y grows downwards.
      CoverageWindow ref{img->data, static_cast<int32_t>(img->width),
                         static_cast<int32_t>(img->height), k.x + img->left, k.y - img->top};
      auto win = glyph_window(fonts, k, 0, {-5000, -5000, 5000, 5000});
      ASSERT_TRUE(win);
      // The rectangles have to match first: the loop below walks just win, so pixels that ref
      // alone covers would go unnoticed.
      EXPECT_EQ(std::tie(win->x, win->y, win->width, win->height),
                std::tie(ref.x, ref.y, ref.width, ref.height));
      int worst = 0;
      long total = 0;
      for (int32_t y = win->y; y < win->y + win->height; ++y)
        for (int32_t x = win->x; x < win->x + win->width; ++x) {
          int d = std::abs(at(ref, x, y) - at(*win, x, y));
          worst = std::max(worst, d);
          total += d;
        }
      EXPECT_LE(worst, 8) << "glyph " << static_cast<uint32_t>(c) << " size " << size;
      // The mean divides by all pixels of the window, not just those that differ, so it depends on
      // how much of the box is edge.
      EXPECT_LT(static_cast<double>(total) / (win->width * win->height), 0.3);
    }
  }
}

TEST_F(GlyphsTest, BoxesAndBlankBoxes) {
  shape::KeyedGlyph k = key(U'H', 40, 100, 200);
  auto box = glyph_box(fonts, k, 0), grown = glyph_box(fonts, k, 1);
  ASSERT_TRUE(box && grown);
  // Softening spreads coverage by one pixel, so the box grows by 1 on each side.
  EXPECT_EQ(*grown, (IntRect{box->x0 - 1, box->y0 - 1, box->x1 + 1, box->y1 + 1}));
  // "H" stands on the baseline, its left stem near the origin.
  EXPECT_LE(box->y1, 201);
  EXPECT_GE(box->y1, 200);
  EXPECT_LT(box->y0, 200 - 25);
  EXPECT_NEAR(box->x0, 102, 2);

  const shape::GlyphImage* img = glyphs.images().image(k.key);
  ASSERT_TRUE(img);
  // With the flag off this glyph has no blank box; with it on, the box is the cached image's
  // rectangle grown by one pixel on each side.
  EXPECT_FALSE(blank_box(glyphs, k, false));
  EXPECT_EQ(blank_box(glyphs, k, true),
            (IntRect{k.x + img->left - 1, k.y - img->top - 1,
                     k.x + img->left + static_cast<int32_t>(img->width) + 1,
                     k.y - img->top + static_cast<int32_t>(img->height) + 1}));

  // A space has no outline and no box; glyphs far out keep finite boxes.
  EXPECT_FALSE(glyph_box(fonts, key(U' ', 40, 0, 0), 1));
  EXPECT_FALSE(glyph_window(fonts, key(U' ', 40, 0, 0), 1, {-100, -100, 100, 100}));
  // 536870912 is 2^29, which a float holds exactly and which leaves room in int32_t for the edges
  // of the box.
  auto far = glyph_box(fonts, key(U'H', 40, 536870912.0f, -536870912.0f), 1);
  ASSERT_TRUE(far);
  EXPECT_GT(far->x0, 500000000);
  EXPECT_FALSE(glyph_window(fonts, key(U'H', 40, 536870912.0f, 0), 1, {0, 0, 4096, 4096}));
}

TEST_F(GlyphsTest, BadSizesGiveNothing) {
  // NaN and infinity both pass a plain test for size <= 0, so they are tried besides zero and a
  // negative size.
  for (float size : {0.0f, -3.0f, std::nanf(""), INFINITY}) {
    shape::KeyedGlyph k = key(U'H', size, 0, 0);
    EXPECT_FALSE(outline_box(fonts, k.key)) << size;
    EXPECT_FALSE(glyph_window(fonts, k, 1, {-100, -100, 100, 100})) << size;
  }
  // A size of 1e9 gives a box past the limit of 2^24 pixels.
  EXPECT_FALSE(outline_box(fonts, key(U'H', 1e9f, 0, 0).key));
  shape::GlyphKey unknown = key(U'H', 20, 0, 0).key;
  unknown.font_id = 999999;
  EXPECT_FALSE(outline_box(fonts, unknown));
}

TEST_F(GlyphsTest, OutlinesAreReadOncePerFaceAndGlyphInFontUnits) {
  uint16_t h = glyph_of(U'H');
  const raster::Path* first = glyphs.outline(fonts, 0, h);
  ASSERT_TRUE(first);
  // The same pointer has to come back and the count has to stay at 1, so a repeated request is
  // answered from the cache.
  EXPECT_EQ(glyphs.outline(fonts, 0, h), first);
  EXPECT_EQ(glyphs.outline_count(), 1u);
  // y up: "H" lies above the baseline, in font units (Inter: 2048 per em).
  EXPECT_GE(first->bounds().top, -1);
  // With y up, bounds().top is the smallest y and so the foot of the letter, while bottom is its
  // upper edge.
  EXPECT_GT(first->bounds().bottom, 1000);
  // The same outline as the design-unit one at scale 1, mirrored.
  text::OutlineGlyph g;
  g.scale = 1;
  g.glyph_id = h;
  auto down = text::outline_path(fonts, g);
  ASSERT_TRUE(down);
  // Flipping y turns the cached y-up path into the y-down one. The comparison is exact, since a
  // factor of 1 or −1 changes nothing but the sign.
  EXPECT_EQ(*first->transform(raster::Transform::from_scale(1, -1)), *down);

  // The space is requested twice, so the count below would be 3 if its missing outline were not
  // remembered.
  EXPECT_FALSE(glyphs.outline(fonts, 0, glyph_of(U' ')));
  EXPECT_FALSE(glyphs.outline(fonts, 0, glyph_of(U' ')));
  EXPECT_EQ(glyphs.outline_count(), 2u);  // a space is remembered as none
  EXPECT_FALSE(glyphs.outline(fonts, 100000, h));
}

// A one-line layout of glyphs of face 0.
text::TextLayout line_of(std::vector<text::PlacedGlyph> glyphs) {
  text::TextLayout l;
  l.glyphs = std::move(glyphs);
  text::LineBox line;
  line.height = 40;
  line.baseline = 30;
  // Read from l.glyphs, because the parameter has been moved from and its size can no longer be
  // relied on.
  line.end_glyph = l.glyphs.size();
  line.width = 200;
  l.lines.push_back(line);
  return l;
}

// The baseline of 30 has to match the one in line_of, since the tests measure heights and
// underlines from it.
text::PlacedGlyph placed(uint16_t id, double x, std::optional<size_t> span = {}) {
  text::PlacedGlyph g;
  g.span = span;
  g.x = x;
  g.y = 30;
  g.baseline = 30;
  g.size = 20;
  g.advance = 12;
  g.glyph_id = id;
  return g;
}

TEST_F(GlyphsTest, SpanPathsSlantSpacesAndKeys) {
  doc::Element element(doc::Id{1}, doc::ElementKind::Text{});
  element.spans.resize(3);
  for (size_t i : {0u, 2u})
    element.spans[i].paint =
        doc::Paint{doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{255, 0, 0, 255}}}};

  // Spans 2 and 0 have their own paints, span 1 does not: three paths, the unkeyed one first.
  auto paths = glyph_paths(glyphs, fonts,
                           line_of({placed(glyph_of(U'H'), 0, 2), placed(glyph_of(U'I'), 20, 1),
                                    placed(glyph_of(U'H'), 40, 0), placed(glyph_of(U'H'), 60)}),
                           element, {});
  // The glyphs arrive as span 2, span 1, span 0 and no span, but the paths come out by key: none,
  // 0, 2. The glyphs of span 1 and of no span share the unkeyed path.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].key, std::nullopt);
  EXPECT_EQ(paths[1].key, 0u);
  EXPECT_EQ(paths[2].key, 2u);
  // Both letters have the same gap of about 1.5 before the left stem, so the one placed at x = 40
  // starts near 41.5.
  EXPECT_NEAR(paths[2].path.bounds().left, 1.5, 1.0);
  EXPECT_NEAR(paths[1].path.bounds().left, 41.5, 1.0);

  // A space adds no outline, but its underline does; a lone space without one adds nothing.
  text::PlacedGlyph space = placed(glyph_of(U' '), 0);
  EXPECT_TRUE(glyph_paths(glyphs, fonts, line_of({space}), element, {}).empty());
  space.underline = true;
  auto underlined = glyph_paths(glyphs, fonts, line_of({space}), element, {});
  ASSERT_EQ(underlined.size(), 1u);
  EXPECT_GT(underlined[0].path.bounds().top, 30);  // below the baseline
  // The underline is as wide as the glyph's advance, which placed sets to 12.
  EXPECT_NEAR(underlined[0].path.bounds().width(), 12, 0.01);

  // A synthesized italic leans right by 0.2493 per unit of height.
  text::PlacedGlyph upright = placed(glyph_of(U'I'), 0), slanted = upright;
  slanted.slant = true;
  auto u = glyph_paths(glyphs, fonts, line_of({upright}), element, {});
  auto s = glyph_paths(glyphs, fonts, line_of({slanted}), element, {});
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(s.size(), 1u);
  // The slant pivots on the baseline at y = 30. The foot stays, so the left edge is unchanged,
  // while the top right corner moves by 0.2493 times the height, for instance 3.49 for a stem 14
  // tall.
  double height = 30 - u[0].path.bounds().top;
  EXPECT_NEAR(s[0].path.bounds().right - u[0].path.bounds().right, 0.2493 * height, 0.02);
  EXPECT_NEAR(s[0].path.bounds().left, u[0].path.bounds().left, 0.02);
}

TEST_F(GlyphsTest, ColourGlyphsAreCappedAt512) {
  // Face 0 has no colour images; faces outside the set and bad sizes give nothing.
  EXPECT_FALSE(color_glyph(glyphs, fonts, 0, glyph_of(U'H'), 0, 0, 0, 48, 1));
  EXPECT_FALSE(color_glyph(glyphs, fonts, 100000, 1, 0, 0, 0, 48, 1));

  std::filesystem::path folder = "/usr/share/fonts/truetype/noto";
  // The checks above need no emoji font and have run by now; the rest is skipped on machines
  // without it.
  if (!std::filesystem::exists(folder / "NotoColorEmoji.ttf")) GTEST_SKIP() << "no emoji font";
  text::fonts::IndexOptions opts;
  opts.roots = {folder};
  auto lib = text::fonts::Library::system(opts);
  auto family = lib->family_index("Noto Color Emoji");
  ASSERT_TRUE(family);
  size_t face = lib->families()[*family].faces[0];
  uint16_t grin = *lib->face(face)->glyph_for(U'\U0001F600');
  text::fonts::Fonts emoji = text::fonts::Fonts::with_library(lib);
  // The cache and the font set are built on one library, because face is an index into that
  // library.
  Glyphs cache(lib);

  auto at48 = color_glyph(cache, emoji, face, grin, shape::GLYPH_NO_HINTING, 10.25, 60, 48, 1);
  ASSERT_TRUE(at48);
  EXPECT_EQ(at48->raster_scale, 1);
  // The position 10.25 splits into the whole pixel 10 and the sub-pixel step 1.
  EXPECT_EQ(at48->x, 10);
  EXPECT_EQ(at48->x_bin, 1);
  EXPECT_EQ(at48->rgba.size(), size_t{at48->width} * at48->height * 4);
  // The image is premultiplied, so no colour channel may exceed the alpha of its pixel.
  for (size_t i = 0; i < at48->rgba.size(); i += 4)
    ASSERT_LE(std::max({at48->rgba[i], at48->rgba[i + 1], at48->rgba[i + 2]}), at48->rgba[i + 3]);

  auto at1024 = color_glyph(cache, emoji, face, grin, shape::GLYPH_NO_HINTING, 0, 0, 1024, 1);
  ASSERT_TRUE(at1024);
  // 1024 is twice the cap, so the image is made at 512 and carries a scale of 2. Its width is 512
  // × 136 / 109, about 639, and not twice that.
  EXPECT_EQ(at1024->raster_scale, 2);
  EXPECT_NEAR(at1024->width, 512 * 136 / 109.0, 3);
  for (double bad : {0.0, std::nan(""), double{INFINITY}})
    EXPECT_FALSE(color_glyph(cache, emoji, face, grin, 0, 0, 0, bad, 1));
}

}  // namespace
}  // namespace pelm::soft
