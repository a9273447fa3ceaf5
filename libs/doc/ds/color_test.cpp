#include "doc/ds/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelm::doc::ds {
namespace {

doc::Color hex(const char* h) {
  return *doc::Color::parse_hex(h);
}

constexpr uint16_t STOPS[11] = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950};

TEST(DsColor, ConvertsToOklchAndBack) {
  Oklch o = color::color_to_oklch(hex("#3366FF"));
  EXPECT_NEAR(o.l, 0.57259, 5e-6);
  EXPECT_NEAR(o.c, 0.23375, 5e-6);
  EXPECT_NEAR(o.h, 265.284, 5e-4);
  EXPECT_EQ(color::oklch_to_color(o), hex("#3366FF"));
  // Alpha is ignored on the way in and opaque on the way out.
  EXPECT_EQ(color::color_to_oklch({0x33, 0x66, 0xFF, 0}), o);
  // Every byte triple survives the round trip.
  for (int v = 0; v < 256; v += 15)
    for (doc::Color c : {doc::Color{uint8_t(v), 0, 200, 255}, doc::Color{10, uint8_t(v), 99, 255},
                         doc::Color{255, 128, uint8_t(v), 255}})
      EXPECT_EQ(color::oklch_to_color(color::color_to_oklch(c)), c) << c.to_hex();
}

TEST(DsColor, GreysHaveNoHue) {
  for (const char* g : {"#000000", "#808080", "#FFFFFF", "#111111"}) {
    Oklch o = color::color_to_oklch(hex(g));
    EXPECT_LT(o.c, 1e-6) << g;
    EXPECT_EQ(o.h, 0.0) << g;
  }
  EXPECT_EQ(color::color_to_oklch(hex("#000000")), (Oklch{0, 0, 0}));
}

TEST(DsColor, LightnessGuards) {
  const doc::Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (Oklch o : {Oklch{1, 0.3, 100}, Oklch{1.5, 0, 0}, Oklch{INFINITY, nan, nan}}) {
    EXPECT_EQ(color::oklch_to_color(o), white);
    EXPECT_EQ(color::oklch_to_color_fitted(o), white);
  }
  for (Oklch o : {Oklch{0, 0.3, 100}, Oklch{-0.2, 0.1, 0}, Oklch{nan, 0.2, 40}}) {
    EXPECT_EQ(color::oklch_to_color(o), black);
    EXPECT_EQ(color::oklch_to_color_fitted(o), black);
  }
}

TEST(DsColor, NegativeAndNanChromaActAsZero) {
  Oklch grey{0.6, 0, 123};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(color::oklch_to_color({0.6, -0.3, 123}), color::oklch_to_color(grey));
  EXPECT_EQ(color::oklch_to_color_fitted({0.6, -0.3, 123}), color::oklch_to_color(grey));
  EXPECT_EQ(color::oklch_to_color({0.6, nan, 123}), color::oklch_to_color(grey));
  // A NaN channel ends as 0 instead of reaching the integer conversion.
  EXPECT_EQ(color::quantize({nan, 2, -1}), (doc::Color{0, 255, 0, 255}));
}

TEST(DsColor, OutOfGamutClipsOrFits) {
  Oklch wild{0.7, 0.4, 30};
  doc::Color clipped = color::oklch_to_color(wild);
  doc::Color fitted = color::oklch_to_color_fitted(wild);
  EXPECT_EQ(clipped, hex("#FF0000"));
  EXPECT_NE(fitted, clipped);
  Oklch back = color::color_to_oklch(fitted);
  EXPECT_NEAR(back.l, 0.7, 0.005);  // lightness and hue kept (up to 8-bit rounding)
  EXPECT_NEAR(back.h, 30, 1.0);
  EXPECT_LT(back.c, 0.4);
  // In-gamut colours are left alone.
  Oklch brand = color::color_to_oklch(hex("#3366FF"));
  EXPECT_EQ(color::fitted_chroma(brand), brand.c);
  EXPECT_EQ(color::oklch_to_color_fitted(brand), hex("#3366FF"));
}

// The chroma a bisection of `steps` halvings finds, written out independently of the library.
double bisect(Oklch o, int steps) {
  auto fits = [&](double c) {
    LinearRgb x = color::oklch_to_linear({o.l, c, o.h});
    for (double v : {x.r, x.g, x.b})
      if (!(v >= -0.0001 && v <= 1.0001)) return false;
    return true;
  };
  double lo = 0, hi = std::min(o.c, 1.0);
  for (int i = 0; i < steps; ++i) {
    double mid = (hi + lo) * 0.5;
    (fits(mid) ? lo : hi) = mid;
  }
  return lo;
}

TEST(DsColor, GamutFitTakesExactlyFortyBisectionSteps) {
  // One more or one fewer step moves the result whenever that step's midpoint fits (41) or the
  // last one did (39); across many colours both happen.
  int differs_39 = 0, differs_41 = 0;
  for (double h = 0; h < 360; h += 15)
    for (Oklch o : {Oklch{0.7, 0.4, h}, Oklch{0.3, 2.5, h}, Oklch{0.95, 0.3, h}}) {
      double got = color::fitted_chroma(o);
      EXPECT_EQ(got, bisect(o, 40)) << o.l << " " << o.c << " " << h;
      differs_39 += got != bisect(o, 39);
      differs_41 += got != bisect(o, 41);
    }
  EXPECT_GT(differs_39, 0);
  EXPECT_GT(differs_41, 0);
}

