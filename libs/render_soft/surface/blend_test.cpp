/*
 * Checks the blend modes and luminance masks in several independent ways. The row loops are
 * compared with scalar oracles in f32, which must match exactly, and in f64, which may differ by
 * one step. The AVX2 and baseline builds and the float and byte sources must all give the same
 * bytes. Hand-computed cases cover the edges of the formulas, and Cairo serves as an outside
 * reference for the separable modes. Random inputs come from fixed seeds, so a failure repeats on
 * the next run.
 */
#include "render_soft/surface/blend.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "base/splitmix64.h"
#include "render_soft/internal/blend_rows.h"
#include "render_soft/testing/fixtures.h"
#include "render_soft/testing/oracle.h"

namespace pelm::soft {
namespace {

using Bytes = std::array<uint8_t, 4>;

using testing::random_premultiplied;

// Sends a single pixel through `blend_row`, scaling the source bytes to floats with the opacity
// applied, as the row function expects. The destination is copied because blending happens in
// place.
Bytes run_row(BlendMode mode, const Bytes& src, const Bytes& dst, float opacity = 1.0f,
              const uint8_t* cov = nullptr) {
  float s[4];
  for (int c = 0; c < 4; ++c) s[c] = float(src[c]) / 255.0f * opacity;
  Bytes d = dst;
  blend_row(mode, s, d.data(), cov, 1);
  return d;
}

// Half the hardware threads but at least two, which also covers a reported count of 0.
unsigned test_threads() {
  return std::max(2u, std::thread::hardware_concurrency() / 2);
}

// The separable modes against the scalar oracle over every (s, d) of a stride of source
// alphas; `make bench` runs the same check over every alpha.
TEST(BlendTest, SeparableModesOnAStrideOfTheExhaustiveTable) {
  for (int m = 0; m < 12; ++m) {
    // The offset differs for each mode, so the modes sample different source alphas: mode 1 starts
    // at 37, mode 4 at 148 % 128 = 20.
    const testing::ExhaustiveResult r =
        testing::check_separable(BlendMode(m), 128, uint32_t(m * 37) % 128, test_threads());
    EXPECT_EQ(r.mismatches, 0u) << blend_mode_keyword(BlendMode(m)) << ": " << r.first;
    EXPECT_LE(r.worst_wide, 1) << blend_mode_keyword(BlendMode(m));
    // Guards against a check that passes because it compared almost nothing.
    EXPECT_GT(r.cases, 1000000u);
  }
}

// Random pairs of every mode through the row loop (coverage and opacity included) against the
// scalar f32 oracle (equal) and the f64 one (within one step).
TEST(BlendTest, RandomPairsAgainstTheScalarAndWideOracles) {
  base::SplitMix64 rng{18113};
  const size_t n = 4096;
  const int rounds = 80;  // 327,680 pixels per mode; non-separable modes run 4× as many
  for (int m = 0; m < BLEND_MODE_COUNT; ++m) {
    const BlendMode mode = BlendMode(m);
    int worst = 0;
    for (int round = 0; round < (is_separable(mode) ? rounds : 4 * rounds); ++round) {
      std::vector<Bytes> src(n), dst(n);
      std::vector<uint8_t> cov(n);
      std::vector<float> s(n * 4);
      // Odd rounds use full opacity and even ones a random value from 0 to 1. Every third round
      // passes no coverage, so six rounds in a row meet every combination of the two choices.
      const float opacity = round % 2 ? 1.0f : float(rng.next() % 1000) / 999.0f;
      for (size_t i = 0; i < n; ++i) {
        src[i] = random_premultiplied(rng);
        dst[i] = random_premultiplied(rng);
        const uint64_t q = rng.next();
        // About a quarter of the pixels get full coverage. The rest take their byte from higher
        // bits than the ones that made this choice.
        cov[i] = q % 4 == 0 ? 255 : uint8_t(q >> 8);
        for (int c = 0; c < 4; ++c) s[i * 4 + c] = float(src[i][c]) / 255.0f * opacity;
      }
      std::vector<uint8_t> out(n * 4);
      for (size_t i = 0; i < n; ++i) std::copy(dst[i].begin(), dst[i].end(), out.begin() + i * 4);
      // Copied before the first blend, which overwrites `out`; both builds must start from the
      // same backdrop.
      std::vector<uint8_t> base = out;
      blend_row(mode, s.data(), out.data(), round % 3 ? cov.data() : nullptr, n);
      // The baseline build, which other processors run, gives the same bytes.
      internal::blend_row_baseline(mode, s.data(), base.data(), round % 3 ? cov.data() : nullptr,
                                   n);
      ASSERT_EQ(out, base) << blend_mode_keyword(mode);
      // Sources given as bytes with an opacity give the same bytes again, in both builds.
      std::vector<uint8_t> src_bytes(n * 4);
      for (size_t i = 0; i < n; ++i)
        std::copy(src[i].begin(), src[i].end(), src_bytes.begin() + i * 4);
      for (bool baseline : {false, true}) {
        // Rebuilt for each build, since the previous call has blended into its own copy.
        std::vector<uint8_t> from_bytes(n * 4);
        for (size_t i = 0; i < n; ++i) {
          std::copy(dst[i].begin(), dst[i].end(), from_bytes.begin() + i * 4);
        }
        (baseline ? internal::blend_row_bytes_baseline : blend_row_bytes)(
            mode, src_bytes.data(), opacity, from_bytes.data(), round % 3 ? cov.data() : nullptr,
            n);
        ASSERT_EQ(out, from_bytes) << blend_mode_keyword(mode) << (baseline ? " baseline" : "");
      }
      for (size_t i = 0; i < n; ++i) {
        // Null coverage must act like a coverage byte of 255, so the oracle is given that.
        const uint8_t k = round % 3 ? cov[i] : 255;
        const Bytes want = testing::blended_pixel(m, src[i], dst[i], opacity, k);
        // The last argument selects the f64 oracle.
        const Bytes wide = testing::blended_pixel(m, src[i], dst[i], opacity, k, true);
        for (int c = 0; c < 4; ++c) {
          ASSERT_EQ(out[i * 4 + c], want[c]) << blend_mode_keyword(mode) << " pixel " << i;
          worst = std::max(worst, std::abs(int(out[i * 4 + c]) - int(wide[c])));
        }
      }
    }
    EXPECT_LE(worst, 1) << blend_mode_keyword(mode);
  }
}

// Covers identical colours, zero channels, greys, fully transparent pixels and zero coverage,
// where a formula could divide by zero or collapse to a simple known value.
TEST(BlendTest, EdgeCases) {
  const Bytes white{255, 255, 255, 255}, colour{40, 120, 200, 255}, black{0, 0, 0, 255};
  EXPECT_EQ(run_row(BlendMode::Multiply, white, colour), colour);
  // Identical opaque colours: difference gives black; exclusion gives 2x − 2x², black only
  // for channels at 0 or 1.
  EXPECT_EQ(run_row(BlendMode::Difference, colour, colour), black);
  // For the channel 40: 2 · 40 − 2 · 40² / 255 = 80 − 12.5 = 67.5, just under the half, so it is
  // stored as 67. In the same way 120 gives 127 and 200 gives 86.
  EXPECT_EQ(run_row(BlendMode::Exclusion, colour, colour), (Bytes{67, 127, 86, 255}));
  EXPECT_EQ(run_row(BlendMode::Exclusion, white, white), black);
  // Colour dodge with d = 0 returns s·(1 − da); colour burn with s = 0 returns d·(1 − sa).
  const Rgba s{0.25f, 0.1f, 0.0f, 0.5f}, d{0.0f, 0.2f, 0.3f, 0.4f};
  // Compared exactly, not within a tolerance: the expected value is written with the same f32
  // operations.
  EXPECT_EQ(blend(BlendMode::ColorDodge, s, d).r, 0.25f * (1.0f - 0.4f));
  EXPECT_EQ(blend(BlendMode::ColorBurn, s, d).b, 0.3f * (1.0f - 0.5f));
  // Grey sources and backdrops take set_sat's zero case: finite results, no division by zero.
  const Rgba grey{0.3f, 0.3f, 0.3f, 0.6f}, tint{0.1f, 0.5f, 0.2f, 0.9f};
  for (BlendMode m :
       {BlendMode::Hue, BlendMode::Saturation, BlendMode::Color, BlendMode::Luminosity}) {
    for (const auto& [a, b] : {std::pair{grey, tint}, std::pair{tint, grey}, std::pair{grey, grey},
                               std::pair{Rgba{}, Rgba{}}}) {
      const Rgba r = blend(m, a, b);
      EXPECT_TRUE(std::isfinite(r.r) && std::isfinite(r.g) && std::isfinite(r.b))
          << blend_mode_keyword(m);
    }
  }
  // Hue of a grey source keeps the backdrop's luminosity as grey.
  const Rgba h = blend(BlendMode::Hue, Rgba{0.5f, 0.5f, 0.5f, 1.0f}, Rgba{1.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_FLOAT_EQ(h.r, h.g);
  // Pure red has a luminosity of 0.30 in this blend mode, not the 0.2126 that `luminance_byte`
  // uses.
  EXPECT_NEAR(h.r, 0.30f, 1e-6f);
  // Zero coverage leaves the backdrop, whatever the mode.
  const uint8_t zero = 0;
  for (int m = 0; m < BLEND_MODE_COUNT; ++m) {
    // The mix d + (r − d) · 0 is exactly d, and each byte survives the trip through floats.
    EXPECT_EQ(run_row(BlendMode(m), colour, Bytes{9, 80, 100, 200}, 1.0f, &zero),
              (Bytes{9, 80, 100, 200}));
  }
}

// Indices past the last mode must clamp to luminosity instead of reaching outside the tables.
TEST(BlendTest, ModeIndicesAndKeywords) {
  EXPECT_EQ(blend_mode_from_index(2), BlendMode::Screen);
  EXPECT_EQ(blend_mode_from_index(15), BlendMode::Luminosity);
  EXPECT_EQ(blend_mode_from_index(99), BlendMode::Luminosity);
  EXPECT_EQ(blend_mode_keyword(BlendMode::ColorDodge), "color-dodge");
  EXPECT_EQ(blend_mode_keyword(BlendMode::Normal), "normal");
}

TEST(LuminanceMaskTest, RoundsLumaUpToTheNextStep) {
  struct Case {
    uint8_t r, g, b, want;
  };
  // Green gives 182.4 and becomes 183, blue 18.4 becomes 19, and {100, 50, 25} gives 58.8 and
  // becomes 59. The grey of 128 must stay 128, which checks the small amount subtracted before
  // rounding up.
  const Case cases[] = {
      {255, 255, 255, 255}, {0, 0, 0, 0},    {128, 128, 128, 128}, {255, 0, 0, 55},
      {0, 255, 0, 183},     {0, 0, 255, 19}, {100, 50, 25, 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(luminance_byte(c.r, c.g, c.b), c.want)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  raster::Pixmap pm = *raster::Pixmap::create(2, 1);
  pm.view().set_pixel(0, 0, {0, 255, 0, 255});
  // Alpha and colour differ here on purpose: the alpha mask must read 77, and the luminance mask
  // 10, not scaled by alpha again.
  pm.view().set_pixel(1, 0, {10, 10, 10, 77});
  EXPECT_EQ(alpha_mask(pm)->at(1, 0), 77);
  EXPECT_EQ(luminance_mask(pm)->at(0, 0), 183);
  EXPECT_EQ(luminance_mask(pm)->at(1, 0), 10);
}

// Cairo's operator of the same name on the same pixels, within 2/255 (it rounds inside some
// of its formulas). The non-separable modes differ in how colours are clipped, so they are
// checked against the formulas only.
TEST(BlendTest, SeparableModesAgreeWithCairo) {
  // In the order of BlendMode, since the loop index picks both the operator and our mode; OVER is
  // the normal mode.
  const cairo_operator_t ops[12] = {
      CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,   CAIRO_OPERATOR_SCREEN,
      CAIRO_OPERATOR_OVERLAY,     CAIRO_OPERATOR_DARKEN,     CAIRO_OPERATOR_LIGHTEN,
      CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN, CAIRO_OPERATOR_HARD_LIGHT,
      CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_EXCLUSION};
  const int side = 1000;  // 10^6 pairs
  base::SplitMix64 rng{20142};
  std::vector<Bytes> src(side * side), dst(side * side);
  for (size_t i = 0; i < src.size(); ++i) {
    src[i] = random_premultiplied(rng);
    dst[i] = random_premultiplied(rng);
  }
  // Packs the pixels into a new surface that the caller must destroy. ARGB32 is premultiplied like
  // our pixels, so the channels only change places, into native-endian words with alpha on top.
  auto to_cairo = [&](const std::vector<Bytes>& px) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < side; ++y) {
      // The stride is in bytes, so it is added before the cast to 32-bit words.
      auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
      for (int x = 0; x < side; ++x) {
        const Bytes& p = px[size_t(y) * side + x];
        row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
    // Cairo has to be told that its pixels were written directly.
    cairo_surface_mark_dirty(s);
    return s;
  };
  cairo_surface_t* csrc = to_cairo(src);
  for (int m = 0; m < 12; ++m) {
    // Painting changes the destination, so each mode gets a fresh one; the source surface is
    // shared.
    cairo_surface_t* cdst = to_cairo(dst);
    cairo_t* cr = cairo_create(cdst);
    cairo_set_operator(cr, ops[m]);
    cairo_set_source_surface(cr, csrc, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishes pending drawing before the pixels are read directly.
    cairo_surface_flush(cdst);
    std::vector<float> s(src.size() * 4);
    std::vector<uint8_t> ours(dst.size() * 4);
    for (size_t i = 0; i < src.size(); ++i) {
      for (int c = 0; c < 4; ++c) {
        s[i * 4 + c] = float(src[i][c]) / 255.0f;
        ours[i * 4 + c] = dst[i][c];
      }
    }
    blend_row(BlendMode(m), s.data(), ours.data(), nullptr, src.size());
    const unsigned char* data = cairo_image_surface_get_data(cdst);
    const int stride = cairo_image_surface_get_stride(cdst);
    int worst = 0;
    size_t worst_at = 0;
    for (int y = 0; y < side; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = 0; x < side; ++x) {
        const uint32_t p = row[x];
        // Unpacked to r, g, b, a, the channel order of our bytes.
        const int theirs[4] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), int(p >> 24)};
        const size_t i = size_t(y) * side + x;
        for (int c = 0; c < 4; ++c) {
          const int diff = std::abs(theirs[c] - int(ours[i * 4 + c]));
          // Strictly greater, so the first pixel with the largest difference is kept; with no
          // difference at all, pixel 0 is printed.
          if (diff > worst) {
            worst = diff;
            worst_at = i;
          }
        }
      }
    }
    std::printf("cairo %-11s worst difference %d/255 (src %d,%d,%d,%d over dst %d,%d,%d,%d)\n",
                std::string(blend_mode_keyword(BlendMode(m))).c_str(), worst, src[worst_at][0],
                src[worst_at][1], src[worst_at][2], src[worst_at][3], dst[worst_at][0],
                dst[worst_at][1], dst[worst_at][2], dst[worst_at][3]);
    EXPECT_LE(worst, 2) << blend_mode_keyword(BlendMode(m));
    cairo_surface_destroy(cdst);
  }
  cairo_surface_destroy(csrc);
}

}  // namespace
}  // namespace pelm::soft
