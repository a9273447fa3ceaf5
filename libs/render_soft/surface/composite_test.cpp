/*
 * Checks the compositing routines byte for byte against formulas written out in plain integer
 * arithmetic. Small input domains are walked in full, such as each premultiplied colour and alpha
 * pair with each weight, while coverage, clip and opacity together are tried on random pixels from
 * fixed seeds. Many expectations go through nearest, which really divides, so they do not depend
 * on the shortcut arithmetic of the row loops. Other tests compare over_solid_into with over_into,
 * drive the row loops directly, and pin down regions, fast paths and bad input.
 */
#include "render_soft/surface/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/splitmix64.h"
#include "render_soft/internal/bytes.h"
#include "render_soft/internal/over_rows.h"
#include "render_soft/testing/fixtures.h"

namespace pelm::soft {
namespace {

// Exact nearest integer of n / d for n, d ≥ 0 (ties cannot happen for d = 255).
uint32_t nearest(uint64_t n, uint64_t d) {
  // Computes floor(n/d + 1/2) in integers: for 128·128 over 255 it is 33023 / 510 = 64, the true
  // quotient being about 64.25.
  return static_cast<uint32_t>((2 * n + d) / (2 * d));
}

uint8_t* px(Surface& s, int32_t x, int32_t y) {
  return s.pixmap.row(y - s.origin_y).data() + static_cast<size_t>(x - s.origin_x) * 4;
}

std::shared_ptr<const raster::Mask> uniform_mask(int32_t w, int32_t h, uint8_t v) {
  raster::Mask m = *raster::Mask::create(w, h);
  m.view().fill(v);
  return std::make_shared<const raster::Mask>(std::move(m));
}

TEST(ByteMathTest, ProductIsExactNearestForEveryPair) {
  for (uint32_t p = 0; p < 256; ++p) {
    for (uint32_t q = 0; q < 256; ++q) {
      ASSERT_EQ(internal::mul255(p, q), nearest(p * q, 255)) << p << " " << q;
      ASSERT_EQ(internal::mul255(p, q), (p * q + 127) / 255);
    }
  }
  EXPECT_EQ(internal::unit_to_factor(0.5), 128);
  EXPECT_EQ(internal::unit_to_factor(NAN), 0);
  EXPECT_EQ(internal::unit_to_factor(-3), 0);
  EXPECT_EQ(internal::unit_to_factor(INFINITY), 255);
}

// Source pixel (x, y) = (s, s, s, sa) for s ≤ sa; others transparent.
Surface premultiplied_grid() {
  // Column is colour and row is alpha, so one composite call covers all premultiplied pairs; the
  // half with s > sa stays as created and is not checked.
  Surface src = *Surface::create({0, 0, 256, 256});
  for (int32_t sa = 0; sa < 256; ++sa) {
    for (int32_t s = 0; s <= sa; ++s) {
      src.pixmap.view().set_pixel(s, sa, {uint8_t(s), uint8_t(s), uint8_t(s), uint8_t(sa)});
    }
  }
  return src;
}

TEST(OverIntoTest, ScalingEveryPremultipliedSourceByEveryWeight) {
  const Surface src = premultiplied_grid();
  for (uint32_t w = 0; w < 256; ++w) {
    Surface dst = *Surface::create({0, 0, 256, 256});
    // w / 255.0 converts back to factor w, and over a transparent target the second term is 0, so
    // the result is the scaled source alone. Rows of 256 divide evenly into registers, which
    // leaves the tails to the row loop test below.
    over_into(dst, src, dst.bounds(), nullptr, nullptr, w / 255.0);
    for (uint32_t sa = 0; sa < 256; ++sa) {
      for (uint32_t s = 0; s <= sa; ++s) {
        const uint8_t* p = px(dst, int32_t(s), int32_t(sa));
        ASSERT_EQ(p[0], sa == 0 ? 0 : nearest(s * w, 255)) << s << " " << sa << " " << w;
        ASSERT_EQ(p[3], sa == 0 ? 0 : nearest(sa * w, 255));
      }
    }
  }
}

TEST(OverIntoTest, SourceOverEveryPremultipliedPairOntoEveryTarget) {
  const Surface src = premultiplied_grid();
  for (uint32_t t = 0; t < 256; ++t) {
    Surface dst = *Surface::create({0, 0, 256, 256});
    dst.pixmap.fill({uint8_t(t), uint8_t(t), uint8_t(t), uint8_t(t)});
    over_into(dst, src, dst.bounds(), nullptr, nullptr, 1.0);
    for (uint32_t sa = 0; sa < 256; ++sa) {
      for (uint32_t s = 0; s <= sa; ++s) {
        const uint8_t* p = px(dst, int32_t(s), int32_t(sa));
        // For s = 100, sa = 200 and t = 50 this is 100 + nearest(2750, 255) = 111. A transparent
        // source expects t itself, because such pixels are skipped.
        const uint32_t want = sa == 0 ? t : std::min(255u, s + nearest(t * (255 - sa), 255));
        ASSERT_EQ(p[0], want) << s << " " << sa << " " << t;
      }
    }
  }
}

TEST(LerpIntoTest, EveryTargetSourceAndWeight) {
  Surface src = *Surface::create({0, 0, 256, 256});
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < 256; ++x) src.pixmap.view().set_pixel(x, y, {uint8_t(y), 0, 0, 255});
  }
  // Target value runs along x and source value along y, so one call per g covers all 65536 pairs.
  for (uint32_t g = 0; g < 256; ++g) {
    Surface dst = *Surface::create({0, 0, 256, 256});
    for (int32_t y = 0; y < 256; ++y) {
      for (int32_t x = 0; x < 256; ++x) dst.pixmap.view().set_pixel(x, y, {uint8_t(x), 0, 0, 0});
    }
    // The weight arrives through a coverage mask, so the masked path runs for every g.
    const Coverage cov{{0, 0, 256, 256}, uniform_mask(256, 256, uint8_t(g))};
    lerp_into(dst, src, dst.bounds(), &cov, nullptr, 1.0);
    for (uint32_t s = 0; s < 256; ++s) {
      for (uint32_t t = 0; t < 256; ++t) {
        const uint32_t want = std::min(255u, nearest(t * (255 - g), 255) + nearest(s * g, 255));
        ASSERT_EQ(px(dst, int32_t(t), int32_t(s))[0], want) << t << " " << s << " " << g;
      }
    }
  }
}

