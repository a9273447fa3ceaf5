/*
 * Blends rows of premultiplied pixels into an RGBA8 destination and turns pixmaps into masks. A
 * row call uses the mode's value as an index into a table of functions, taken from the AVX2 or the
 * baseline set according to the processor. The chosen function walks the row in blocks: bytes
 * become floats, are blended, mixed with the backdrop by coverage and stored back. Float and byte
 * sources share these templates, except that the normal mode from bytes can have a hand-written
 * AVX2 loop. That loop must repeat the template's arithmetic step for step, or the paths would
 * stop giving equal bytes.
 */
#include "render_soft/surface/blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "render_soft/internal/blend_math.h"
#include "render_soft/internal/blend_rows.h"
#include "render_soft/internal/bytes.h"
#include "render_soft/internal/simd.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
// Clang also defines __GNUC__, so it is excluded by name; it and other targets use the template
// loop for the normal mode.
#define PELM_BLEND_NORMAL_AVX2 1
#endif

namespace pelm::soft {

namespace {

using internal::Px;

// Indexed by the value of BlendMode, so the order must follow the enum.
constexpr std::array<std::string_view, BLEND_MODE_COUNT> KEYWORDS = {
    "normal",      "multiply",   "screen",     "overlay",    "darken",     "lighten",
    "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
    "hue",         "saturation", "color",      "luminosity"};

// Rows are blended in blocks: the pixels are split into one array per channel, blended lane by
// lane (a plain loop the compiler vectorises) and stored back interleaved.
constexpr size_t BLOCK = 64;

// Where a row's source values come from: premultiplied floats, or bytes scaled by an opacity
// (byte / 255 × opacity, the value a sampler would produce for them).
struct FloatSource {
  // Points at channels, not pixels: pixel i starts at index 4 · i, and `at` takes a channel offset
  // too.
  const float* p;
  float get(size_t i) const { return p[i]; }
  FloatSource at(size_t i) const { return {p + i}; }
};

// Keeps the opacity next to the pointer so that `at` can hand a later block the same scale.
struct ByteSource {
  const uint8_t* p;
  float opacity;
  float get(size_t i) const { return static_cast<float>(p[i]) / 255.0f * opacity; }
  ByteSource at(size_t i) const { return {p + i, opacity}; }
};

// Blends up to BLOCK pixels; a larger n would overrun the local arrays. The mode is a template
// argument, so no loop has to branch on it per pixel. The restrict qualifiers promise that dst and
// coverage do not overlap.
template <int M, typename Source>
PELM_SOFT_INLINE void blend_block(Source source, uint8_t* __restrict dst,
                                  const uint8_t* __restrict coverage, size_t n) {
  // Byte sources are converted in a loop of their own first, which vectorises.
  float converted[BLOCK * 4];
  // Reads from the scratch array by default; a float source replaces it below and is read in
  // place.
  FloatSource src{converted};
  if constexpr (std::is_same_v<Source, ByteSource>) {
    for (size_t i = 0; i < n * 4; ++i) converted[i] = source.get(i);
  } else {
    src = source;
  }
  float sr[BLOCK], sg[BLOCK], sb[BLOCK], sa[BLOCK];
  float dr[BLOCK], dg[BLOCK], db[BLOCK], da[BLOCK], k[BLOCK];
  for (size_t i = 0; i < n; ++i) {
    sr[i] = src.get(i * 4);
    sg[i] = src.get(i * 4 + 1);
    sb[i] = src.get(i * 4 + 2);
    sa[i] = src.get(i * 4 + 3);
    dr[i] = static_cast<float>(dst[i * 4]) / 255.0f;
    dg[i] = static_cast<float>(dst[i * 4 + 1]) / 255.0f;
    db[i] = static_cast<float>(dst[i * 4 + 2]) / 255.0f;
    da[i] = static_cast<float>(dst[i * 4 + 3]) / 255.0f;
    // Null coverage becomes 1, so the mixing step needs no second version.
    k[i] = coverage ? static_cast<float>(coverage[i]) / 255.0f : 1.0f;
  }
  for (size_t i = 0; i < n; ++i) {
    const Px d{dr[i], dg[i], db[i], da[i]};
    const Px r = internal::blend_px<M>(Px{sr[i], sg[i], sb[i], sa[i]}, d);
    // The source arrays are reused for the results. With d = 0.2, r = 0.6 and k = 0.5 the channel
    // becomes 0.4; with k = 0 it stays exactly d.
    sr[i] = d.r + (r.r - d.r) * k[i];
    sg[i] = d.g + (r.g - d.g) * k[i];
    sb[i] = d.b + (r.b - d.b) * k[i];
    sa[i] = d.a + (r.a - d.a) * k[i];
  }
  for (size_t i = 0; i < n; ++i) {
    dst[i * 4] = internal::store_unit(sr[i]);
    dst[i * 4 + 1] = internal::store_unit(sg[i]);
    dst[i * 4 + 2] = internal::store_unit(sb[i]);
    dst[i * 4 + 3] = internal::store_unit(sa[i]);
  }
}

// Whether n bytes are all zero.
PELM_SOFT_INLINE bool all_zero(const uint8_t* p, size_t n) {
  // Combines all bytes without leaving early, which keeps the loop simple enough to vectorise.
  uint8_t any = 0;
  for (size_t i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

// Cuts a row into blocks, the last of which may be shorter. Source and destination advance by four
// values per pixel, coverage by one.
template <int M, typename Source>
PELM_SOFT_INLINE void blend_loop(Source src, uint8_t* dst, const uint8_t* coverage, size_t n) {
  for (size_t i = 0; i < n; i += BLOCK) {
    // Transparent source bytes in the normal mode give d + 0 · (1 − 0) = d, which stores back as
    // the same byte: such blocks (the empty parts of a layer) are left as they are.
    if constexpr (M == 0 && std::is_same_v<Source, ByteSource>) {
      if (all_zero(src.p + i * 4, std::min(BLOCK, n - i) * 4)) continue;
    }
    blend_block<M>(src.at(i * 4), dst + i * 4, coverage ? coverage + i : nullptr,
                   std::min(BLOCK, n - i));
  }
}

#ifdef PELM_BLEND_NORMAL_AVX2
// Eight bytes as eight floats.
PELM_SOFT_AVX2 inline __m256 floats(const uint8_t* p) {
  // Copying through an integer allows any alignment and reads exactly eight bytes, so the last
  // pair of a row is not overread.
  int64_t v;
  std::memcpy(&v, p, 8);
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(v)));
}

// The normal mode from bytes at an opacity, two pixels per 256-bit step in their own channel
// order, with the operations of `blend_block` in the same order: s = byte / 255 × opacity,
// d = byte / 255, r = s + d·(1 − sa) for colour and sa + da − sa·da for alpha, then
// d + (r − d)·k with k = coverage / 255 (1 without coverage), stored as `store_unit` stores.
PELM_SOFT_AVX2 void normal_bytes_avx2(const uint8_t* src, float op, uint8_t* dst,
                                      const uint8_t* coverage, size_t n) {
  const __m256 k255 = _mm256_set1_ps(255.0f), vop = _mm256_set1_ps(op), one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
  for (size_t b = 0; b < n; b += BLOCK) {
    const size_t len = std::min(BLOCK, n - b);
    // The same skip as in `blend_loop`, over the same blocks.
    if (all_zero(src + 4 * b, 4 * len)) continue;
    size_t i = b;
    // Stops before a lone last pixel. BLOCK is even, so only the final block of a row can leave
    // one.
    for (; i + 2 <= b + len; i += 2) {
      const __m256 s = _mm256_mul_ps(_mm256_div_ps(floats(src + 4 * i), k255), vop);
      const __m256 d = _mm256_div_ps(floats(dst + 4 * i), k255);
      // Copies lane 3 of each 128-bit half, the alpha of that pixel, into all four lanes of the
      // half.
      const __m256 sa = _mm256_shuffle_ps(s, s, 0xFF);
      const __m256 colour = _mm256_add_ps(s, _mm256_mul_ps(d, _mm256_sub_ps(one, sa)));
      // Computed for all eight lanes, but only lanes 3 and 7 hold an alpha result that is used.
      const __m256 alpha = _mm256_sub_ps(_mm256_add_ps(s, d), _mm256_mul_ps(s, d));
      // 0x88 has bits 3 and 7 set: those lanes come from alpha, the other six from colour.
      const __m256 r = _mm256_blend_ps(colour, alpha, 0x88);
      __m256 k = one;
      if (coverage) {
        // The upper half is the first argument, so the coverage of the second pixel is passed
        // first.
        const __m256 c = _mm256_set_m128(_mm_set1_ps(static_cast<float>(coverage[i + 1])),
                                         _mm_set1_ps(static_cast<float>(coverage[i])));
        k = _mm256_div_ps(c, k255);
      }
      __m256 v = _mm256_add_ps(d, _mm256_mul_ps(_mm256_sub_ps(r, d), k));
      v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
      // The value is not negative after the clamp, so truncation equals floor: 0.5 gives 127.5 +
      // 0.5 = 128.
      const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, k255), half));
      // The two halves are narrowed with a 128-bit pack because the 256-bit one works within each
      // half and would leave the channels out of order.
      const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
      // w is packed with itself only to fill the register; the low eight bytes are the two
      // finished pixels.
      const int64_t bytes = _mm_cvtsi128_si64(_mm_packus_epi16(w, w));
      std::memcpy(dst + 4 * i, &bytes, 8);
    }
    // The odd pixel goes through the template, whose arithmetic is the same, so the length of a
    // row does not change its bytes.
    if (i < b + len) blend_block<0>(ByteSource{src + 4 * i, op}, dst + 4 * i, coverage ? coverage + i : nullptr, 1);
  }
}
#endif

