#include "render_soft/paint/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define PELM_IMAGE_AVX2 1
#endif

#include "media/placement/placement.h"
#include "render_soft/internal/bytes.h"
#include "render_soft/internal/simd.h"
#include "render_soft/paint/coverage.h"
#include "render_soft/paint/shade.h"

namespace pelm::soft {

namespace {

// Index of a texel along one side: clamped (pad) or wrapped (repeat).
inline uint32_t texel(int64_t i, uint32_t n, bool repeat) {
  if (repeat) {
    const int64_t m = i % int64_t{n};
    return static_cast<uint32_t>(m < 0 ? m + n : m);
  }
  return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, int64_t{n} - 1));
}

Affine of(const media::Matrix& m) {
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// Device pixels to level points for one level: the inverse of element ∘ level matrix.
std::optional<Affine> level_inverse(const Affine& m, const media::FillPlacement& p,
                                    double level_scale) {
  return m.mul(of(media::level_matrix(p, level_scale))).invert();
}

double image_opacity(Warnings& warnings, const doc::ImageFill& fill, const Tokens* tokens) {
  if (!fill.opacity) return 1.0;
  if (std::isfinite(*fill.opacity)) return std::clamp(*fill.opacity, 0.0, 1.0);
  if (fill.opacity_token && tokens && tokens->styles) {
    if (auto v = tokens->styles->resolve(*fill.opacity_token, tokens->scope)) {
      const auto* n = std::get_if<doc::ds::TokenValue::Number>(&v->v);
      if (n && std::isfinite(n->value)) return std::clamp(n->value, 0.0, 1.0);
    }
  }
  warnings.insert("unresolved image opacity token $" + fill.opacity_token.value_or("?") +
                  ": using 1");
  return 1.0;
}

constexpr uint64_t LANE_MASK = 0x00FF00FF00FF00FFull;
constexpr uint64_t HALF = 0x0080008000800080ull;

// Four bytes spread into the low halves of four 16-bit lanes, and back.
inline uint64_t lanes(const uint8_t* p) {
  uint32_t x = 0;
  std::memcpy(&x, p, 4);
  uint64_t v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  return (v | (v << 8)) & LANE_MASK;
}

inline uint32_t unlanes(uint64_t v) {
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(v | (v >> 16));
}

// One bilinear sample at fixed-point position (fu, fv), in 1/256 texel: four texels mixed with
// 8-bit weights, each step rounded.
PELM_SOFT_INLINE uint32_t sample_at(const media::MipLevel& level, int64_t fu, int64_t fv,
                                    bool repeat) {
  const auto w = static_cast<int64_t>(level.width), h = static_cast<int64_t>(level.height);
  const uint8_t* px = level.rgba.data();
  const size_t stride = static_cast<size_t>(w) * 4;
  const int64_t ix = fu >> 8, iy = fv >> 8;
  const auto tx = static_cast<uint32_t>(fu & 255), ty = static_cast<uint32_t>(fv & 255);
  uint32_t xa = 0, xb = 0, ya = 0, yb = 0;
  if (ix >= 0 && ix + 1 < w && iy >= 0 && iy + 1 < h) {
#if defined(__SSE2__)
    const uint8_t* a = px + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * 4;
    return bilinear_mix(a, a + stride, tx, ty);
#else
    xa = static_cast<uint32_t>(ix);
    xb = xa + 1;
    ya = static_cast<uint32_t>(iy);
    yb = ya + 1;
#endif
  } else {
    xa = texel(ix, level.width, repeat);
    xb = texel(ix + 1, level.width, repeat);
    ya = texel(iy, level.height, repeat);
    yb = texel(iy + 1, level.height, repeat);
  }
  const uint8_t* row_a = px + ya * stride;
  const uint8_t* row_b = px + yb * stride;
  // The four channels side by side in 16-bit lanes: horizontal then vertical weights of 8 bits,
  // each step rounded to nearest.
  const uint64_t top = lanes(row_a + xa * 4) * (256 - tx) + lanes(row_a + xb * 4) * tx;
  const uint64_t bottom = lanes(row_b + xa * 4) * (256 - tx) + lanes(row_b + xb * 4) * tx;
  const uint64_t t8 = ((top + HALF) >> 8) & LANE_MASK, b8 = ((bottom + HALF) >> 8) & LANE_MASK;
  return unlanes((((t8 * (256 - ty) + b8 * ty) + HALF) >> 8) & LANE_MASK);
}

constexpr double LIMIT = 1 << 30;
constexpr double BIAS = 549755813888.0;  // 2^39

// A level coordinate clamped to ±2^30; NaN (an infinite step times 0) to the lower end.
inline double clamped(double x) {
  return x > -LIMIT ? std::min(x, LIMIT) : -LIMIT;
}

// A level coordinate in 1/256 texel, rounded: floor(x × 256 + 0.5) as a truncation of a positive
// number (|x| < 2^39 after the clamp).
inline int64_t fixed(double x) {
  return static_cast<int64_t>(x * 256.0 + 0.5 + BIAS) - static_cast<int64_t>(BIAS);
}

// Pixels from..n of a row whose first centre maps to (u0, v0), one per step.
void sample_run(const media::MipLevel& level, double u0, double v0, double du, double dv,
                size_t from, size_t n, bool repeat, uint8_t* out) {
  for (size_t i = from; i < n; ++i) {
    const double u = clamped(u0 + static_cast<double>(i) * du);
    const double v = clamped(v0 + static_cast<double>(i) * dv);
    const uint32_t packed = sample_at(level, fixed(u), fixed(v), repeat);
    std::memcpy(out + 4 * i, &packed, 4);
  }
}

#ifdef PELM_IMAGE_AVX2
// Per pixel the 16-bit weight pair (256 − t, t) of its fraction t = f & 255, spread for two
// pixel groups: group 0 gets pixels 0 and 2 (one per 128-bit half), group 1 pixels 1 and 3, each
// as four copies of 256 − t then four of t.
PELM_SOFT_AVX2 inline void spread_weights(__m128i f, __m256i& g0, __m256i& g1) {
  const __m128i t = _mm_and_si128(f, _mm_set1_epi32(255));
  const __m128i pairs = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), t), _mm_slli_epi32(t, 16));
  const __m256i both = _mm256_broadcastsi128_si256(pairs);
  g0 = _mm256_shuffle_epi8(both, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                                  8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11,
                                                  10, 11));
  g1 = _mm256_shuffle_epi8(both, _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7,  //
                                                  12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15,
                                                  14, 15, 14, 15));
}