TEST(LerpIntoTest, EndsAndUnmaskedFastPaths) {
  Surface src = *Surface::create({0, 0, 4, 4});
  src.pixmap.fill({10, 20, 30, 40});
  // dst overlaps src at device 2–3 on both axes, which is its own pixels 0–1. So pixel (1, 1),
  // device (3, 3), takes the copied source bytes, while (2, 2), device (4, 4), lies outside src
  // and keeps its own.
  Surface dst = *Surface::create({2, 2, 6, 6});
  dst.pixmap.fill({200, 100, 50, 250});
  const raster::Pixmap before = dst.pixmap;
  lerp_into(dst, src, {0, 0, 10, 10}, nullptr, nullptr, 0.0);
  EXPECT_EQ(dst.pixmap, before);
  lerp_into(dst, src, {0, 0, 10, 10}, nullptr, nullptr, 1.0);
  EXPECT_EQ(dst.pixmap.pixel(1, 1), (raster::PremultipliedColor{10, 20, 30, 40}));
  EXPECT_EQ(dst.pixmap.pixel(2, 2), (raster::PremultipliedColor{200, 100, 50, 250}));
}

TEST(FillRectSolidTest, PremultiplicationOfEveryStraightPair) {
  for (uint32_t c = 0; c < 256; ++c) {
    for (uint32_t a = 0; a < 256; ++a) {
      const std::array<uint8_t, 4> b = solid_bytes({c / 255.0f, 0.0f, 1.0f, a / 255.0f});
      // Float error cannot tip the truncation: c·a / 255 is never closer than 1/510 to a half. At
      // a = 255 alpha is exactly 1, so the branch without premultiplication is covered too.
      ASSERT_EQ(b[0], nearest(c * a, 255)) << c << " " << a;
      ASSERT_EQ(b[2], a);
      ASSERT_EQ(b[3], a);
    }
  }
}

TEST(FillRectSolidTest, ShiftFormForEveryAlphaAndTarget) {
  // Alpha 255 is left out because it takes the plain copy path. For sa = 64 and t = 100 the
  // expected red is 64 + 19355 / 256 = 139.
  for (uint32_t sa = 0; sa < 255; ++sa) {
    Surface s = *Surface::create({0, 0, 256, 1});
    for (int32_t x = 0; x < 256; ++x) s.pixmap.view().set_pixel(x, 0, {uint8_t(x), 0, 0, 0});
    fill_rect_solid(s, s.bounds(), {1.0f, 0.0f, 0.0f, sa / 255.0f});
    for (uint32_t t = 0; t < 256; ++t) {
      // Integer transcription: s + floor((t·(255 − sa) + 255) / 256).
      ASSERT_EQ(px(s, int32_t(t), 0)[0], sa + (t * (255 - sa) + 255) / 256) << sa << " " << t;
      ASSERT_EQ(px(s, int32_t(t), 0)[3], sa);
    }
  }
}

