/*
 * Turns sRGB bytes into OKLCH by decoding to linear light, mixing the channels, taking cube roots
 * and reading chroma and hue as polar coordinates; the way back undoes those steps and ends in
 * quantize. Both conversions to bytes settle lightness at or past the ends first, and the fitted
 * one then lowers chroma by bisection. ramp_stop builds known stops other than 500 from a seed
 * that has been through bytes once, then fits them. Nothing here keeps state between calls.
 */
#include "doc/ds/color.h"

#include <algorithm>
#include <cmath>

namespace pelm::doc::ds::color {
namespace {

double srgb_to_linear(uint8_t byte) {
  double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t linear_to_byte(double x) {
  // NaN compares false with both bounds, so the clamp below would let it through to the encoding.
  if (std::isnan(x)) return 0;
  if (x < 0) x = 0;
  if (x > 1) x = 1;
  double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  double v = std::round(e * 255);
  if (!(v >= 0)) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

bool within_gamut(const LinearRgb& c) {
  // The slack disappears in quantize, which clamps -0.0001 to 0 and 1.0001 to 1. NaN counts as
  // outside.
  auto in = [](double v) { return v >= -0.0001 && v <= 1.0001; };
  return in(c.r) && in(c.g) && in(c.b);
}

constexpr doc::Color WHITE{255, 255, 255, 255};
constexpr doc::Color BLACK{0, 0, 0, 255};

}  // namespace

double powi(double a, int n) {
  bool reciprocal = n < 0;
  // Work on the magnitude without negating INT_MIN.
  unsigned m = reciprocal ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  double r = 1;
  for (;;) {
    // For 2 to the 10th, m is binary 1010, so r picks up a when it is 4 and 256, giving 1024.
    if (m & 1) r *= a;
    m /= 2;
    if (m == 0) break;
    a *= a;
  }
  return reciprocal ? 1 / r : r;
}

Oklch color_to_oklch(doc::Color color) {
  double r = srgb_to_linear(color.r), g = srgb_to_linear(color.g), b = srgb_to_linear(color.b);
  double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
  double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
  double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
  double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
  double L = 0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_;
  double A = 1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_;
  double B = 0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_;
  double c = std::hypot(A, B);
  double h = 0;
  if (!(c < 0.000001)) {
    h = std::fmod(std::atan2(B, A) * 57.29577951308232, 360.0);
    // atan2 gives -180 to 180, so the -94.716 of #3366FF becomes 265.284.
    if (h < 0) h += 360;
  }
  return Oklch{L, c, h};
}

LinearRgb oklch_to_linear(Oklch o) {
  // std::max returns its first argument when that is NaN, hence the separate test.
  double c = std::isnan(o.c) ? 0 : std::max(o.c, 0.0);
  double rad = o.h * 0.017453292519943295;
  double A = c * std::cos(rad), B = c * std::sin(rad);
  double l_ = o.l + 0.3963377774 * A + 0.2158037573 * B;
  double m_ = o.l - 0.1055613458 * A - 0.0638541728 * B;
  double s_ = o.l - 0.0894841775 * A - 1.2914855480 * B;
  double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return LinearRgb{
      4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
      -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
      -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s,
  };
}

doc::Color quantize(LinearRgb rgb) {
  return doc::Color{linear_to_byte(rgb.r), linear_to_byte(rgb.g), linear_to_byte(rgb.b), 255};
}

doc::Color oklch_to_color(Oklch o) {
  if (o.l >= 1) return WHITE;
  if (!(o.l > 0)) return BLACK;
  return quantize(oklch_to_linear(o));
}

double fitted_chroma(Oklch o) {
  double c = std::isnan(o.c) ? 0 : std::max(o.c, 0.0);
  if (within_gamut(oklch_to_linear({o.l, c, o.h}))) return c;
  double lo = 0, hi = std::min(c, 1.0);
  // lo moves only to a chroma that was found to fit, so the result fits or is 0.
  for (int i = 0; i < FIT_STEPS; ++i) {
    double mid = (hi + lo) * 0.5;
    if (within_gamut(oklch_to_linear({o.l, mid, o.h})))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

doc::Color oklch_to_color_fitted(Oklch o) {
  if (o.l >= 1) return WHITE;
  if (!(o.l > 0)) return BLACK;
  return quantize(oklch_to_linear({o.l, fitted_chroma(o), o.h}));
}

std::optional<int> stop_index(uint16_t stop) {
  switch (stop) {
    case 50:
      return 0;
    case 100:
    case 200:
    case 300:
    case 400:
    case 500:
    case 600:
    case 700:
    case 800:
    case 900:
      return stop / 100;
    case 950:
      return 10;
    default:
      return std::nullopt;
  }
}

Oklch ramp_color(Oklch seed, uint16_t stop) {
  // Every stop grows from the seed as it survives 8-bit quantisation, so an out-of-gamut seed
  // is clipped before the ramp is built.
  Oklch q = color_to_oklch(oklch_to_color(seed));
  auto index = stop_index(stop);
  if (!index || *index == 5) return q;
  int i = *index;
  const double* table = q.c < 0.05 ? NEUTRAL_TARGETS : CHROMATIC_TARGETS;
  double t0 = table[0], ti = table[i];
  double L = 0, quotient = 0;
  int n = 0;
  if (i < 5) {
    // A seed lighter than the table's first value still needs a lighter end: q.l 0.98 with t0 0.97
    // gives a top of about 0.9984.
    double top = q.l <= t0 ? t0 : 1 - (1 - t0) * (1 - q.l) / 0.38;
    L = q.l + (top - q.l) * (ti - 0.62) / (t0 - 0.62);
    n = 5 - i;
    quotient = 0.78;
  } else {
    double bottom = q.l < 0.23 ? q.l * 0.23 / 0.62 : 0.23;
    // 0.39 is 0.62 - 0.23, so stop 700 (0.42) goes 0.20 / 0.39, about 51%, of the way from the
    // seed down to bottom.
    L = q.l + (q.l - bottom) * (ti - 0.62) / 0.39;
    n = i - 5;
    quotient = 0.88;
  }
  double spread0 = q.l * (1 - q.l);
  double C = 0;
  // L * (1 - L) falls to 0 at black and white, so chroma fades towards both ends. A seed at either
  // end would divide by almost nothing and gets chroma 0 instead.
  if (q.c > 0 && spread0 > 1e-12)
    C = q.c * powi(quotient, n) * std::max(L * (1 - L), 0.0) / spread0;
  return Oklch{L, C, q.h};
}

std::optional<doc::Color> ramp_stop(Oklch seed, uint16_t stop) {
  auto index = stop_index(stop);
  if (!index) return std::nullopt;
  if (*index == 5) return oklch_to_color(seed);
  return oklch_to_color_fitted(ramp_color(seed, stop));
}

}  // namespace pelm::doc::ds::color