// Weighted halves of each 128-bit half added, rounded and shifted: (x·w + y·w' + 128) >> 8 in the
// low four 16-bit lanes.
PELM_SOFT_AVX2 inline __m256i weigh(__m256i v, __m256i wts) {
  const __m256i m = _mm256_mullo_epi16(v, wts);
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(m, _mm256_srli_si256(m, 8)), _mm256_set1_epi16(128)), 8);
}

// Four bilinear samples, as `bilinear_mix` for each: the texel pair of pixel l in 64-bit lane l
// of `up` and the pair one row below in `dn`, fractions in the low bytes of the fixed-point
// positions fu and fv.
PELM_SOFT_AVX2 inline __m128i mix_pairs(__m256i up, __m256i dn, __m128i fu, __m128i fv) {
  __m256i wx0, wx1, wy0, wy1;
  spread_weights(fu, wx0, wx1);
  spread_weights(fv, wy0, wy1);
  const __m256i zero = _mm256_setzero_si256();
  // Group 0: pixels 0 and 2 (the low 8 bytes of each half); group 1: pixels 1 and 3.
  const __m256i t0 = weigh(_mm256_unpacklo_epi8(up, zero), wx0);
  const __m256i b0 = weigh(_mm256_unpacklo_epi8(dn, zero), wx0);
  const __m256i t1 = weigh(_mm256_unpackhi_epi8(up, zero), wx1);
  const __m256i b1 = weigh(_mm256_unpackhi_epi8(dn, zero), wx1);
  const __m256i r0 = weigh(_mm256_unpacklo_epi64(t0, b0), wy0);
  const __m256i r1 = weigh(_mm256_unpacklo_epi64(t1, b1), wy1);
  // Halves: (p0, p1) and (p2, p3) as 16-bit lanes, packed to bytes and joined.
  const __m256i packed = _mm256_packus_epi16(_mm256_unpacklo_epi64(r0, r1), zero);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// `mix_pairs` of the texel pairs at base + off[l] and one row (stride bytes) below.
PELM_SOFT_AVX2 inline __m128i mix_four(const uint8_t* base, __m256i off, size_t stride,
                                       __m128i fu, __m128i fv) {
  const auto* b = reinterpret_cast<const long long*>(base);
  const __m256i up = _mm256_i64gather_epi64(b, off, 1);
  const __m256i dn = _mm256_i64gather_epi64(
      b, _mm256_add_epi64(off, _mm256_set1_epi64x(static_cast<int64_t>(stride))), 1);
  return mix_pairs(up, dn, fu, fv);
}

// Per pixel its fraction t = f & 255 as four 16-bit lanes, for four pixels (256 bits).
PELM_SOFT_AVX2 inline __m256i spread_fractions(__m128i f) {
  const __m128i t = _mm_and_si128(f, _mm_set1_epi32(255));
  const __m256i both = _mm256_broadcastsi128_si256(t);
  return _mm256_shuffle_epi8(both, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,  //
                                                    8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13,
                                                    12, 13));
}

