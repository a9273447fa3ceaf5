/*
 * Combines pixel rows in integer byte arithmetic: source-over and cross-fade between surfaces,
 * plus solid-colour fills. The surface-to-surface calls cut their region against both surfaces,
 * the clip and the coverage, turn the opacity or fade amount into a 0–255 factor, then hand each
 * row and its weights to a row function. Source-over rows have AVX2, SSE2 and scalar forms, each
 * leaving its leftover pixels to the next narrower one, and they must agree to the byte.
 * fill_rect_solid takes no weights and blends with its own shift-based rounding.
 */
#include "render_soft/surface/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "render_soft/internal/bytes.h"
#include "render_soft/internal/over_rows.h"
#include "render_soft/internal/simd.h"
#include "render_soft/surface/weights.h"

namespace pelm::soft {

namespace {

using internal::mul255;

// The region both routines work on; empty when any part is missing.
raster::IntRect work_region(const Surface& target, const Surface& source,
                            const raster::IntRect& rect, const Coverage* coverage,
                            const Clip* clip) {
  // A mask whose size does not match its rectangle gives an empty region, so the callers stop
  // before a row of weights is read past its end.
  if ((coverage && !coverage->fits()) || (clip && !clip->masks_fit())) return {};
  // Cutting by the bounds of both surfaces keeps the row offsets in composite and in lerp_into's
  // copy inside each pixmap, whatever rect the caller passes.
  raster::IntRect r = target.bounds().intersect(rect).intersect(source.bounds());
  if (clip) r = r.intersect(clip->rect);
  if (coverage) r = r.intersect(coverage->rect);
  return r;
}

}  // namespace

namespace internal {

// One pixel of source-over. A weight of 0 or a transparent source leaves the target; otherwise
// the source is scaled by the weight (an identity for 255, so opaque pixels at full weight are
// copied) and composited.
inline void over_pixel(uint8_t* t, const uint8_t* s, uint32_t w) {
  // The alpha test matters when a transparent source carries colour bytes: s = (40, 0, 0, 0) at
  // full weight would otherwise add 40 to the target's first byte.
  if (w == 0 || s[3] == 0) return;
  const uint32_t sa = mul255(s[3], w);
  for (int c = 0; c < 4; ++c) {
    // With s = (128, 0, 0, 128) and w = 128 the scaled source is (64, 0, 0, 64), so a white target
    // becomes (64 + 191, 191, 191, 255). The min takes effect when a colour byte exceeds its
    // alpha: 200 with alpha 100 over 255 would reach 355.
    t[c] = static_cast<uint8_t>(std::min<uint32_t>(255, mul255(s[c], w) + mul255(t[c], 255 - sa)));
  }
}

#if defined(__SSE2__)
// The same on 16-bit lanes, two pixels per register; the saturating pack is the min(255, …).
inline __m128i mul255_epi16(__m128i a, __m128i b) {
  // Rounds a·b / 255 to nearest without a division. The largest x is 255·255 + 128 = 65153 and the
  // largest sum 65153 + 254 = 65407, which fit an unsigned 16-bit lane as long as a and b stay
  // within 0–255.
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

inline __m128i over_half(__m128i s, __m128i t, __m128i w) {
  const __m128i ss = mul255_epi16(s, w);
  // Selector 0xFF copies lane 3 of each pixel, its already weighted alpha, over all four lanes;
  // the low and high shuffles handle one pixel each.
  const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(ss, 0xFF), 0xFF);
  return _mm_add_epi16(ss, mul255_epi16(t, _mm_sub_epi16(_mm_set1_epi16(255), sa)));
}

// Four pixels; `wb` holds each pixel's weight in all four of its bytes.
inline void over4(uint8_t* dst, const uint8_t* src, __m128i wb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i lo = over_half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(t, zero),
                               _mm_unpacklo_epi8(wb, zero));
  const __m128i hi = over_half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(t, zero),
                               _mm_unpackhi_epi8(wb, zero));
  const __m128i keep =
      _mm_or_si128(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero), _mm_cmpeq_epi32(wb, zero));
  const __m128i out =
      _mm_or_si128(_mm_and_si128(keep, t), _mm_andnot_si128(keep, _mm_packus_epi16(lo, hi)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
}
#endif

// A null weights pointer means factor applies to each of the n pixels. Otherwise weights holds n
// bytes and factor is ignored, so any opacity must already be multiplied into them. The buffers
// are declared __restrict, so dst must not overlap the others.
void over_row_sse2(uint8_t* __restrict dst, const uint8_t* __restrict src,
                   const uint8_t* __restrict weights, uint32_t factor, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i fb = _mm_set1_epi8(static_cast<char>(factor));
  for (; i + 4 <= n; i += 4) {
    __m128i wb = fb;
    if (weights) {
      uint32_t w4;
      std::memcpy(&w4, weights + i, 4);
      const __m128i w = _mm_cvtsi32_si128(static_cast<int>(w4));
      // Doubling twice spreads each weight across its pixel: bytes a b c d become aabbccdd, then
      // aaaabbbbccccdddd.
      const __m128i w2 = _mm_unpacklo_epi8(w, w);
      wb = _mm_unpacklo_epi16(w2, w2);
    }
    over4(dst + i * 4, src + i * 4, wb);
  }
#endif
  for (; i < n; ++i) over_pixel(dst + i * 4, src + i * 4, weights ? weights[i] : factor);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PELM_SOFT_HAS_AVX2 1
// Eight pixels at a time; each 128-bit half works exactly like over4.
__attribute__((target("avx2"))) inline __m256i mul255_epi16_avx2(__m256i a, __m256i b) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i over_half_avx2(__m256i s, __m256i t, __m256i w) {
  const __m256i ss = mul255_epi16_avx2(s, w);
  const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(ss, 0xFF), 0xFF);
  return _mm256_add_epi16(ss, mul255_epi16_avx2(t, _mm256_sub_epi16(_mm256_set1_epi16(255), sa)));
}

__attribute__((target("avx2"))) void over_row_avx2(uint8_t* __restrict dst,
                                                   const uint8_t* __restrict src,
                                                   const uint8_t* __restrict weights,
                                                   uint32_t factor, size_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fb = _mm256_set1_epi8(static_cast<char>(factor));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i wb = fb;
    if (weights) {
      int64_t w8;
      std::memcpy(&w8, weights + i, 8);
      const __m256i w32 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(w8));
      wb = _mm256_mullo_epi32(w32, _mm256_set1_epi32(0x01010101));
    }
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i * 4));
    // Unpack and pack both work within 128-bit halves, so pixels 0, 1, 4, 5 go through lo and 2,
    // 3, 6, 7 through hi, and packing puts them back in order.
    const __m256i lo = over_half_avx2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(t, zero),
                                      _mm256_unpacklo_epi8(wb, zero));
    const __m256i hi = over_half_avx2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(t, zero),
                                      _mm256_unpackhi_epi8(wb, zero));
    const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero),
                                         _mm256_cmpeq_epi32(wb, zero));
    const __m256i out = _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), t, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), out);
  }
  // Up to 7 pixels remain. A null weights must stay null here: adding i to it would give a
  // non-null pointer and select the weighted path.
  over_row_sse2(dst + i * 4, src + i * 4, weights ? weights + i : nullptr, factor, n - i);
}
#endif

using RowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, size_t);

}  // namespace internal

namespace {

using internal::mul255;
using internal::over_row_sse2;
using RowFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, size_t);
#if defined(PELM_SOFT_HAS_AVX2)
using internal::over_row_avx2;
#endif

// The widest source-over row the processor runs, chosen once.
RowFn over_row() {
#if defined(PELM_SOFT_HAS_AVX2)
  static const RowFn fn = __builtin_cpu_supports("avx2") ? over_row_avx2 : over_row_sse2;
  return fn;
#else
  return over_row_sse2;
#endif
}

PELM_SOFT_CLONES void lerp_row(uint8_t* __restrict dst, const uint8_t* __restrict src,
                               const uint8_t* __restrict weights, uint32_t factor, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // No pixel is skipped for a transparent source, since fading towards one must lower the
    // target. For t = 200, s = 10 and g = 64 the result is 150 + 3 = 153.
    const uint32_t g = weights ? weights[i] : factor;
    for (int c = 0; c < 4; ++c) {
      uint8_t& t = dst[i * 4 + c];
      t = static_cast<uint8_t>(
          std::min<uint32_t>(255, mul255(t, 255 - g) + mul255(src[i * 4 + c], g)));
    }
  }
}

void composite(Surface& target, const Surface& source, const raster::IntRect& r,
               const Coverage* coverage, const Clip* clip, uint8_t factor, RowFn fn) {
  Weights weights(coverage, clip, factor);
  const size_t n = static_cast<size_t>(r.width());
  for (int32_t y = r.y0; y < r.y1; ++y) {
    // An empty optional means factor applies along the whole row; a span replaces factor in the
    // row function, so it has to include it.
    const std::optional<std::span<const uint8_t>> w = weights.row(y, r.x0, r.x1);
    // r is in device coordinates and each surface subtracts its own origin: with origin_x = −5 and
    // r.x0 = −3 the row starts 2 pixels, or 8 bytes, in.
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
  composite(target, source, r, coverage, clip, factor, over_row());
}

void over_solid_into(Surface& target, const std::array<uint8_t, 4>& bytes,
                     const raster::IntRect& rect, const Clip* clip) {
  if ((clip && !clip->masks_fit()) || bytes[3] == 0) return;
  raster::IntRect r = target.bounds().intersect(rect);
  if (clip) r = r.intersect(clip->rect);
  if (r.is_empty()) return;
  const size_t n = static_cast<size_t>(r.width());
  // One row of the colour serves every target row, and since its pixels are equal a run can read
  // from its start whatever the run's position.
  std::vector<uint8_t> source(n * 4);
  for (size_t i = 0; i < n * 4; i += 4) std::memcpy(&source[i], bytes.data(), 4);
  Weights weights(nullptr, clip, 255);
  const RowFn fn = over_row();
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t* dst = target.pixmap.row(y - target.origin_y).data() +
                   static_cast<size_t>(r.x0 - target.origin_x) * 4;
    const std::optional<std::span<const uint8_t>> w = weights.row(y, r.x0, r.x1);
    if (!w) {
      fn(dst, source.data(), nullptr, 255, n);
      continue;
    }
    // Runs of 16-pixel blocks with any nonzero weight; blocks of zero weights keep the target.
    const uint8_t* ws = w->data();
    // ORs the block's weights together, eight bytes at a time and the rest singly. The last block
    // may be short: with n = 50 the block at 48 has 2 weights.
    auto empty_block = [&](size_t at) {
      const size_t end = std::min(n, at + 16);
      uint64_t any = 0;
      size_t i = at;
      for (; i + 8 <= end; i += 8) {
        uint64_t v;
        std::memcpy(&v, ws + i, 8);
        any |= v;
      }
      for (; i < end; ++i) any |= ws[i];
      return any == 0;
    };
    size_t at = 0;
    // Joins neighbouring blocks into one call. If n = 50 and the blocks at 0, 16 and 48 have ink,
    // the runs are [0, 32) and [48, 50), the second end of 64 being cut to n.
    while (at < n) {
      while (at < n && empty_block(at)) at += 16;
      if (at >= n) break;
      size_t end = at + 16;
      while (end < n && !empty_block(end)) end += 16;
      end = std::min(end, n);
      fn(dst + at * 4, source.data(), ws + at, 255, end - at);
      at = end;
    }
  }
}