TEST(DsColor, RampOfAChromaticSeed) {
  Oklch seed = color::color_to_oklch(hex("#3366FF"));
  Oklch q = color::color_to_oklch(color::oklch_to_color(seed));
  const char* want[11] = {"#F2F5FB", "#E3EAF9", "#BED0F5", "#97B5F8", "#6591FB", "#3366FF",
                          "#1F48CD", "#1738A4", "#132E84", "#0D2262", "#081846"};
  double previous = 2;
  for (int i = 0; i < 11; ++i) {
    Oklch stop = color::ramp_color(seed, STOPS[i]);
    EXPECT_LT(stop.l, previous) << STOPS[i];
    previous = stop.l;
    EXPECT_EQ(stop.h, q.h) << STOPS[i];
    EXPECT_EQ(color::ramp_stop(seed, STOPS[i]), hex(want[i])) << STOPS[i];
  }
  EXPECT_EQ(color::ramp_color(seed, 500), q);
  EXPECT_EQ(color::ramp_stop(seed, 500), hex("#3366FF"));
}

// With a seed between the 950 and the 50 targets, the 50 stop lands on the table's first value,
// the 950 stop on 0.23, and every other stop divides the way between the seed and them as the
// table's values divide the way between 0.62 and the end targets.
TEST(DsColor, RampFollowsTheLightnessTables) {
  const double chromatic[11] = {0.97, 0.94, 0.87, 0.80, 0.71, 0.62, 0.50, 0.42, 0.36, 0.29, 0.23};
  const double neutral[11] = {0.98, 0.96, 0.92, 0.85, 0.75, 0.62, 0.50, 0.42, 0.36, 0.29, 0.23};
  for (const char* seed_hex : {"#3366FF", "#808080", "#C0392B", "#7A7A80"}) {
    Oklch seed = color::color_to_oklch(hex(seed_hex));
    const double L0 = seed.l;
    const double* table = seed.c < 0.05 ? neutral : chromatic;
    for (int i = 0; i < 11; ++i) {
      if (i == 5) continue;
      double L = color::ramp_color(seed, STOPS[i]).l;
      double end = i < 5 ? table[0] : 0.23;
      double share = (table[i] - 0.62) / (end - 0.62);
      EXPECT_NEAR((L - L0) / (end - L0), share, 1e-9) << seed_hex << " " << STOPS[i];
    }
    EXPECT_NEAR(color::ramp_color(seed, 50).l, table[0], 1e-12) << seed_hex;
    EXPECT_NEAR(color::ramp_color(seed, 950).l, 0.23, 1e-12) << seed_hex;
  }
}

TEST(DsColor, RampChromaFollowsTheSeed) {
  Oklch seed = color::color_to_oklch(hex("#3366FF"));
  Oklch q = color::color_to_oklch(color::oklch_to_color(seed));
  auto spread = [](double l) { return l * (1 - l); };
  Oklch s100 = color::ramp_color(seed, 100);  // four steps on the light side
  EXPECT_NEAR(s100.c, q.c * std::pow(0.78, 4) * spread(s100.l) / spread(q.l), 1e-12);
  Oklch s800 = color::ramp_color(seed, 800);  // three steps on the dark side
  EXPECT_NEAR(s800.c, q.c * std::pow(0.88, 3) * spread(s800.l) / spread(q.l), 1e-12);
}

TEST(DsColor, GreyRampStaysGrey) {
  Oklch seed = color::color_to_oklch(hex("#808080"));
  for (uint16_t s : STOPS) {
    doc::Color c = *color::ramp_stop(seed, s);
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << s << " " << c.to_hex();
  }
  EXPECT_EQ(color::ramp_stop(seed, 50), hex("#F8F8F8"));  // the neutral 0.98 target
  EXPECT_EQ(color::ramp_stop(seed, 950), hex("#1D1D1D"));
}

TEST(DsColor, UnknownStops) {
  Oklch seed{0.6, 0.1, 40};
  Oklch q = color::color_to_oklch(color::oklch_to_color(seed));
  EXPECT_FALSE(color::ramp_stop(seed, 450));
  EXPECT_FALSE(color::ramp_stop(seed, 1000));
  EXPECT_FALSE(color::ramp_stop(seed, 0));
  EXPECT_EQ(color::ramp_color(seed, 450), q);
  EXPECT_EQ(color::stop_index(950), 10);
  EXPECT_EQ(color::stop_index(50), 0);
  EXPECT_EQ(color::stop_index(550), std::nullopt);
}

TEST(DsColor, ExtremeSeeds) {
  // Darker than the 950 target: the bottom scales with the seed, so 950 is still darker.
  Oklch dark = color::color_to_oklch(hex("#1A0A05"));
  ASSERT_LT(dark.l, 0.23);
  EXPECT_NEAR(color::ramp_color(dark, 950).l, dark.l * 0.23 / 0.62, 1e-12);
  EXPECT_LT(color::ramp_color(dark, 950).l, dark.l);
  // Lighter than the 50 target: the 50 stop moves towards white.
  Oklch light = color::color_to_oklch(hex("#FAFCFF"));
  ASSERT_GT(light.l, 0.97);
  EXPECT_GT(color::ramp_color(light, 50).l, 0.97);
  EXPECT_LT(color::ramp_color(light, 50).l, 1.0);
  // Black and white seeds have no chroma to spread and still give eleven stops.
  for (const char* h : {"#000000", "#FFFFFF"})
    for (uint16_t s : STOPS) EXPECT_TRUE(color::ramp_stop(color::color_to_oklch(hex(h)), s));
}

TEST(DsColor, IntegerPower) {
  EXPECT_EQ(color::powi(2, 10), 1024);
  EXPECT_EQ(color::powi(0.5, -2), 4);
  EXPECT_EQ(color::powi(7, 0), 1);
  EXPECT_EQ(color::powi(1, std::numeric_limits<int>::min()), 1);
}

}  // namespace
}  // namespace pelm::doc::ds