// (a·(256 − t) + b·t + 128) >> 8 on 16-bit lanes (every term below 2^16).
PELM_SOFT_AVX2 inline __m256i lerp8(__m256i a, __m256i b, __m256i t) {
  const __m256i s = _mm256_sub_epi16(_mm256_set1_epi16(256), t);
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, s), _mm256_mullo_epi16(b, t));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), 8);
}

// Four bilinear samples, as `bilinear_mix` for each, from the left texels of the four pixels
// (16 bytes, low half of `up`) and their right neighbours (high half), the same one row below
// in `dn`; tx spread by `spread_fractions`, ty likewise.
PELM_SOFT_AVX2 inline __m128i mix_split(__m256i up, __m256i dn, __m256i tx, __m256i ty) {
  const __m256i top = lerp8(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(up)),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(up, 1)), tx);
  const __m256i bottom = lerp8(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(dn)),
                               _mm256_cvtepu8_epi16(_mm256_extracti128_si256(dn, 1)), tx);
  const __m256i r = lerp8(top, bottom, ty);
  return _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}

// The texels of four pixels on one row of texels whose pairs start d[l] = 0 … 6 texels after
// `row` (eight texels readable there and one row below), split as `mix_split` takes them: two
// loads and a permutation each in place of gathers.
PELM_SOFT_AVX2 inline void near_pairs(const uint8_t* row, size_t stride, __m128i d, __m256i& up,
                                      __m256i& dn) {
  const __m256i pick =
      _mm256_inserti128_si256(_mm256_castsi128_si256(d), _mm_add_epi32(d, _mm_set1_epi32(1)), 1);
  up = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), pick);
  dn = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + stride)),
                                   pick);
}

// Whether four pixels' texel pairs start 0 … 6 texels after the first one's (d), on one row.
PELM_SOFT_AVX2 inline bool near_run(__m128i ix, __m128i iy, __m128i& d) {
  d = _mm_sub_epi32(ix, _mm_shuffle_epi32(ix, 0));
  const __m128i same_row = _mm_cmpeq_epi32(iy, _mm_shuffle_epi32(iy, 0));
  const __m128i near = _mm_andnot_si128(
      _mm_or_si128(_mm_cmplt_epi32(d, _mm_setzero_si128()), _mm_cmpgt_epi32(d, _mm_set1_epi32(6))),
      same_row);
  return _mm_movemask_epi8(near) == 0xFFFF;
}

