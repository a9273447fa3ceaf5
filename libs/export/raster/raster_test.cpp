/*
 * Tests the raster export from size planning through resampling and flattening to encoded files.
 * The pixel helpers are checked against formulas worked out again in the test, while the render
 * tests draw a small page with the CPU renderer, apart from the calls that turn soft off to reach
 * the engine road. Error and warning texts are compared whole, so rewording a message in the
 * exporter means changing it here too.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>

#include "base/splitmix64.h"
#include "export/internal/test_page.h"
#include "export/raster/background.h"
#include "export/raster/fit.h"
#include "export/raster/render.h"
#include "raster/pixmap.h"

namespace pelm::exporter {
namespace {

using doc::Id;
using testing::page_of;

// A plain scale rounds sizes up (101 × 0.5 = 50.5 gives 51), while a side derived from the other
// one rounds to the nearest. Contain centres the smaller picture with a positive offset, (200 -
// 100) / 2 = 50, and Cover centres the larger one with a negative offset, (100 - 200) / 2 = -50.
// Even the smallest positive scale gives 1 × 1.
TEST(SizeTest, SizesFitsAndLimits) {
  using Box = OutputSize::Box;
  struct Row {
    double w, h;
    OutputSize size;
    uint32_t W, H;
    double s;
    int64_t ox, oy;
  } rows[] = {
      {101, 51, OutputSize::Scale{0.5}, 51, 26, 0.5, 0, 0},
      {100, 33, Box{200, std::nullopt, Fit::Contain}, 200, 66, 2, 0, 0},
      {33, 100, Box{std::nullopt, 200, Fit::Contain}, 66, 200, 2, 0, 0},
      {100, 100, Box{200, 100, Fit::Contain}, 200, 100, 1, 50, 0},
      {100, 100, Box{200, 100, Fit::Cover}, 200, 100, 2, 0, -50},
      {100, 100, Box{30, 10, Fit::Stretch}, 30, 10, 0.3, 0, 0},
      {100, 100, OutputSize::Scale{std::numeric_limits<double>::denorm_min()}, 1, 1,
       std::numeric_limits<double>::denorm_min(), 0, 0},
  };
  for (const Row& r : rows) {
    auto p = plan_size(r.w, r.h, r.size);
    ASSERT_TRUE(p) << message(p.error());
    EXPECT_EQ(p->width, r.W);
    EXPECT_EQ(p->height, r.H);
    EXPECT_EQ(p->scale, r.s);
    EXPECT_EQ(p->ox, r.ox);
    EXPECT_EQ(p->oy, r.oy);
    EXPECT_FALSE(p->capped_at);
  }
  // The stretch cap: scale 200 would render 20000 × 20000.
  auto cap = plan_size(100, 100, Box{20000, 10, Fit::Stretch});
  ASSERT_TRUE(cap);
  // The box holds 200000 px, so the cap is its floor of 16777216. The scale shrinks by
  // sqrt(16777216 / 400000000) = 0.2048, from 200 to 40.96.
  EXPECT_EQ(*cap->capped_at, 16777216);
  EXPECT_EQ(std::round(cap->scale * 1000) / 1000, 40.96);
  // Meeting the cap exactly shows that neither side was rounded up to 4097, which would have
  // started the 0.999 steps.
  EXPECT_EQ(cap->render_w * cap->render_h, 4096.0 * 4096.0);
  // A target so large that the capped scale underflows still ends.
  auto tiny = plan_size(1e300, 1e300, Box{2, 2, Fit::Stretch});
  ASSERT_TRUE(tiny);
  EXPECT_LE(tiny->render_w * tiny->render_h, 16777216.0);

  const double inf = std::numeric_limits<double>::infinity();
  // A null text marks a size that must be accepted: 16384 × 16384 lies exactly on the limit, and
  // one more row is refused. In the last row the output fits, but Cover scales the 1 × 100 target
  // by 16384, which makes the render 1638400 px tall.
  struct Bad {
    double w, h;
    OutputSize size;
    const char* text;
  } bad[] = {
      {1000, 1000, OutputSize::Scale{20},
       "invalid export: 20000x20000 px exceeds the 16384x16384 export limit"},
      {10, 10, OutputSize::Scale{std::nan("")},
       "invalid export: scale must be a positive number, got NaN"},
      {10, 10, OutputSize::Scale{inf}, "invalid export: scale must be a positive number, got inf"},
      {10, 10, OutputSize::Scale{-inf},
       "invalid export: scale must be a positive number, got -inf"},
      {10, 10, OutputSize::Scale{0.0}, "invalid export: scale must be a positive number, got 0"},
      {10, 10, OutputSize::Scale{-0.0}, "invalid export: scale must be a positive number, got -0"},
      {10, 10, Box{0, std::nullopt, Fit::Contain},
       "invalid export: width and height must be at least 1"},
      {10, 10, Box{5, 0, Fit::Contain}, "invalid export: width and height must be at least 1"},
      {10, 10, Box{std::nullopt, std::nullopt, Fit::Contain},
       "invalid export: a width or a height is needed"},
      {1e12, 1, OutputSize::Scale{1e3},
       "invalid export: output size 1000000000000000 px is out of range"},
      {1, 1e6, Box{4000000000u, std::nullopt, Fit::Contain},
       "invalid export: output size 4000000000000000 px is out of range"},
      {1, 1, Box{16384, 16384, Fit::Cover}, nullptr},
      {1, 1, Box{16384, 16385, Fit::Cover},
       "invalid export: 16384x16385 px exceeds the 16384x16384 export limit"},
      {1, 100, Box{16384, 16384, Fit::Cover},
       "invalid export: rendering 16384x1638400 px exceeds the export limit"},
  };
  for (const Bad& b : bad) {
    auto p = plan_size(b.w, b.h, b.size);
    if (!b.text) {
      EXPECT_TRUE(p);
      continue;
    }
    // The expected text is printed on failure, to tell which row was wrongly accepted.
    ASSERT_FALSE(p) << b.text;
    EXPECT_EQ(message(p.error()), b.text);
  }
}

// Going from 7 cells to 3 has ratio 2.333, so the first destination cell covers source cells 0 and
// 1 whole and a third of cell 2, with weights 3/7, 3/7 and 1/7.
TEST(FitTest, SpansEqualABruteForceAreaAverage) {
  // The pairs shrink, enlarge and keep the size.
  for (auto [n, m] : {std::pair{7u, 3u}, {3u, 7u}, {100u, 33u}, {5u, 5u}, {4096u, 1000u}}) {
    const double ratio = double(n) / m;
    const auto s = spans(ratio, n, m);
    ASSERT_EQ(s.size(), m);
    for (uint32_t e = 0; e < m; ++e) {
      // Brute force: the overlap of [e·ratio, (e+1)·ratio) with each source cell, normalised.
      std::vector<double> want(n, 0);
      double sum = 0;
      for (uint32_t j = 0; j < n; ++j) {
        want[j] =
            std::max(0.0, std::min((e + 1) * ratio, j + 1.0) - std::max(e * ratio, double(j)));
        sum += want[j];
      }
      // Spread over all n cells, so that a source index missing from the spans shows up as 0
      // against its expected weight.
      std::vector<double> got(n, 0);
      for (auto [j, w] : s[e]) got[j] = w;
      for (uint32_t j = 0; j < n; ++j) EXPECT_NEAR(got[j], want[j] / sum, 1e-12);
    }
  }
}

TEST(FitTest, FlattenAndResampleFollowTheirFormulas) {
  // A fixed seed keeps the pixels the same on each run, so a failure can be repeated.
  base::SplitMix64 rng(9);
  std::vector<uint8_t> px(4000);
  for (auto& b : px) b = static_cast<uint8_t>(rng.next());
  for (doc::Color bg :
       {doc::Color{10, 200, 30, 255}, doc::Color{255, 0, 0, 128}, doc::Color{1, 2, 3, 0}}) {
    // Flattening works in place; the untouched px feeds the formula below.
    auto out = px;
    flatten(out, bg);
    for (size_t i = 0; i < px.size(); i += 4) {
      const double pa = px[i + 3] / 255.0, ba = bg.a / 255.0, o = pa + ba * (1 - pa);
      // Reached when both the pixel and the background have alpha 0. The formula would divide by
      // zero there, so just the alpha is compared.
      if (o <= 0) {
        EXPECT_EQ(out[i + 3], 0);
        continue;
      }
      const double bc[3] = {double(bg.r), double(bg.g), double(bg.b)};
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out[i + c],
                  std::clamp(std::round((ba * bc[c] * (1 - pa) + pa * px[i + c]) / o), 0.0, 255.0));
      EXPECT_EQ(out[i + 3], std::round(o * 255));
    }
  }
  // Halving 2 × 2 of (red opaque, clear) averages in premultiplied space: red at half alpha.
  const std::vector<uint8_t> quad{255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0};
  // Alpha averages to 127.5 and rounds to 128. The green of the clear pixels has weight 0, so it
  // does not bleed into the result as it would in a straight average.
  EXPECT_EQ(resample(quad, 2, 2, 1, 1), (std::vector<uint8_t>{255, 0, 0, 128}));
}

// The loop stops at c = a because a premultiplied channel cannot exceed its alpha.
TEST(FitTest, DemultiplyInvertsPremultiplying) {
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c <= a; ++c) {
      uint8_t p[4] = {uint8_t(c), uint8_t(c), uint8_t(c), uint8_t(a)};
      demultiply(p);
      // Adding a / 2 before the division rounds to the nearest: c = 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128. Alpha 0 gives 0.
      const uint32_t want = a ? std::min<uint32_t>(255, (c * 255u + a / 2) / a) : 0;
      ASSERT_EQ(p[0], want);
      // Premultiplying again must restore the exact byte, so the trip to straight alpha loses
      // nothing.
      const auto back = raster::PremultipliedColor::from_rgba(p[0], p[1], p[2], p[3]);
      ASSERT_EQ(back.r, c) << "c=" << c << " a=" << a;
    }
}

TEST(FitTest, OnePassEqualsDemultiplyThenFlatten) {
  // Every (alpha, byte) pair, premultiplied or not, in every channel position.
  std::vector<uint8_t> px;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      // The remainder is at most a, so green stays a valid premultiplied value, while red and blue
      // also take bytes above their alpha.
      const uint8_t rest = static_cast<uint8_t>(c * 37 % (a + 1));
      px.insert(px.end(), {uint8_t(c), rest, uint8_t(255 - c), uint8_t(a)});
    }
  // The empty entry takes the road that only demultiplies. The colour with alpha 0 is the one
  // under which fully clear pixels stay clear, so it exercises that branch of the lookup.
  const std::optional<doc::Color> backgrounds[] = {
      std::nullopt, doc::Color{255, 255, 255, 255}, doc::Color{10, 200, 30, 255},
      doc::Color{255, 0, 0, 128}, doc::Color{1, 2, 3, 0}};
  for (const auto& bg : backgrounds) {
    auto want = px, got = px;
    demultiply(want);
    if (bg) flatten(want, *bg);
    demultiply_flatten(got, bg);
    // In the failure text -1 stands for no background.
    ASSERT_EQ(got, want) << (bg ? int(bg->a) : -1);
  }
}

TEST(BackgroundTest, Parse) {
  using B = std::optional<Background>;
  const B clear = Background{Background::Transparent{}};
  // The refused texts fail at different steps: "#FF00000" has eight characters, and "#GG0000" has
  // the right length but digits that are not hex. Six digits without an alpha pair mean alpha 255.
  struct Row {
    const char* text;
    B want;
  } rows[] = {
      {" Transparent ", clear},
      {"NONE", clear},
      {"clear", clear},
      {"#FF000080", Background{doc::Color{255, 0, 0, 128}}},
      {"#00ff00", Background{doc::Color{0, 255, 0, 255}}},
      {"ff0000", std::nullopt},
      {"#FFF", std::nullopt},
      {"", std::nullopt},
      {"#GG0000", std::nullopt},
      {"#FF00000", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(Background::parse(r.text), r.want) << r.text;
}

// One opaque red 100 × 100 rectangle at the origin, whose id a1 the tests below use as their
// element target.
Source red_page() {
  return Source::create(page_of("00000000000000a1 r p(0,0) s(100,100) f[(#FF0000)]\n"),
                        std::nullopt);
}

// Options for the CPU renderer, so the tests need no GPU.
RasterOptions soft(OutputSize size) {
  RasterOptions o;
  o.size = size;
  o.soft = true;
  return o;
}

TEST(RasterTest, ContainPlacesAndBackgroundFlattens) {
  Source s = red_page();
  auto img = render_rgba(s, ExportTarget::Element{Id{0xa1}},
                         soft(OutputSize::Box{200, 100, Fit::Contain}));
  ASSERT_TRUE(img) << message(img.error());
  EXPECT_EQ(img->width, 200u);
  // Copies the four bytes of one pixel; the row length of 200 is the image width checked above.
  auto at = [&](uint32_t x, uint32_t y) {
    return std::vector<uint8_t>(&img->data[(y * 200 + x) * 4], &img->data[(y * 200 + x) * 4 + 4]);
  };
  // The picture is drawn at scale 1 and offset 50, so it fills columns 50 to 149. The probes sit
  // on both sides of its left edge and just past its right one.
  EXPECT_EQ(at(49, 50), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(at(50, 50), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(at(150, 50), (std::vector<uint8_t>{0, 0, 0, 0}));
  RasterOptions o = soft(OutputSize::Box{200, 100, Fit::Contain});
  o.background = doc::Color{0, 0, 255, 255};
  auto flat = render_rgba(s, ExportTarget::Element{Id{0xa1}}, o);
  // The first pixel lies in the empty left margin, so it must take the background colour
  // unchanged.
  EXPECT_EQ(std::vector<uint8_t>(flat->data.begin(), flat->data.begin() + 4),
            (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(RasterTest, StretchIsCappedWithItsWarning) {
  Source s = red_page();
  auto img = render_png(s, ExportTarget::Element{Id{0xa1}},
                        soft(OutputSize::Box{20000, 10, Fit::Stretch}));
  ASSERT_TRUE(img) << message(img.error());
  // The cap applies to the intermediate render; the output still has the size that was asked for.
  EXPECT_EQ(img->width, 20000u);
  EXPECT_EQ(img->height, 10u);
  EXPECT_EQ(img->warnings,
            std::vector<std::string>{"stretch: the intermediate render is capped at 16777216 px: "
                                     "rendered at 40.96x and resampled up along the longer axis"});
}

TEST(RasterTest, FileEntriesAndTheirWarnings) {
  Source s = red_page();
  // A world rectangle larger than the rectangle leaves clear pixels for the JPEG to whiten.
  const ExportTarget world = ExportTarget::World{-10, 0, 120, 100};
  auto jpeg = render_jpeg(s, world, soft(OutputSize::Scale{1}));
  ASSERT_TRUE(jpeg) << message(jpeg.error());
  // No background was given, so the margins on both sides of the rectangle reach the JPEG step
  // clear.
  EXPECT_EQ(jpeg->warnings, std::vector<std::string>{JPEG_CLEAR_WARNING});
  RasterOptions half = soft(OutputSize::Scale{1});
  // Half-transparent black leaves the margins at alpha 128, so white still has to go under them,
  // but with the other warning.
  half.background = doc::Color{0, 0, 0, 128};
  EXPECT_EQ(render_jpeg(s, world, half)->warnings,
            std::vector<std::string>{JPEG_TRANSLUCENT_WARNING});
  RasterOptions lossy = soft(OutputSize::Scale{1});
  // Turning lossless off changes nothing in the written pixels; it adds a warning.
  lossy.lossless = false;
  auto webp = render_webp(s, world, lossy);
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->warnings, std::vector<std::string>{WEBP_LOSSY_WARNING});
  auto png = render_png(s, ExportTarget::Element{Id{0xa1}}, soft(OutputSize::Scale{0.5}));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 50u);
  // Bytes 1 to 3 of the PNG signature spell the format's name.
  EXPECT_EQ(std::vector<uint8_t>(png->bytes.begin() + 1, png->bytes.begin() + 4),
            (std::vector<uint8_t>{'P', 'N', 'G'}));

  // The engine road of this build fails as on a machine without a GPU.
  RasterOptions gpu = soft(OutputSize::Scale{1});
  gpu.soft = false;
  EXPECT_EQ(message(render_png(s, world, gpu).error()),
            "render failed: gpu unavailable: no GPU engine in this build");
  // Bad targets and the CPU renderer's own limit, checked before anything is allocated.
  EXPECT_EQ(message(render_png(s, ExportTarget::World{0, 0, 0, 10}, gpu).error()),
            "invalid export: world rectangle 0,0 0x10 is empty");
  // Cover takes the larger scale, 16384 / 50 = 327.68, which makes the render 32768 px wide: 2^29
  // pixels against a limit of 2^28, although the output box itself fits.
  auto over = render_png(s, ExportTarget::World{0, 0, 100, 50},
                         soft(OutputSize::Box{16384, 16384, Fit::Cover}));
  ASSERT_FALSE(over);
  EXPECT_EQ(message(over.error()), "invalid export: rendering 32768x16384 px exceeds the export limit");
  // The same for an element: the size the renderer would draw is checked, not the output box.
  Source wide = Source::create(page_of("00000000000000a1 r p(0,0) s(100,50) f[(#FF0000)]\n"), std::nullopt);
  auto cover = render_png(wide, ExportTarget::Element{Id{0xa1}}, soft(OutputSize::Box{16384, 16384, Fit::Cover}));
  ASSERT_FALSE(cover);
  EXPECT_EQ(message(cover.error()), "invalid export: rendering 32768x16384 px exceeds the export limit");
  // One column too many in the output box itself, so the plan is refused before the render size is
  // looked at.
  auto too_big = render_png(s, ExportTarget::Element{Id{0xa1}},
                            soft(OutputSize::Box{16385, 16384, Fit::Cover}));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(message(too_big.error()),
            "invalid export: 16385x16384 px exceeds the 16384x16384 export limit");
}

}  // namespace
}  // namespace pelm::exporter