TEST(FillRectSolidTest, WorkedExamplesAndBadColours) {
  Surface s = *Surface::create({0, 0, 2, 1});
  s.pixmap.view().set_pixel(1, 0, {255, 255, 255, 255});
  // The rectangle is larger than the 2 × 1 surface and is cut to it. Half red is (128, 0, 0, 128)
  // with inv = 127, and over white (255·127 + 255) >> 8 = 127 gives 128 + 127 = 255 in red.
  fill_rect_solid(s, {0, 0, 5, 5}, {1, 0, 0, 0.5f});
  EXPECT_EQ(s.pixmap.pixel(0, 0), (raster::PremultipliedColor{128, 0, 0, 128}));
  EXPECT_EQ(s.pixmap.pixel(1, 0), (raster::PremultipliedColor{255, 127, 127, 255}));
  EXPECT_EQ(solid_bytes({NAN, 2.0f, -1.0f, 0.5f}), (std::array<uint8_t, 4>{0, 255, 0, 128}));
  EXPECT_EQ(solid_bytes({INFINITY, 0, 0, 0.5f}), (std::array<uint8_t, 4>{0, 0, 0, 128}));
  // At alpha 1 the channels are not multiplied, so the final byte conversion has to handle 2.0 and
  // NaN.
  EXPECT_EQ(solid_bytes({2.0f, NAN, 0.5f, 1.0f}), (std::array<uint8_t, 4>{255, 0, 128, 255}));
  const raster::Pixmap before = s.pixmap;
  fill_rect_solid(s, {5, 5, 9, 9}, {1, 1, 1, 1});
  EXPECT_EQ(s.pixmap, before);
}

// The composed routine with coverage, clip and opacity together, against the byte formulas.
TEST(OverIntoTest, RandomPixelsWithCoverageClipAndOpacity) {
  base::SplitMix64 rng{32};
  const int32_t n = 1003;  // rows of 1003 pixels, so the row loops end in a tail
  const int rounds = 10;   // 10^7 pixels in all
  for (int round = 0; round < rounds; ++round) {
    Surface src = *Surface::create({0, 0, n, n});
    Surface dst = *Surface::create({0, 0, n, n});
    raster::Mask cov = *raster::Mask::create(n, n), clip_mask = *raster::Mask::create(n, n);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
      const uint64_t r = rng.next();
      const uint8_t sa = uint8_t(r), ta = uint8_t(r >> 8);
      uint8_t* s = src.pixmap.data().data() + i * 4;
      uint8_t* t = dst.pixmap.data().data() + i * 4;
      for (int c = 0; c < 3; ++c) {
        // The remainder by alpha + 1 keeps each colour byte at or below its alpha, as
        // premultiplied pixels require.
        s[c] = uint8_t(sa ? (r >> (16 + 8 * c)) % (sa + 1u) : 0);
        t[c] = uint8_t(ta ? (r >> (40 + 5 * c)) % (ta + 1u) : 0);
      }
      s[3] = (r >> 60) == 0 ? 255 : sa;  // some opaque sources
      t[3] = ta;
      const uint64_t q = rng.next();
      cov.data()[i] = (q & 7) == 0 ? 255 : uint8_t(q >> 8);
      // About one clip weight in eight is 0 and one in eight of the rest is 255, so the skipped
      // and identity cases occur often amid random weights.
      clip_mask.data()[i] = (q & 0x70) == 0 ? 0 : ((q & 0x700) == 0 ? 255 : uint8_t(q >> 16));
    }
    const raster::Pixmap before = dst.pixmap;
    const Coverage coverage{{0, 0, n, n}, std::make_shared<const raster::Mask>(cov)};
    const Clip clip{
        {0, 0, n, n}, {0, 0, n, n}, std::make_shared<const raster::Mask>(clip_mask), nullptr, true};
    const double opacity = round % 3 == 0 ? 1.0 : (round % 3 == 1 ? 0.5 : 0.73);
    over_into(dst, src, dst.bounds(), &coverage, &clip, opacity);
    const uint32_t factor = uint32_t(std::lround(opacity * 255));
    for (size_t i = 0; i < size_t(n) * n; ++i) {
      // The order of the two roundings matters: factor 128, coverage 128 and clip 1 give 64 and
      // then 0, while coverage times clip first would give 1 and then 1.
      const uint32_t w = nearest(nearest(factor * cov.data()[i], 255) * clip_mask.data()[i], 255);
      const uint8_t* s = src.pixmap.data().data() + i * 4;
      const uint8_t* t = before.data().data() + i * 4;
      const uint8_t* got = dst.pixmap.data().data() + i * 4;
      const uint32_t sa = nearest(s[3] * w, 255);
      for (int c = 0; c < 4; ++c) {
        const uint32_t want =
            (w == 0 || s[3] == 0)
                ? t[c]
                : std::min(255u, nearest(s[c] * w, 255) + nearest(t[c] * (255 - sa), 255));
        ASSERT_EQ(got[c], want) << "pixel " << i << " channel " << c;
      }
    }
  }
}