// A row whose texel row does not change (dv = 0, the map has no rotation or skew): the row
// position, its weights and the two texel rows are worked out once; the column positions are the
// same double operations as in the general loop. Returns how many pixels were written (a
// multiple of four); the caller does the rest.
PELM_SOFT_AVX2 size_t sample_flat_avx2(const media::MipLevel& level, double u0, double du, int64_t fv,
                                       size_t n, uint8_t* out) {
  const auto w = static_cast<int64_t>(level.width);
  const size_t stride = static_cast<size_t>(w) * 4;
  const uint8_t* row = level.rgba.data() + static_cast<size_t>(fv >> 8) * stride;
  const __m256i ty = spread_fractions(_mm_set1_epi32(static_cast<int32_t>(fv)));
  const __m256d lim_lo = _mm256_set1_pd(-LIMIT), lim_hi = _mm256_set1_pd(LIMIT);
  const __m256d k256 = _mm256_set1_pd(256.0), half = _mm256_set1_pd(0.5);
  const __m256d bias = _mm256_set1_pd(BIAS), top = _mm256_set1_pd(2147483647.0);
  const __m256d vu = _mm256_set1_pd(u0), vdu = _mm256_set1_pd(du), zero = _mm256_setzero_pd();
  const __m256d four = _mm256_set1_pd(4);
  const __m128i last_x = _mm_set1_epi32(static_cast<int32_t>(w - 1));
  const __m128i same = _mm_setzero_si128();
  __m256d idx = _mm256_set_pd(3, 2, 1, 0);
  size_t i = 0;
  // Positions grow with the pixel index when du ≥ 0 (each operation rounds monotonically), so
  // when the first and last pixels' texel pairs lie inside the level every pixel's does; with
  // du ≤ 1.5 four pixels span at most 4.5 texels. Such rows skip the per-step checks but one.
  const double last = static_cast<double>(n > 0 ? n - 1 : 0);
  const int64_t first_fu = fixed(clamped(u0)), last_fu = fixed(clamped(u0 + last * du));
  if (du >= 0 && du <= 1.5 && first_fu >= 0 && (last_fu >> 8) + 1 < w && last_fu <= 2147483647) {
    for (; i + 4 <= n; i += 4, idx = _mm256_add_pd(idx, four)) {
      // Every position lies within the level here, well inside the clamp's ±2^30.
      const __m256d u = _mm256_add_pd(vu, _mm256_mul_pd(idx, vdu));
      const __m128i iu = _mm256_cvttpd_epi32(_mm256_sub_pd(
          _mm256_floor_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u, k256), half), bias)), bias));
      const __m128i ix = _mm_srai_epi32(iu, 8);
      const int64_t x0 = _mm_cvtsi128_si32(ix);
      if (x0 + 8 > w) break;
      __m256i up, dn;
      near_pairs(row + static_cast<size_t>(x0) * 4, stride, _mm_sub_epi32(ix, _mm_shuffle_epi32(ix, 0)), up, dn);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), mix_split(up, dn, spread_fractions(iu), ty));
    }
  }
  for (; i + 4 <= n; i += 4, idx = _mm256_add_pd(idx, four)) {
    const __m256d u = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(vu, _mm256_mul_pd(idx, vdu)), lim_lo), lim_hi);
    const __m256d fu = _mm256_sub_pd(
        _mm256_floor_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u, k256), half), bias)), bias);
    const __m256d in = _mm256_and_pd(_mm256_cmp_pd(fu, zero, _CMP_GE_OQ), _mm256_cmp_pd(fu, top, _CMP_LE_OQ));
    if (_mm256_movemask_pd(in) != 0xF) break;
    const __m128i iu = _mm256_cvttpd_epi32(fu);
    const __m128i ix = _mm_srai_epi32(iu, 8);
    __m128i d;
    const int64_t x0 = _mm_cvtsi128_si32(ix);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(last_x, ix))) != 0xF || !near_run(ix, same, d) ||
        x0 + 8 > w)
      break;
    __m256i up, dn;
    near_pairs(row + static_cast<size_t>(x0) * 4, stride, d, up, dn);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), mix_split(up, dn, spread_fractions(iu), ty));
  }
  return i;
}

