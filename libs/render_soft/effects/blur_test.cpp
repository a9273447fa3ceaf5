/*
 * Checks the blur functions against slower, plainer computations of the same results. Where the
 * order of float operations is fixed, the comparison is bit for bit; where the reference runs in
 * double, it allows a small tolerance. The single methods are tested first, since the later tests
 * lean on them: the blur_plane test uses them as its reference, and the byte test for blur_rgba
 * uses blur_plane. Inputs come from seeded generators, so each run sees the same data.
 */
#include "render_soft/effects/blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/splitmix64.h"
#include "render_soft/testing/fixtures.h"
#include "render_soft/testing/oracle.h"

namespace pelm::soft {
namespace {

std::vector<float> random_plane(uint32_t w, uint32_t h, uint64_t seed) {
  base::SplitMix64 rng{seed};
  std::vector<float> p(size_t{w} * h);
  for (float& v : p) {
    const uint64_t r = rng.next();
    // The low two bits make about a quarter of the values exactly 0. The rest take the top 24 bits
    // over 2^24, which a float holds without rounding, so they lie in [0, 1).
    v = (r & 3) == 0 ? 0.0f : float(r >> 40) / float(1 << 24);
  }
  return p;
}

using testing::same_bits;

std::vector<double> wide(const std::vector<float>& p) {
  return {p.begin(), p.end()};
}

// Walks the length of `a`, so `b` must hold at least as many values.
double max_diff(const std::vector<float>& a, const std::vector<double>& b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

TEST(BlurExactTest, BitIdenticalToTheScalarLoopAndCloseToDouble) {
  struct Case {
    uint32_t w, h;
    double sigma;
  };
  // The sizes reach different loops: 64 × 48 divides evenly by 8, while 37 columns leave a tail of
  // 5 in the rows and a padded strip in the columns. At sigma 12.5 the radius is ceil(37.5) = 38,
  // far more than the 9 rows.
  const Case cases[] = {
      {37, 23, 0.1000001}, {64, 48, 1.7}, {40, 700, 4.0}, {300, 9, 12.5}, {200, 200, 32.0}};
  for (const Case& c : cases) {
    const std::vector<float> in = random_plane(c.w, c.h, c.w * 7 + c.h);
    std::vector<float> got = in;
    blur_exact(got, c.w, c.h, c.sigma);
    EXPECT_TRUE(same_bits(got, testing::exact_blur_f32(in, c.w, c.h, c.sigma))) << c.sigma;
    const std::vector<double> ref =
        testing::convolve_f64(wide(in), c.w, c.h, testing::gaussian_f64(c.sigma));
    // The bit check ties the result to the float loop; this one ties that loop to the Gaussian
    // itself, within float rounding.
    EXPECT_LT(max_diff(got, ref), 1e-5) << c.sigma;
  }
  // Radius 1 for a sigma just above 0.1, 96 at 32: a single pixel's spread shows it.
  for (const auto& [sigma, reach] : {std::pair{0.1000001, 1u}, std::pair{32.0, 96u}}) {
    // Leaves two zero pixels past the reach on either side. For reach 1 the width is 7 and the dot
    // sits at 3, so index 2 must be positive and index 1 still 0.
    const uint32_t w = 2 * reach + 5;
    std::vector<float> p(w, 0.0f);
    p[w / 2] = 1.0f;
    blur_exact(p, w, 1, sigma);
    EXPECT_GT(p[w / 2 - reach], 0.0f) << sigma;
    EXPECT_EQ(p[w / 2 - reach - 1], 0.0f) << sigma;
  }
}

// Flat areas take one shared sum per window; the bits must still be those of the plain loop,
// including where a flat run ends at the plane's edge, where +0 meets −0 and where columns past
// a multiple of 8 are padded.
TEST(BlurExactTest, FlatAreasGiveTheBitsOfTheScalarLoop) {
  struct Case {
    uint32_t w, h;
    double sigma;
  };
  // No width here is a multiple of 8 (150 leaves 6, 203 leaves 3, 9 leaves 1), so each case ends
  // in a padded column strip.
  const Case cases[] = {{150, 131, 0.5}, {150, 131, 4.0}, {203, 190, 20.0}, {9, 300, 6.0}};
  for (const Case& c : cases) {
    std::vector<float> in(size_t{c.w} * c.h, 0.7f);
    base::SplitMix64 rng{c.w + c.h};
    for (uint32_t y = 0; y < c.h; ++y) {
      for (uint32_t x = 0; x < c.w; ++x) {
        float& v = in[size_t{y} * c.w + x];
        // Later assignments win where the areas overlap, so the order of these lines shapes the
        // picture.
        if (x > c.w / 3 && x < c.w / 2) v = 1.0f;             // a flat box, full height
        if (y > c.h / 2 && y < c.h / 2 + 40) v = 0.25f;       // a flat band across
        // The two zeros compare equal as floats but differ in bits, so a run must break between
        // them. A window holding only −0 sums to −0, because the sum starts from −0.0; starting
        // from +0 would change the sign bit.
        if (y < 20 && x < c.w / 2) v = -0.0f;                 // −0 beside +0
        if (y < 20 && x >= c.w / 2) v = 0.0f;
        if (y > c.h - 30 && x < 30) v = float(rng.next() >> 40) / float(1 << 24);  // varied
      }
    }
    std::vector<float> got = in;
    blur_exact(got, c.w, c.h, c.sigma);
    EXPECT_TRUE(same_bits(got, testing::exact_blur_f32(in, c.w, c.h, c.sigma)))
        << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

// The kernel of three boxes in a row, in double.
std::vector<double> box_kernel(const BoxRadii& r) {
  // Starts as the single weight 1 and is convolved with one box after another, each adding
  // 2·radius taps: radii 2, 3, 4 give lengths 1, 5, 11, 19. The weights keep a sum of 1 up to
  // rounding.
  std::vector<double> k{1.0};
  for (size_t radius : {r.r0, r.r1, r.r2}) {
    std::vector<double> next(k.size() + 2 * radius, 0.0);
    for (size_t i = 0; i < k.size(); ++i) {
      for (size_t j = 0; j <= 2 * radius; ++j) next[i + j] += k[i] / double(2 * radius + 1);
    }
    k = next;
  }
  return k;
}

// The exact convolution with three boxes, in double.
std::vector<double> three_boxes(const std::vector<float>& in, uint32_t w, uint32_t h,
                                const BoxRadii& r) {
  return testing::convolve_f64(wide(in), w, h, box_kernel(r));
}

TEST(BlurBox3Test, RadiiAndTheExactThreeBoxConvolution) {
  // By hand: 12·40² = 19200 and floor(sqrt(6401)) = 80, made odd as 79. The count of narrow boxes
  // is round(−480 / −320) = round(1.5) = 2, so the widths are 79, 79, 81.
  EXPECT_EQ(box3_radii(40.0), (BoxRadii{39, 39, 40}));
  for (const auto& [w, h, sigma] :
       {std::tuple{150u, 40u, 40.0}, std::tuple{37u, 260u, 64.0}, std::tuple{90u, 90u, 33.3}}) {
    const std::vector<float> in = random_plane(w, h, w + h);
    std::vector<float> got = in;
    blur_box3(got, w, h, sigma);
    // A tolerance, not a bit match: each box pass stores its output as float, while the reference
    // stays in double.
    EXPECT_LT(max_diff(got, three_boxes(in, w, h, box3_radii(sigma))), 1e-5) << sigma;
  }
  // One line on its own equals the same passes.
  std::vector<float> line = random_plane(50, 1, 1), a, b;
  const std::vector<float> in = line;
  box3_line(line, 50, {2, 3, 4}, a, b);
  const std::vector<double> k = box_kernel({2, 3, 4});
  // The kernel has 19 taps, so its centre is at 9. Signed indices let x + i go below 0, where the
  // line counts as zero.
  const int64_t s = int64_t(k.size() / 2);
  for (int64_t x = 0; x < 50; ++x) {
    double want = 0;
    for (int64_t i = -s; i <= s; ++i) {
      if (x + i >= 0 && x + i < 50) want += in[size_t(x + i)] * k[size_t(i + s)];
    }
    EXPECT_NEAR(line[size_t(x)], want, 1e-6) << x;
  }
}

// blur_downsampled computed the long way: block sums, the residual blur, bilinear sampling.
std::vector<float> downsampled_long_way(const std::vector<float>& in, uint32_t w, uint32_t h,
                                        double sigma) {
  uint32_t a = 1;
  while (sigma / a > 64 && a < (1u << 20)) a *= 2;
  // Rounds up, so a partial block at the right or bottom edge still gets a cell.
  const uint32_t cw = (w + a - 1) / a, ch = (h + a - 1) / a;
  std::vector<float> c(size_t{cw} * ch, 0.0f);
  const float k = 1.0f / (float(a) * float(a));
  for (uint32_t y = 0; y < h; ++y) {
    // Partial blocks are also scaled by 1/a², so their absent pixels count as 0. Going row by row
    // adds each cell's values in the same order as the tested code, which the bit comparison
    // needs.
    for (uint32_t x = 0; x < w; ++x) c[(y / a) * cw + x / a] += in[size_t{y} * w + x] * k;
  }
  // Averaging blocks already spreads the values by a variance of (a² − 1)/12, so only the rest is
  // blurred, in coarse units. For sigma 300 and a = 8 that is sqrt(90000 − 5.25)/8 ≈ 37.5, which
  // takes the box branch; sigma 64.0001 gives just under 32 and takes the exact one.
  const double s2 = std::sqrt(std::max(sigma * sigma - (double(a) * a - 1) / 12.0, 0.0)) / a;
  if (s2 > 0.1) {
    if (s2 <= 32) {
      c = testing::exact_blur_f32(c, cw, ch, s2);
    } else {
      blur_box3(c, cw, ch, s2);
    }
  }
  std::vector<float> out(in.size());
  for (uint32_t j = 0; j < h; ++j) {
    // Sampling is between cell centres: with a = 2, row 0 gives −0.25, clamped to 0, and row 1
    // gives 0.25. At the last cell r1 equals r0, so nothing is read past the plane.
    const double u = std::clamp((j + 0.5) / a - 0.5, 0.0, double(ch - 1));
    const uint32_t r0 = uint32_t(std::floor(u)), r1 = std::min(r0 + 1, ch - 1);
    const float fy = float(u - r0);
    for (uint32_t i = 0; i < w; ++i) {
      const double v = std::clamp((i + 0.5) / a - 0.5, 0.0, double(cw - 1));
      const uint32_t c0 = uint32_t(std::floor(v)), c1 = std::min(c0 + 1, cw - 1);
      const float fx = float(v - c0);
      // Across first, then down, with the terms in this order; regrouping them could change the
      // last bit.
      out[size_t{j} * w + i] = (1 - fy) * ((1 - fx) * c[r0 * cw + c0] + c[r0 * cw + c1] * fx) +
                               ((1 - fx) * c[r1 * cw + c0] + c[r1 * cw + c1] * fx) * fy;
    }
  }
  return out;
}

TEST(BlurDownsampledTest, EqualsItsDefinition) {
  EXPECT_EQ(downsample_factor(64.0), 1u);
  EXPECT_EQ(downsample_factor(64.0001), 2u);
  // 300/4 = 75 is still above 64, 300/8 = 37.5 is not.
  EXPECT_EQ(downsample_factor(300.0), 8u);
  EXPECT_EQ(downsample_factor(1e300), 1u << 20);
  // In the last case a is 128, so the 50 × 40 plane shrinks to a single cell and comes back flat.
  for (const auto& [w, h, sigma] : {std::tuple{301u, 77u, 64.0001}, std::tuple{130u, 129u, 300.0},
                                    std::tuple{50u, 40u, 5000.0}}) {
    const std::vector<float> in = random_plane(w, h, h);
    std::vector<float> got = in;
    blur_downsampled(got, w, h, sigma);
    EXPECT_TRUE(same_bits(got, downsampled_long_way(in, w, h, sigma))) << sigma;
  }
}

// Which method blur_plane picks, seen through the bits each method gives on its own.
TEST(BlurPlaneTest, MethodThresholdsAndVisibility) {
  const uint32_t w = 90, h = 70;
  const std::vector<float> in = random_plane(w, h, 5);
  struct Case {
    double sigma;
    void (*method)(std::span<float>, uint32_t, uint32_t, double);
  };
  // The pairs straddle the limits: 32 and 64 themselves belong to the lower method.
  const Case cases[] = {{0.1000001, blur_exact},
                        {32.0, blur_exact},
                        {32.0001, blur_box3},
                        {64.0, blur_box3},
                        {64.0001, blur_downsampled}};
  for (const Case& c : cases) {
    std::vector<float> got = in, want = in;
    blur_plane(got, w, h, c.sigma);
    c.method(want, w, h, c.sigma);
    EXPECT_TRUE(same_bits(got, want)) << c.sigma;
  }
  std::vector<float> same = in;
  blur_plane(same, w, h, 0.1);
  EXPECT_TRUE(same_bits(same, in));
  // One pixel of 1: at sigma 40 the brightest result would stay below 2^-11, so the plane is
  // cleared; at sigma 10 it is blurred.
  std::vector<float> dot(size_t{w} * h, 0.0f);
  // The bound is 1.25 / (2π·sigma²): about 0.00012 at sigma 40, below 2^-11 ≈ 0.00049, and about
  // 0.002 at sigma 10.
  dot[35 * w + 45] = 1.0f;
  std::vector<float> cleared = dot, blurred = dot;
  blur_plane(cleared, w, h, 40.0);
  blur_plane(blurred, w, h, 10.0);
  EXPECT_TRUE(same_bits(cleared, std::vector<float>(dot.size(), 0.0f)));
  EXPECT_GT(blurred[35 * w + 45], 0.001f);
  EXPECT_GT(blurred[35 * w + 46], 0.0f);
}

// Bad input leaves every entry point's buffer unchanged; +∞ clears the plane.
TEST(BlurPlaneTest, BadInputTable) {
  using Fn = void (*)(std::span<float>, uint32_t, uint32_t, double);
  const Fn fns[] = {blur_plane, blur_exact, blur_box3, blur_downsampled};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    uint32_t w, h;
    size_t size;
    double sigma;
  };
  // In the last row, w × h is 2^62, which would wrap to 0 in 32-bit arithmetic and seem to fit. +∞
  // is kept out of the table because blur_plane clears for it while the single methods leave the
  // plane alone.
  const Case cases[] = {{0, 4, 16, 3.0},
                        {4, 0, 16, 3.0},
                        {4, 4, 15, 3.0},
                        {4, 4, 16, NAN},
                        {4, 4, 16, -inf},
                        {4, 4, 16, -2.0},
                        {1u << 31, 1u << 31, 16, 3.0}};
  for (Fn fn : fns) {
    for (const Case& c : cases) {
      std::vector<float> p = random_plane(4, 4, 1);
      p.resize(c.size);
      const std::vector<float> before = p;
      fn(p, c.w, c.h, c.sigma);
      EXPECT_TRUE(same_bits(p, before)) << c.w << "x" << c.h << " " << c.sigma;
    }
  }
  std::vector<float> p = random_plane(4, 4, 1);
  p.push_back(7.0f);  // beyond w × h: untouched
  blur_plane(p, 4, 4, inf);
  EXPECT_EQ(std::count(p.begin(), p.end(), 0.0f), 16);
  EXPECT_EQ(p[16], 7.0f);
}

TEST(BlurRgbaTest, StaysPremultipliedAndOnlyTouchesTheRect) {
  const uint32_t w = 40, h = 30;
  std::vector<uint8_t> px(size_t{w} * h * 4, 0);
  auto pixel = [&](uint32_t x, uint32_t y) { return px.data() + (size_t{y} * w + x) * 4; };
  for (uint32_t y = 10; y < 20; ++y) {
    for (uint32_t x = 10; x < 25; ++x) std::memcpy(pixel(x, y), "\xff\x80\x10\xff", 4);
  }
  std::memcpy(pixel(2, 2), "\x40\x40\x40\xff", 4);  // outside the rect: kept
  const std::vector<uint8_t> before = px;
  // The rectangle's far corner is exclusive: it covers columns 5 to 34 and rows 5 to 27.
  blur_rgba(px, w, h, {5, 5, 35, 28}, 3.0);
  EXPECT_EQ(std::memcmp(pixel(2, 2), before.data() + (2 * w + 2) * 4, 4), 0);
  bool changed = false;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = pixel(x, y);
      ASSERT_LE(p[0], p[3]);
      ASSERT_LE(p[1], p[3]);
      ASSERT_LE(p[2], p[3]);
      changed |= p[3] != before[(size_t{y} * w + x) * 4 + 3];
    }
  }
  EXPECT_TRUE(changed);
  // An opaque pixel blurred down to alpha 128 or so never gets a colour byte above its alpha.
  std::vector<uint8_t> one(9 * 4, 0);
  std::memcpy(one.data() + 4 * 4, "\xff\xff\xff\xff", 4);
  blur_rgba(one, 3, 3, {0, 0, 3, 3}, 0.6);
  for (size_t i = 0; i < 9; ++i) ASSERT_LE(one[i * 4], one[i * 4 + 3]);
  // Nothing happens for NaN, small sigmas, empty rects or short buffers.
  const std::vector<uint8_t> kept = px;
  blur_rgba(px, w, h, {0, 0, 40, 30}, NAN);
  blur_rgba(px, w, h, {0, 0, 40, 30}, 0.1);
  // Starts right of the 40-pixel image, so clipping leaves it empty.
  blur_rgba(px, w, h, {50, 0, 60, 30}, 3.0);
  // One byte short: 4799 / 4 / 40 gives 29 whole rows, fewer than the 30 asked for.
  std::vector<uint8_t> short_px(px.begin(), px.end() - 1);
  const std::vector<uint8_t> short_before = short_px;
  blur_rgba(short_px, w, h, {0, 0, 40, 30}, 3.0);
  EXPECT_EQ(px, kept);
  EXPECT_EQ(short_px, short_before);
}

// The bytes of `blur_rgba` written out plainly: each channel through `blur_plane` as byte / 255,
// alpha first, rounded half away from zero and capped at 255 for alpha and at the new alpha
// for the colours.
TEST(BlurRgbaTest, BytesFollowThePlaneBlurAndRounding) {
  const uint32_t w = 61, h = 37;
  base::SplitMix64 rng{61};
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    const uint32_t y = static_cast<uint32_t>(i / 4 / w), x = static_cast<uint32_t>(i / 4 % w);
    const uint64_t r = rng.next();
    uint8_t a = static_cast<uint8_t>(r);
    if (x > 20 && x < 45) a = 255;  // an opaque flat area
    if (y < 6) a = 0;
    px[i + 3] = a;
    // The remainder by a + 1 keeps each colour in 0 to a, as premultiplied pixels require.
    for (size_t c = 0; c < 3; ++c) px[i + c] = a == 0 ? 0 : static_cast<uint8_t>((r >> (8 + 8 * c)) % (a + 1u));
    // Runs last, so these columns are opaque in the top six rows too.
    if (x > 20 && x < 45) std::memcpy(&px[i], "\x20\x90\xf0\xff", 4);
  }
  for (double sigma : {0.8, 3.0, 12.0}) {
    const raster::IntRect rect{3, 2, 58, 37};
    std::vector<uint8_t> got = px;
    blur_rgba(got, w, h, rect, sigma);
    std::vector<uint8_t> want = px;
    const size_t rw = 55, rh = 35;
    std::vector<uint8_t> alpha(rw * rh);
    for (size_t c : {size_t{3}, size_t{0}, size_t{1}, size_t{2}}) {
      // Filled from `px`, not `want`, so bytes already written for another channel do not feed
      // into this one.
      std::vector<float> plane(rw * rh);
      for (size_t y = 0; y < rh; ++y)
        for (size_t x = 0; x < rw; ++x)
          plane[y * rw + x] = float(px[((y + 2) * w + x + 3) * 4 + c]) / 255.0f;
      blur_plane(plane, rw, rh, sigma);
      for (size_t i = 0; i < plane.size(); ++i) {
        const float v = plane[i] * 255.0f;
        const float limit = c == 3 ? 255.0f : float(alpha[i]);
        // Rounding comes before the cap: 100.6 under an alpha of 100 rounds to 101 and is stored
        // as 100. The negated test also turns NaN into 0.
        const uint8_t b = !(v > 0.0f) ? 0 : static_cast<uint8_t>(std::min(std::round(v), limit));
        if (c == 3) alpha[i] = b;
        // Maps the plane index back into the image: i = 56 is row 1, column 1 of the rectangle, so
        // pixel (4, 3).
        want[((i / rw + 2) * w + i % rw + 3) * 4 + c] = b;
      }
    }
    // Compares the whole image, so pixels outside the rectangle must also keep their input bytes.
    EXPECT_EQ(got, want) << sigma;
  }
}

}  // namespace
}  // namespace pelm::soft