// A solid colour through a clip gives the bytes of `over_into` from a surface of that colour,
// including rows the clip leaves empty or only touches at one end, and a clip that is all 255.
TEST(OverSolidIntoTest, EqualsOverIntoFromASolidSurface) {
  base::SplitMix64 rng{77};
  const int32_t w = 67, h = 23;
  for (int round = 0; round < 40; ++round) {
    Surface dst = *Surface::create({-5, 3, -5 + w, 3 + h});
    for (uint8_t& b : dst.pixmap.data()) b = uint8_t(rng.next());
    for (size_t i = 0; i < dst.pixmap.data().size(); i += 4) {
      uint8_t* t = dst.pixmap.data().data() + i;
      for (int c = 0; c < 3; ++c) t[c] = uint8_t(t[3] ? t[c] % (t[3] + 1u) : 0);
    }
    const raster::IntRect region{-3, 5, -3 + 50, 5 + 15};
    raster::Mask m = *raster::Mask::create(region.width(), region.height());
    for (int32_t y = 0; y < region.height(); ++y)
      for (int32_t x = 0; x < region.width(); ++x) {
        const uint64_t q = rng.next();
        // Empty rows, rows inked at one end only, and speckled rows.
        const bool ink = y % 4 == 1 ? false : y % 4 == 2 ? x > 40 : (q & 3) != 0;
        m.data()[size_t(y) * region.width() + x] =
            round == 0 ? 255 : ink ? ((q & 0x30) ? uint8_t(q >> 8) : 255) : 0;
      }
    const Clip clip{region, region, std::make_shared<const raster::Mask>(m), nullptr, true};
    const uint8_t a = round % 5 == 0 ? 255 : uint8_t(rng.next());
    const std::array<uint8_t, 4> bytes{uint8_t(a / 3), uint8_t(a), uint8_t(a / 2), a};
    // The source covers the clip region exactly, so cutting by the source bounds removes nothing
    // from over_into's region that over_solid_into would keep.
    Surface src = *Surface::create(region);
    for (size_t i = 0; i < src.pixmap.data().size(); i += 4)
      std::memcpy(src.pixmap.data().data() + i, bytes.data(), 4);
    Surface want = dst, got = dst;
    // Clip, rect and surface meet in device x from −3 up to but not including 40, so rows are 43
    // pixels: blocks at 0 and 16, and a short one at 32. Mask rows inked beyond x = 40 therefore
    // test skipping the first two blocks and drawing the last.
    const raster::IntRect rect{-10, 0, 40, 30};
    over_into(want, src, rect, nullptr, &clip, 1.0);
    over_solid_into(got, bytes, rect, &clip);
    ASSERT_EQ(got.pixmap.data().size(), want.pixmap.data().size());
    ASSERT_TRUE(std::equal(got.pixmap.data().begin(), got.pixmap.data().end(),
                           want.pixmap.data().begin()))
        << "round " << round;
  }
}

// Each instruction set's row loop gives the bytes of the formula, for every row length up to a
// few registers (so every tail is taken), with weights and with a uniform factor.
TEST(OverIntoTest, EveryRowLoopMatchesTheFormula) {
  using Row = void (*)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, size_t);
  std::vector<std::pair<const char*, Row>> rows{{"sse2", internal::over_row_sse2}};
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  // The condition around this line repeats the one that guards over_row_avx2 in composite.cpp. The
  // two must change together, or the function may be named here without being built.
  if (__builtin_cpu_supports("avx2")) rows.emplace_back("avx2", internal::over_row_avx2);