// The same positions four at a time (the same double operations, so the same fixed-point
// values); positions outside 0 … 2^31 / 256 texels take the one-pixel path.
PELM_SOFT_AVX2 void sample_run_avx2(const media::MipLevel& level, double u0, double v0,
                                    double du, double dv, size_t n, bool repeat, uint8_t* out) {
  const __m256d lim_lo = _mm256_set1_pd(-LIMIT), lim_hi = _mm256_set1_pd(LIMIT);
  const __m256d k256 = _mm256_set1_pd(256.0), half = _mm256_set1_pd(0.5);
  const __m256d bias = _mm256_set1_pd(BIAS), top = _mm256_set1_pd(2147483647.0);
  const __m256d vu = _mm256_set1_pd(u0), vv = _mm256_set1_pd(v0);
  const __m256d vdu = _mm256_set1_pd(du), vdv = _mm256_set1_pd(dv), zero = _mm256_setzero_pd();
  __m256d idx = _mm256_set_pd(3, 2, 1, 0);
  const __m256d four = _mm256_set1_pd(4);
  const auto w = static_cast<int64_t>(level.width), h = static_cast<int64_t>(level.height);
  const uint8_t* px = level.rgba.data();
  const size_t stride = static_cast<size_t>(w) * 4;
  const __m128i last_x = _mm_set1_epi32(static_cast<int32_t>(w - 1));
  const __m128i last_y = _mm_set1_epi32(static_cast<int32_t>(h - 1));
  const __m256i vstride = _mm256_set1_epi64x(static_cast<int64_t>(stride));
  size_t i = 0;
  if (dv == 0) {
    // One texel row pair for the whole row, when it lies inside the level.
    const int64_t fv = fixed(clamped(v0));
    if (fv >= 0 && (fv >> 8) + 1 < h) {
      i = sample_flat_avx2(level, u0, du, fv, n, out);
      idx = _mm256_add_pd(idx, _mm256_set1_pd(static_cast<double>(i)));
    }
  }
  for (; i + 4 <= n; i += 4, idx = _mm256_add_pd(idx, four)) {
    // Finite inputs only reach here, so max and min clamp as std::clamp does.
    const __m256d u = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(vu, _mm256_mul_pd(idx, vdu)), lim_lo), lim_hi);
    const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(vv, _mm256_mul_pd(idx, vdv)), lim_lo), lim_hi);
    const __m256d fu = _mm256_sub_pd(
        _mm256_floor_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u, k256), half), bias)), bias);
    const __m256d fv = _mm256_sub_pd(
        _mm256_floor_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(v, k256), half), bias)), bias);
    const __m256d in = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(fu, zero, _CMP_GE_OQ), _mm256_cmp_pd(fu, top, _CMP_LE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(fv, zero, _CMP_GE_OQ), _mm256_cmp_pd(fv, top, _CMP_LE_OQ)));
    if (_mm256_movemask_pd(in) != 0xF) {
      sample_run(level, u0, v0, du, dv, i, i + 4, repeat, out);
      continue;
    }
    const __m128i iu = _mm256_cvttpd_epi32(fu), iv = _mm256_cvttpd_epi32(fv);
    const __m128i ix = _mm_srai_epi32(iu, 8), iy = _mm_srai_epi32(iv, 8);
    // Interior: texel pairs ix, ix + 1 and rows iy, iy + 1 all inside the level.
    const __m128i in_x = _mm_cmpgt_epi32(last_x, ix), in_y = _mm_cmpgt_epi32(last_y, iy);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(in_x, in_y))) != 0xF) {
      alignas(16) int32_t su[4], sv[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(su), iu);
      _mm_store_si128(reinterpret_cast<__m128i*>(sv), iv);
      for (size_t l = 0; l < 4; ++l) {
        const uint32_t packed = sample_at(level, su[l], sv[l], repeat);
        std::memcpy(out + 4 * (i + l), &packed, 4);
      }
      continue;
    }
    // Pixels on one texel row whose pairs lie within eight texels: read with two plain loads.
    __m128i d;
    const int64_t x0 = _mm_cvtsi128_si32(ix);
    if (near_run(ix, iy, d) && x0 + 8 <= w) {
      const uint8_t* row = px + static_cast<size_t>(_mm_cvtsi128_si32(iy)) * stride + static_cast<size_t>(x0) * 4;
      __m256i up, dn;
      near_pairs(row, stride, d, up, dn);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                       mix_split(up, dn, spread_fractions(iu), spread_fractions(iv)));
      continue;
    }
    // Byte offsets iy · stride + ix · 4 in 64 bits (both factors below 2^32).
    const __m256i off = _mm256_add_epi64(_mm256_mul_epu32(_mm256_cvtepi32_epi64(iy), vstride),
                                         _mm256_slli_epi64(_mm256_cvtepi32_epi64(ix), 2));
    const __m128i packed = mix_four(px, off, stride, iu, iv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), packed);
  }
  sample_run(level, u0, v0, du, dv, i, n, repeat, out);
}
#endif

