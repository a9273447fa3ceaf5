/*
 * Converts colours between packed RGB, straight RGBA and HSL, with hue kept as a fraction of a
 * full turn. from_rgb() unpacks the bytes and leaves the rest to from_rgba(). Both directions run
 * their input through unit() first, and to_rgba() does so again on its results to absorb rounding.
 */
#include "gui/element/color.h"

#include <algorithm>
#include <cmath>

#include "gui/internal/numbers.h"

namespace pelm::gui {

using internal::unit;

Hsla Hsla::from_rgb(uint32_t rgb, float alpha) {
  Rgba c{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
         static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
         unit(alpha)};
  return from_rgba(c);
}

Hsla Hsla::from_rgba(Rgba c) {
  float r = unit(c.r), g = unit(c.g), b = unit(c.b);
  float mx = std::max({r, g, b});
  float mn = std::min({r, g, b});
  float l = (mx + mn) / 2;
  float s = 0;
  // Black and white keep saturation 0, since the divisor would be zero there.
  if (l > 0 && l < 1) s = l < 0.5f ? (mx - mn) / (2 * l) : (mx - mn) / (2 - 2 * l);
  float h = 0;
  if (mx != mn) {
    float d = mx - mn;
    if (mx == r) {
      h = std::fmod((g - b) / d, 6.0f);
      // Reds leaning to blue come out negative: r=1, g=0, b=0.5 gives -0.5, then 5.5, stored as
      // about 0.917.
      if (h < 0) h += 6;
      h /= 6;
    } else if (mx == g) {
      h = ((b - r) / d + 2) / 6;
    } else {
      h = ((r - g) / d + 4) / 6;
    }
  }
  return {h, s, l, unit(c.a)};
}

Hsla Hsla::opacity(float f) const {
  return {h, s, l, unit(a * unit(f))};
}

namespace {
float hue_channel(float p, float q, float t) {
  // to_rgba() shifts a hue in 0..1 by a third at most, so one wrap is enough.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0f / 6) return p + (q - p) * 6 * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
  return p;
}
}  // namespace

Rgba Hsla::to_rgba() const {
  float hh = unit(h), ss = unit(s), ll = unit(l);
  if (ss == 0) return {ll, ll, ll, unit(a)};
  float q = ll < 0.5f ? ll * (1 + ss) : ll + ss - ll * ss;
  float p = 2 * ll - q;
  return {unit(hue_channel(p, q, hh + 1.0f / 3)), unit(hue_channel(p, q, hh)),
          unit(hue_channel(p, q, hh - 1.0f / 3)), unit(a)};
}

}  // namespace pelm::gui
