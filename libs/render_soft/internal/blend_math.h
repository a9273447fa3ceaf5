// The blend function of the sixteen modes on premultiplied f32 colour, written once for the
// scalar entry point and the row loops. Every expression is evaluated in the order written
// (the library builds without fused multiply-adds), so the vectorised loops give the same bits.
#pragma once

#include <algorithm>
#include <cmath>

#include "render_soft/internal/simd.h"

namespace pelm::soft::internal {

struct Px {
  float r, g, b, a;
};

// Modes 0 to 11 on one colour channel; `is` = 1 − sa and `id` = 1 − da.
template <int M>
PELM_SOFT_INLINE float separable(float s, float sa, float d, float da, float is, float id) {
  if constexpr (M == 1) {
    return s * id + d * is + s * d;
  } else if constexpr (M == 2) {
    return s + d - s * d;
  } else if constexpr (M == 3 || M == 8) {
    const bool low = M == 3 ? 2.0f * d <= da : 2.0f * s <= sa;
    const float low_tail = 2.0f * s * d;
    const float high_tail = sa * da - 2.0f * (da - d) * (sa - s);
    return s * id + d * is + (low ? low_tail : high_tail);
  } else if constexpr (M == 4) {
    return s + d - std::max(s * da, d * sa);
  } else if constexpr (M == 5) {
    return s + d - std::min(s * da, d * sa);
  } else if constexpr (M == 6) {
    // Every case is computed and one is picked, so that the loops vectorise.
    const float zero_d = s * id;
    const float full_s = s + d * is;
    const float other = sa * std::min(da, d * sa / (sa - s)) + s * id + d * is;
    return d == 0.0f ? zero_d : (s == sa ? full_s : other);
  } else if constexpr (M == 7) {
    const float full_d = d + s * id;
    const float zero_s = d * is;
    const float other = sa * (da - std::min(da, (da - d) * sa / s)) + s * id + d * is;
    return d == da ? full_d : (s == 0.0f ? zero_s : other);
  } else if constexpr (M == 9) {
    const float q = d / da;
    const float m = da == 0.0f ? 0.0f : q;
    const float dark_src = d * (sa + (2.0f * s - sa) * (1.0f - m));
    const float dark_dst = (16.0f * m * m + 4.0f * m) * (m - 1.0f) + 7.0f * m;
    const float lite_dst = std::sqrt(m) - m;
    const float lite_src = d * sa + da * (2.0f * s - sa) * (4.0f * d <= da ? dark_dst : lite_dst);
    return s * id + d * is + (2.0f * s <= sa ? dark_src : lite_src);
  } else if constexpr (M == 10) {
    return s + d - 2.0f * std::min(s * da, d * sa);
  } else if constexpr (M == 11) {
    return s + d - 2.0f * s * d;
  } else {
    return s + d * is;
  }
}

PELM_SOFT_INLINE float lum(float r, float g, float b) {
  return 0.30f * r + 0.59f * g + 0.11f * b;
}

PELM_SOFT_INLINE float sat(float r, float g, float b) {
  return std::max(r, std::max(g, b)) - std::min(r, std::min(g, b));
}

// Scales the colour's spread to `x` about its smallest channel; black when it has none.
// Quotients are computed before the choice so that the loops vectorise; an unused one may be
// infinite or NaN.
PELM_SOFT_INLINE void set_sat(float& r, float& g, float& b, float x) {
  const float mn = std::min(r, std::min(g, b));
  const float s = sat(r, g, b);
  const float qr = (r - mn) * x / s, qg = (g - mn) * x / s, qb = (b - mn) * x / s;
  r = s == 0.0f ? 0.0f : qr;
  g = s == 0.0f ? 0.0f : qg;
  b = s == 0.0f ? 0.0f : qb;
}

PELM_SOFT_INLINE void set_lum(float& r, float& g, float& b, float l) {
  const float diff = l - lum(r, g, b);
  r = r + diff;
  g = g + diff;
  b = b + diff;
}

PELM_SOFT_INLINE float clip_channel(float v, float l, float mn, float mx, float a) {
  const float lifted = l + (v - l) * l / (l - mn);
  v = mx < 0.0f && l - mn != 0.0f ? lifted : v;
  const float lowered = l + (v - l) * (a - l) / (mx - l);
  v = mx > a && mx - l != 0.0f ? lowered : v;
  return std::max(v, 0.0f);
}

// Brings an out-of-gamut colour back towards its luminance. The first step runs only when
// every channel is negative; steps whose denominator is 0 (a grey colour) are skipped instead
// of dividing by zero.
PELM_SOFT_INLINE void clip_color(float& r, float& g, float& b, float a) {
  const float mn = std::min(r, std::min(g, b));
  const float mx = std::max(r, std::max(g, b));
  const float l = lum(r, g, b);
  r = clip_channel(r, l, mn, mx, a);
  g = clip_channel(g, l, mn, mx, a);
  b = clip_channel(b, l, mn, mx, a);
}

// Modes 12 to 15 on the whole colour.
template <int M>
PELM_SOFT_INLINE Px non_separable(const Px& s, const Px& d) {
  float r, g, b;
  if constexpr (M == 12) {
    r = s.r * s.a, g = s.g * s.a, b = s.b * s.a;
    set_sat(r, g, b, sat(d.r, d.g, d.b) * s.a);
    set_lum(r, g, b, lum(d.r, d.g, d.b) * s.a);
  } else if constexpr (M == 13) {
    r = d.r * s.a, g = d.g * s.a, b = d.b * s.a;
    set_sat(r, g, b, sat(s.r, s.g, s.b) * d.a);
    set_lum(r, g, b, lum(d.r, d.g, d.b) * s.a);
  } else if constexpr (M == 14) {
    r = s.r * d.a, g = s.g * d.a, b = s.b * d.a;
    set_lum(r, g, b, lum(d.r, d.g, d.b) * s.a);
  } else {
    r = d.r * s.a, g = d.g * s.a, b = d.b * s.a;
    set_lum(r, g, b, lum(s.r, s.g, s.b) * d.a);
  }
  clip_color(r, g, b, s.a * d.a);
  const float is = 1.0f - s.a, id = 1.0f - d.a;
  return {s.r * id + d.r * is + r, s.g * id + d.g * is + g, s.b * id + d.b * is + b,
          s.a + d.a - s.a * d.a};
}

template <int M>
PELM_SOFT_INLINE Px blend_px(const Px& s, const Px& d) {
  if constexpr (M >= 12) {
    return non_separable<M>(s, d);
  } else {
    const float is = 1.0f - s.a, id = 1.0f - d.a;
    return {separable<M>(s.r, s.a, d.r, d.a, is, id), separable<M>(s.g, s.a, d.g, d.a, is, id),
            separable<M>(s.b, s.a, d.b, d.a, is, id), s.a + d.a - s.a * d.a};
  }
}

}  // namespace pelm::soft::internal