// The normal mode from bytes takes the wide loop where there is one.
#ifdef PELM_BLEND_NORMAL_AVX2
constexpr bool PELM_BLEND_NORMAL_WIDE = true;
PELM_SOFT_AVX2 inline void normal_bytes(const uint8_t* src, float op, uint8_t* dst, const uint8_t* cov, size_t n) {
  normal_bytes_avx2(src, op, dst, cov, n);
}
#else
constexpr bool PELM_BLEND_NORMAL_WIDE = false;
// This empty body is never called but has to exist: the row functions made by the macro are not
// templates, so their discarded `if constexpr` branch must still compile.
inline void normal_bytes(const uint8_t*, float, uint8_t*, const uint8_t*, size_t) {}
#endif

using RowFn = void (*)(const float*, uint8_t*, const uint8_t*, size_t);
using ByteRowFn = void (*)(const uint8_t*, float, uint8_t*, const uint8_t*, size_t);

// Each mode's row loops are compiled for the baseline (SSE2) and for AVX2; the processor picks.
#define PELM_SOFT_BLEND_ROW(M)                                                                     \
  void blend_row_##M(const float* src, uint8_t* dst, const uint8_t* cov, size_t n) {               \
    blend_loop<M>(FloatSource{src}, dst, cov, n);                                                  \
  }                                                                                                \
  PELM_SOFT_AVX2 void blend_row_##M##_avx2(const float* src, uint8_t* dst, const uint8_t* cov,     \
                                           size_t n) {                                             \
    blend_loop<M>(FloatSource{src}, dst, cov, n);                                                  \
  }                                                                                                \
  void blend_bytes_##M(const uint8_t* src, float op, uint8_t* dst, const uint8_t* cov, size_t n) { \
    blend_loop<M>(ByteSource{src, op}, dst, cov, n);                                               \
  }                                                                                                \
  PELM_SOFT_AVX2 void blend_bytes_##M##_avx2(const uint8_t* src, float op, uint8_t* dst,           \
                                             const uint8_t* cov, size_t n) {                       \
    if constexpr (M == 0 && PELM_BLEND_NORMAL_WIDE) {                                              \
      normal_bytes(src, op, dst, cov, n);                                                          \
    } else {                                                                                       \
      blend_loop<M>(ByteSource{src, op}, dst, cov, n);                                             \
    }                                                                                              \
  }