void lerp_into(Surface& target, const Surface& source, const raster::IntRect& rect,
               const Coverage* coverage, const Clip* clip, double t) {
  const raster::IntRect r = work_region(target, source, rect, coverage, clip);
  const uint8_t factor = internal::unit_to_factor(t);
  if (r.is_empty()) return;
  const bool masked = (coverage && coverage->mask) || (clip && clip->mask);
  if (!masked && factor == 0) return;
  // With g = 255 the formula reduces to mul255(t, 0) + mul255(s, 255) = s, so rows are copied.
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
  // At alpha exactly 1 the colour passes on unclamped and the byte conversion below limits it. So
  // an infinite channel becomes 255 at alpha 1, but 0 at alpha 0.5, where the non-finite product
  // is zeroed.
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

namespace {

// A translucent colour over n pixels: each byte becomes min(255, s + ((t·inv + 255) >> 8)).
PELM_SOFT_CLONES void solid_over_row(uint8_t* __restrict p, const std::array<uint8_t, 4>& s,
                                     uint32_t inv, size_t n) {
  // The + 255 keeps an opaque target opaque: (255·inv + 255) >> 8 is exactly inv, and s[3] + inv =
  // 255. This rounding differs from mul255, which gives 0 for t = inv = 1 where this gives 1, so
  // the two blends are not interchangeable.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(inv));
  const __m128i round = _mm_set1_epi16(255);
  uint32_t word;
  std::memcpy(&word, s.data(), 4);
  const __m128i colour = _mm_set1_epi32(static_cast<int>(word));
  for (; i + 4 <= n; i += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    // t·inv + 255 ≤ 255·255 + 255 fits 16 unsigned bits; the saturating add is the min.
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), k), round), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), k), round), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_adds_epu8(colour, _mm_packus_epi16(lo, hi)));
  }
#endif
  for (; i < n; ++i) {
    for (size_t c = 0; c < 4; ++c)
      p[4 * i + c] = static_cast<uint8_t>(std::min<uint32_t>(255, s[c] + ((p[4 * i + c] * inv + 255) >> 8)));
  }
}

}  // namespace

void fill_rect_solid(Surface& surface, const raster::IntRect& rect,
                     const std::array<float, 4>& color) {
  const raster::IntRect r = rect.intersect(surface.bounds());
  if (r.is_empty()) return;
  const std::array<uint8_t, 4> s = solid_bytes(color);
  const size_t n = static_cast<size_t>(r.width());
  // With colour channels in [0, 1], alpha 0 needs no special case: s is all zero, inv is 255 and
  // (t·255 + 255) >> 8 gives t back.
  const uint32_t inv = 255u - s[3];
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t* p = surface.pixmap.row(y - surface.origin_y).data() +
                 static_cast<size_t>(r.x0 - surface.origin_x) * 4;
    if (s[3] != 255) {
      solid_over_row(p, s, inv, n);
      continue;
    }
    for (size_t i = 0; i < n * 4; i += 4) std::memcpy(p + i, s.data(), 4);
  }
}

}  // namespace pelm::soft