#if defined(__SSE2__)
// mul255 on 16-bit lanes holding products below 2^16: (x + (x >> 8)) >> 8 of x = p·q + 128.
inline __m128i mul255_epi16(__m128i p, __m128i q) {
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(p, q), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Two pixels' mix on 16-bit lanes: u at f8 over c.
inline __m128i mix_two(__m128i c, __m128i u, __m128i f) {
  const __m128i uf = mul255_epi16(u, f);
  const __m128i ua = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uf, 0xFF), 0xFF);
  return _mm_add_epi16(uf, mul255_epi16(c, _mm_sub_epi16(_mm_set1_epi16(255), ua)));
}
#endif

}  // namespace

#ifdef PELM_IMAGE_AVX2
namespace {

// mul255 on 16-bit lanes, as `mul255_epi16`.
PELM_SOFT_AVX2 inline __m256i mul255_epi16_wide(__m256i p, __m256i q) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(p, q), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// `mix_image_levels` eight pixels per step; returns how many pixels it mixed.
PELM_SOFT_AVX2 size_t mix_levels_avx2(uint8_t* c, const uint8_t* u, size_t n, uint32_t f8) {
  const __m256i f = _mm256_set1_epi16(static_cast<short>(f8)), full = _mm256_set1_epi16(255);
  const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                         6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 4 * i));
    const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + 4 * i));
    __m256i half[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i zero = _mm256_setzero_si256();
      const __m256i cw = k ? _mm256_unpackhi_epi8(cv, zero) : _mm256_unpacklo_epi8(cv, zero);
      const __m256i uw = k ? _mm256_unpackhi_epi8(uv, zero) : _mm256_unpacklo_epi8(uv, zero);
      const __m256i uf = mul255_epi16_wide(uw, f);
      const __m256i ua = _mm256_shuffle_epi8(uf, alpha);
      half[k] = _mm256_add_epi16(uf, mul255_epi16_wide(cw, _mm256_sub_epi16(full, ua)));
    }
    // Sums stay below 2^9; the signed-to-unsigned pack caps them at 255.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + 4 * i), _mm256_packus_epi16(half[0], half[1]));
  }
  return i;
}

}  // namespace
#endif

void mix_image_levels(uint8_t* c, const uint8_t* u, size_t n, uint32_t f8) {
  size_t i = 0;
#ifdef PELM_IMAGE_AVX2
  if (internal::has_avx2()) i = mix_levels_avx2(c, u, n, f8);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), f = _mm_set1_epi16(static_cast<short>(f8));
  for (; i + 4 <= n; i += 4) {
    const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4 * i));
    const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 4 * i));
    const __m128i lo = mix_two(_mm_unpacklo_epi8(cv, zero), _mm_unpacklo_epi8(uv, zero), f);
    const __m128i hi = mix_two(_mm_unpackhi_epi8(cv, zero), _mm_unpackhi_epi8(uv, zero), f);
    // Sums stay below 2^9; the signed-to-unsigned pack caps them at 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 4 * i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    uint8_t* p = c + 4 * i;
    const uint8_t* q = u + 4 * i;
    const uint32_t ua = internal::mul255(q[3], f8);
    for (int ch = 0; ch < 4; ++ch) {
      p[ch] = static_cast<uint8_t>(
          std::min<uint32_t>(255, internal::mul255(q[ch], f8) + internal::mul255(p[ch], 255 - ua)));
    }
  }
}