// The numbers are the values of BlendMode, and the tables below list the functions by the same
// numbers.
PELM_SOFT_BLEND_ROW(0)
PELM_SOFT_BLEND_ROW(1)
PELM_SOFT_BLEND_ROW(2)
PELM_SOFT_BLEND_ROW(3)
PELM_SOFT_BLEND_ROW(4)
PELM_SOFT_BLEND_ROW(5)
PELM_SOFT_BLEND_ROW(6)
PELM_SOFT_BLEND_ROW(7)
PELM_SOFT_BLEND_ROW(8)
PELM_SOFT_BLEND_ROW(9)
PELM_SOFT_BLEND_ROW(10)
PELM_SOFT_BLEND_ROW(11)
PELM_SOFT_BLEND_ROW(12)
PELM_SOFT_BLEND_ROW(13)
PELM_SOFT_BLEND_ROW(14)
PELM_SOFT_BLEND_ROW(15)
#undef PELM_SOFT_BLEND_ROW

#define PELM_SOFT_TABLE(name)                                                                 \
  {                                                                                           \
    name##0, name##1, name##2, name##3, name##4, name##5, name##6, name##7, name##8, name##9, \
        name##10, name##11, name##12, name##13, name##14, name##15                            \
  }
#define PELM_SOFT_TABLE_AVX2(name)                                                            \
  {                                                                                           \
    name##0_avx2, name##1_avx2, name##2_avx2, name##3_avx2, name##4_avx2, name##5_avx2,       \
        name##6_avx2, name##7_avx2, name##8_avx2, name##9_avx2, name##10_avx2, name##11_avx2, \
        name##12_avx2, name##13_avx2, name##14_avx2, name##15_avx2                            \
  }