#endif
  base::SplitMix64 rng{42};
  // At n = 39 the AVX2 row fills four registers and hands 7 pixels to the SSE2 row, which takes 4
  // and leaves 3 to the scalar loop.
  for (size_t n = 0; n < 40; ++n) {
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> src(n * 4), dst(n * 4), w(n);
      for (size_t i = 0; i < n; ++i) {
        const auto s = testing::random_premultiplied(rng), t = testing::random_premultiplied(rng);
        std::copy(s.begin(), s.end(), src.begin() + i * 4);
        std::copy(t.begin(), t.end(), dst.begin() + i * 4);
        const uint64_t r = rng.next();
        w[i] = r % 5 == 0 ? 0 : (r % 5 == 1 ? 255 : uint8_t(r >> 8));
      }
      const uint32_t factor = uint32_t(rng.next() % 256);
      for (const auto& [name, row] : rows) {
        for (bool weighted : {false, true}) {
          std::vector<uint8_t> got = dst;
          // factor is passed even with weights, and the expectation then uses w[i] alone, so a row
          // that applied both would fail.
          row(got.data(), src.data(), weighted ? w.data() : nullptr, factor, n);
          for (size_t i = 0; i < n; ++i) {
            const uint32_t wt = weighted ? w[i] : factor;
            const uint32_t sa = nearest(src[i * 4 + 3] * wt, 255);
            for (size_t c = 0; c < 4; ++c) {
              const uint32_t t = dst[i * 4 + c];
              const uint32_t want = wt == 0 || src[i * 4 + 3] == 0
                                        ? t
                                        : std::min(255u, nearest(src[i * 4 + c] * wt, 255) +
                                                             nearest(t * (255 - sa), 255));
              ASSERT_EQ(got[i * 4 + c], want) << name << " n=" << n << " pixel " << i;
            }
          }
        }
      }
    }
  }
}

TEST(OverIntoTest, RegionAndOpacityRules) {
  Surface src = *Surface::create({0, 0, 4, 4});
  src.pixmap.fill({255, 0, 0, 255});
  // The first call's rectangle spans x 0–2 and dst spans 2–7, so they share one column, device x =
  // 2, which is dst's pixel 0.
  Surface dst = *Surface::create({2, 0, 8, 4});
  // Opacity 0.5 is factor 128 (127.5 rounds up).
  over_into(dst, src, {0, 0, 3, 4}, nullptr, nullptr, 0.5);
  EXPECT_EQ(dst.pixmap.pixel(0, 0), (raster::PremultipliedColor{128, 0, 0, 128}));
  EXPECT_EQ(dst.pixmap.pixel(1, 0), (raster::PremultipliedColor{}));  // outside rect
  // Each call from here on has zero opacity, an empty region or a mask that does not fit, so one
  // comparison at the end covers them together.
  const raster::Pixmap before = dst.pixmap;
  over_into(dst, src, dst.bounds(), nullptr, nullptr, NAN);
  over_into(dst, src, {10, 10, 20, 20}, nullptr, nullptr, 1.0);
  const Clip empty_clip{{100, 100, 101, 101}, {0, 0, 200, 200}, nullptr, nullptr, true};
  over_into(dst, src, dst.bounds(), nullptr, &empty_clip, 1.0);
  // Masks of the wrong size (a record put together by hand) are refused, never read past.
  const Coverage short_cov{{0, 0, 8, 4}, uniform_mask(3, 4, 255)};
  over_into(dst, src, dst.bounds(), &short_cov, nullptr, 1.0);
  lerp_into(dst, src, dst.bounds(), &short_cov, nullptr, 1.0);
  const Clip short_clip{{0, 0, 8, 4}, {0, 0, 8, 4}, uniform_mask(8, 2, 255), nullptr, true};
  over_into(dst, src, dst.bounds(), nullptr, &short_clip, 1.0);
  // The mask matches its 4 × 4 region, but the clip's rectangle reaches past that region to x = 8,
  // where there are no mask bytes. The whole clip is refused, even though the pixels src can reach
  // lie inside the region.
  const Clip outside_region{{0, 0, 8, 4}, {0, 0, 4, 4}, uniform_mask(4, 4, 255), nullptr, true};
  over_into(dst, src, dst.bounds(), nullptr, &outside_region, 1.0);
  EXPECT_EQ(dst.pixmap, before);
}

}  // namespace
}  // namespace pelm::soft