void scale_bytes(uint8_t* p, size_t n, uint32_t k8) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(k8));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = mul255_epi16(_mm_unpacklo_epi8(v, zero), k);
    const __m128i hi = mul255_epi16(_mm_unpackhi_epi8(v, zero), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) p[i] = internal::mul255(p[i], k8);
}

void sample_image_row(const media::MipLevel& level, const Affine& inv, int32_t x0, int32_t y, size_t n,
                bool repeat, uint8_t* out) {
  const double cx = x0 + 0.5, cy = y + 0.5;
  const double u0 = inv.a * cx + inv.c * cy + inv.e - 0.5,
               v0 = inv.b * cx + inv.d * cy + inv.f - 0.5;
#ifdef PELM_IMAGE_AVX2
  if (internal::has_avx2() && std::isfinite(u0) && std::isfinite(v0) && std::isfinite(inv.a) &&
      std::isfinite(inv.b)) {
    sample_run_avx2(level, u0, v0, inv.a, inv.b, n, repeat, out);
    return;
  }
#endif
  sample_run(level, u0, v0, inv.a, inv.b, 0, n, repeat, out);
}

uint32_t bilinear_mix(const uint8_t* upper, const uint8_t* lower, uint32_t tx, uint32_t ty) {
#if defined(__SSE2__)
  // On 16-bit lanes: the upper pair's four channels of each texel side by side, weighed, the two
  // texels added (the high half onto the low), rounded; the same for the lower pair; then the rows.
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  const auto wl = static_cast<short>(256 - tx), wr = static_cast<short>(tx);
  const __m128i wx = _mm_set_epi16(wr, wr, wr, wr, wl, wl, wl, wl);
  __m128i t = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)), zero), wx);
  __m128i u = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower)), zero), wx);
  t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), half), 8);
  u = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(u, _mm_srli_si128(u, 8)), half), 8);
  __m128i m = _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(static_cast<short>(256 - ty))),
                            _mm_mullo_epi16(u, _mm_set1_epi16(static_cast<short>(ty))));
  m = _mm_srli_epi16(_mm_add_epi16(m, half), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
#else
  const uint64_t top = lanes(upper) * (256 - tx) + lanes(upper + 4) * tx;
  const uint64_t bottom = lanes(lower) * (256 - tx) + lanes(lower + 4) * tx;
  const uint64_t t8 = ((top + HALF) >> 8) & LANE_MASK, b8 = ((bottom + HALF) >> 8) & LANE_MASK;
  return unlanes((((t8 * (256 - ty) + b8 * ty) + HALF) >> 8) & LANE_MASK);
#endif
}

std::array<float, 4> sample_bilinear(const media::MipLevel& level, double x, double y,
                                     bool repeat) {
  const double fx = x - 0.5, fy = y - 0.5;
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const auto tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
  const auto ix = static_cast<int64_t>(std::clamp(x0, -4e9, 4e9)),
             iy = static_cast<int64_t>(std::clamp(y0, -4e9, 4e9));
  const uint32_t xa = texel(ix, level.width, repeat), xb = texel(ix + 1, level.width, repeat);
  const uint32_t ya = texel(iy, level.height, repeat), yb = texel(iy + 1, level.height, repeat);
  const uint8_t* px = level.rgba.data();
  const size_t stride = size_t{level.width} * 4;
  const uint8_t* p00 = px + ya * stride + xa * 4;
  const uint8_t* p10 = px + ya * stride + xb * 4;
  const uint8_t* p01 = px + yb * stride + xa * 4;
  const uint8_t* p11 = px + yb * stride + xb * 4;
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const float top = p00[c] + (p10[c] - p00[c]) * tx;
    const float bottom = p01[c] + (p11[c] - p01[c]) * tx;
    out[c] = top + (bottom - top) * ty;
  }
  return out;
}