constexpr std::array<RowFn, BLEND_MODE_COUNT> ROWS = PELM_SOFT_TABLE(blend_row_);
// Only for processors with AVX2; on others these functions would hit unsupported instructions.
constexpr std::array<RowFn, BLEND_MODE_COUNT> ROWS_AVX2 = PELM_SOFT_TABLE_AVX2(blend_row_);
constexpr std::array<ByteRowFn, BLEND_MODE_COUNT> BYTE_ROWS = PELM_SOFT_TABLE(blend_bytes_);
constexpr std::array<ByteRowFn, BLEND_MODE_COUNT> BYTE_ROWS_AVX2 =
    PELM_SOFT_TABLE_AVX2(blend_bytes_);
#undef PELM_SOFT_TABLE
#undef PELM_SOFT_TABLE_AVX2

// Blends one pixel in floats, with no coverage, clamping or rounding to bytes around the formula.
template <int M>
Rgba blend_one(const Rgba& s, const Rgba& d) {
  const Px r = internal::blend_px<M>(Px{s.r, s.g, s.b, s.a}, Px{d.r, d.g, d.b, d.a});
  return {r.r, r.g, r.b, r.a};
}

// Expands the indices 0, 1, 2 … into one function pointer per mode, so that the table can be built
// at compile time and follows the count of modes.
template <size_t... I>
constexpr auto one_table(std::index_sequence<I...>) {
  return std::array<Rgba (*)(const Rgba&, const Rgba&), sizeof...(I)>{
      blend_one<static_cast<int>(I)>...};
}

