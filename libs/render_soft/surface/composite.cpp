#include "render_soft/surface/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render_soft/internal/bytes.h"
#include "render_soft/internal/simd.h"
#include "render_soft/surface/weights.h"

namespace pelm::soft {

namespace {

using internal::mul255;

// The region both routines work on; empty when any part is missing.
raster::IntRect work_region(const Surface& target, const Surface& source,
                            const raster::IntRect& rect, const Coverage* coverage,
                            const Clip* clip) {
  raster::IntRect r = target.bounds().intersect(rect).intersect(source.bounds());
  if (clip) r = r.intersect(clip->rect);
  if (coverage) r = r.intersect(coverage->rect);
  return r;
}

// One row of source-over. A weight of 0 or a transparent source leaves the target; otherwise
// the source is scaled by the weight (an identity for 255, so opaque pixels at full weight are
// copied) and composited. Written without branches so that it vectorises.
PELM_SOFT_CLONES void over_row(uint8_t* __restrict dst, const uint8_t* __restrict src,
                               const uint8_t* __restrict weights, uint32_t factor, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t w = weights ? weights[i] : factor;
    const uint8_t* s = src + i * 4;
    uint8_t* t = dst + i * 4;
    const uint32_t sa = mul255(s[3], w);
    const bool keep = w == 0 || s[3] == 0;
    for (int c = 0; c < 4; ++c) {
      const uint32_t sc = mul255(s[c], w);
      const uint32_t v = std::min<uint32_t>(255, sc + mul255(t[c], 255 - sa));
      t[c] = static_cast<uint8_t>(keep ? t[c] : v);
    }
  }
}

PELM_SOFT_CLONES void lerp_row(uint8_t* __restrict dst, const uint8_t* __restrict src,
                               const uint8_t* __restrict weights, uint32_t factor, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t g = weights ? weights[i] : factor;
    for (int c = 0; c < 4; ++c) {
      uint8_t& t = dst[i * 4 + c];
      t = static_cast<uint8_t>(
          std::min<uint32_t>(255, mul255(t, 255 - g) + mul255(src[i * 4 + c], g)));
    }
  }
}

using RowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, size_t);

void composite(Surface& target, const Surface& source, const raster::IntRect& r,
               const Coverage* coverage, const Clip* clip, uint8_t factor, RowFn fn) {
  Weights weights(coverage, clip, factor);
  const size_t n = static_cast<size_t>(r.width());
  for (int32_t y = r.y0; y < r.y1; ++y) {
    const std::optional<std::span<const uint8_t>> w = weights.row(y, r.x0, r.x1);
    uint8_t* dst = target.pixmap.row(y - target.origin_y).data() +
                   static_cast<size_t>(r.x0 - target.origin_x) * 4;
    const uint8_t* src = source.pixmap.row(y - source.origin_y).data() +
                         static_cast<size_t>(r.x0 - source.origin_x) * 4;
    fn(dst, src, w ? w->data() : nullptr, factor, n);
  }
}

}  // namespace

void over_into(Surface& target, const Surface& source, const raster::IntRect& rect,
               const Coverage* coverage, const Clip* clip, double opacity) {
  const raster::IntRect r = work_region(target, source, rect, coverage, clip);
  const uint8_t factor = internal::unit_to_factor(opacity);
  if (r.is_empty()) return;
  composite(target, source, r, coverage, clip, factor, over_row);
}

void lerp_into(Surface& target, const Surface& source, const raster::IntRect& rect,
               const Coverage* coverage, const Clip* clip, double t) {
  const raster::IntRect r = work_region(target, source, rect, coverage, clip);
  const uint8_t factor = internal::unit_to_factor(t);
  if (r.is_empty()) return;
  const bool masked = (coverage && coverage->mask) || (clip && clip->mask);
  if (!masked && factor == 0) return;
  if (!masked && factor == 255) {
    const size_t n = static_cast<size_t>(r.width()) * 4;
    for (int32_t y = r.y0; y < r.y1; ++y) {
      std::memcpy(target.pixmap.row(y - target.origin_y).data() +
                      static_cast<size_t>(r.x0 - target.origin_x) * 4,
                  source.pixmap.row(y - source.origin_y).data() +
                      static_cast<size_t>(r.x0 - source.origin_x) * 4,
                  n);
    }
    return;
  }
  composite(target, source, r, coverage, clip, factor, lerp_row);
}

std::array<uint8_t, 4> solid_bytes(const std::array<float, 4>& color) {
  std::array<float, 4> v = color;
  if (v[3] != 1.0f) {
    for (int c = 0; c < 3; ++c) {
      float p = v[c] * v[3];
      if (!std::isfinite(p)) p = 0.0f;
      v[c] = std::clamp(p, 0.0f, 1.0f);
    }
  }
  std::array<uint8_t, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const float b = std::trunc(v[c] * 255.0f + 0.5f);
    // Negative, NaN and oversized values clamp before the conversion.
    out[c] = static_cast<uint8_t>(b > 0.0f ? (b < 255.0f ? b : 255.0f) : 0.0f);
  }
  return out;
}

void fill_rect_solid(Surface& surface, const raster::IntRect& rect,
                     const std::array<float, 4>& color) {
  const raster::IntRect r = rect.intersect(surface.bounds());
  if (r.is_empty()) return;
  const std::array<uint8_t, 4> s = solid_bytes(color);
  const size_t n = static_cast<size_t>(r.width());
  const uint32_t inv = 255u - s[3];
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t* p = surface.pixmap.row(y - surface.origin_y).data() +
                 static_cast<size_t>(r.x0 - surface.origin_x) * 4;
    for (size_t i = 0; i < n * 4; i += 4) {
      for (size_t c = 0; c < 4; ++c) {
        p[i + c] = s[3] == 255 ? s[c]
                               : static_cast<uint8_t>(std::min<uint32_t>(
                                     255, s[c] + ((p[i + c] * inv + 255) >> 8)));
      }
    }
  }
}

}  // namespace pelm::soft