double image_lod(const Affine& m, const media::Matrix& p) {
  const double a = m.a * p.a + m.c * p.b, b = m.b * p.a + m.d * p.b;
  const double c = m.a * p.c + m.c * p.d, d = m.b * p.c + m.d * p.d;
  return std::log2(1.0 / std::sqrt(std::fabs(a * d - b * c)));
}

void fill_image(Warnings& warnings, Surface& surface, const raster::Path& path,
                raster::FillRule rule, const doc::ImageFill& fill, const Affine& m,
                const Clip* clip, double w, double h, double opacity, FillCache& cache,
                const media::ImageCache& images) {
  std::vector<std::string> notes;
  auto got = images.get(fill.src, notes);
  for (std::string& n : notes) warnings.insert(std::move(n));
  if (!got) {
    warnings.insert(got.error().message);
    return;
  }
  const media::Image& img = **got;
  const media::FillPlacement p = media::placement(fill, w, h, img.width(), img.height());
  if (p.cropped) warnings.insert(CROP_WARNING);
  const double alpha = std::clamp(opacity * image_opacity(warnings, fill, cache.tokens), 0.0, 1.0);
  if (!(alpha > 0)) return;
  // A placed image that leaves part of the box empty is clipped to its own rectangle.
  std::optional<Clip> own;
  if (p.partial) {
    const auto corners = media::image_corners(p, img.width(), img.height());
    raster::PathBuilder b;
    b.move_to(static_cast<float>(corners[0].x), static_cast<float>(corners[0].y));
    for (size_t i = 1; i < 4; ++i)
      b.line_to(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
    b.close();
    std::optional<raster::Path> quad = b.finish();
    if (!quad) return;
    own = clip_inside(clip, surface.bounds(), *quad, m);
    if (!own) return;
    clip = &*own;
  }
  raster::IntRect region = surface.bounds();
  if (clip) region = region.intersect(clip->rect);
  const std::optional<Coverage> cov = cache.coverage(path, rule, m, region);
  if (!cov) return;
  const double lod = image_lod(m, p.matrix);
  const bool repeat = p.tiled;
  const auto lo_level =
      static_cast<uint32_t>(std::isfinite(lod) && lod > 0 ? std::min(std::floor(lod), 16.0) : 0.0);
  const double f =
      std::isfinite(lod) && lod > 0 ? std::clamp(lod - std::floor(lod), 0.0, 1.0) : 0.0;
  const media::LevelRef lo = img.level(lo_level);
  const std::optional<Affine> lo_inv = level_inverse(m, p, lo.scale);
  if (!lo_inv || !lo.level || lo.level->width == 0 || lo.level->height == 0) return;
  media::LevelRef hi;
  std::optional<Affine> hi_inv;
  const bool blend = lo_level > 0 || (std::isfinite(lod) && lod > 0);
  if (blend && f > std::ldexp(1.0, -150)) {
    hi = img.level(lo_level + 1);
    hi_inv = level_inverse(m, p, hi.scale);
    if (!hi_inv || !hi.level || hi.level->width == 0) hi_inv.reset();
  }
  const auto k8 = static_cast<uint32_t>(std::lround(alpha * 255.0));
  const auto f8 = static_cast<uint32_t>(std::lround(f * 255.0));
  // Bilinear samples of opaque texels, and their level mix, are opaque: such rows need no
  // compositing where they are fully weighted.
  const bool opaque = k8 == 255 && lo.level->opaque && (!hi_inv || f8 == 0 || hi.level->opaque);
  std::vector<uint8_t> upper;
  shade_into(surface, *cov, clip, opaque, [&](int32_t x0, int32_t y, size_t n, uint8_t* out) {
    sample_image_row(*lo.level, *lo_inv, x0, y, n, repeat, out);
    if (hi_inv && f8 > 0) {
      // The smaller level over the larger one at opacity f (source-over).
      upper.resize(n * 4);
      sample_image_row(*hi.level, *hi_inv, x0, y, n, repeat, upper.data());
      mix_image_levels(out, upper.data(), n, f8);
    }
    if (k8 < 255) scale_bytes(out, n * 4, k8);
  });
}

}  // namespace pelm::soft