// Shared by both mask functions. Each row is fetched by its number, so nothing is assumed about
// padding between rows. The luminance case reads the premultiplied channels and does not use the
// alpha byte.
std::optional<raster::Mask> mask_of(const raster::Pixmap& pm, bool luminance) {
  std::optional<raster::Mask> m = raster::Mask::create(pm.width(), pm.height());
  if (!m) return std::nullopt;
  for (int32_t y = 0; y < pm.height(); ++y) {
    const uint8_t* p = pm.row(y).data();
    uint8_t* out = m->row(y).data();
    for (int32_t x = 0; x < pm.width(); ++x, p += 4) {
      out[x] = luminance ? luminance_byte(p[0], p[1], p[2]) : p[3];
    }
  }
  return m;
}

}  // namespace

BlendMode blend_mode_from_index(uint32_t index) {
  // Clamping before the cast keeps the result inside the tables that are indexed by mode: 99 gives
  // 15.
  return static_cast<BlendMode>(index > 15 ? 15 : index);
}

std::string_view blend_mode_keyword(BlendMode mode) {
  return KEYWORDS[static_cast<size_t>(mode)];
}

Rgba blend(BlendMode mode, const Rgba& s, const Rgba& d) {
  // Built at compile time, so a call costs one indexed jump.
  static constexpr auto table = one_table(std::make_index_sequence<BLEND_MODE_COUNT>{});
  return table[static_cast<size_t>(mode)](s, d);
}

void blend_row(BlendMode mode, const float* src, uint8_t* dst, const uint8_t* coverage, size_t n) {
  // The processor is asked once, on the first call; initialising a local static is thread-safe, so
  // rows may be blended from several threads.
  static const bool wide = internal::has_avx2();
  (wide ? ROWS_AVX2 : ROWS)[static_cast<size_t>(mode)](src, dst, coverage, n);
}

void blend_row_bytes(BlendMode mode, const uint8_t* src, float opacity, uint8_t* dst,
                     const uint8_t* coverage, size_t n) {
  static const bool wide = internal::has_avx2();
  (wide ? BYTE_ROWS_AVX2 : BYTE_ROWS)[static_cast<size_t>(mode)](src, opacity, dst, coverage, n);
}

namespace internal {

// Skips the processor check, so both builds can be compared on a machine that has AVX2.
void blend_row_baseline(BlendMode mode, const float* src, uint8_t* dst, const uint8_t* coverage,
                        size_t n) {
  ROWS[static_cast<size_t>(mode)](src, dst, coverage, n);
}

void blend_row_bytes_baseline(BlendMode mode, const uint8_t* src, float opacity, uint8_t* dst,
                              const uint8_t* coverage, size_t n) {
  BYTE_ROWS[static_cast<size_t>(mode)](src, opacity, dst, coverage, n);
}

}  // namespace internal

uint8_t luminance_byte(uint8_t r, uint8_t g, uint8_t b) {
  const std::array<float, 256>& unit = internal::unit_table();
  // The weights add up to 1, so white reaches 255. Pure red gives 0.2126 · 255 = 54.2, which
  // rounds up to 55.
  const float luma = 0.2126f * unit[r] + 0.7152f * unit[g] + 0.0722f * unit[b];
  // Subtracting 0.001 absorbs float error: a grey of 128 whose luma lands slightly above 128 would
  // otherwise round up to 129.
  const float v = std::ceil(luma * 255.0f - 0.001f);
  return static_cast<uint8_t>(v <= 0.0f ? 0.0f : (v >= 255.0f ? 255.0f : v));
}

std::optional<raster::Mask> alpha_mask(const raster::Pixmap& pixmap) {
  return mask_of(pixmap, false);
}

std::optional<raster::Mask> luminance_mask(const raster::Pixmap& pixmap) {
  return mask_of(pixmap, true);
}

}  // namespace pelm::soft
