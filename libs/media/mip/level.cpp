/*
 * Turns straight RGBA into premultiplied pixels and shrinks them by averaging 2x2 blocks.
 * premultiplied checks the input, allocates and hands all pixels to premultiply_row as one run;
 * halve walks the rows in pairs and halve_rows does the same work for a single output row. Odd
 * sides round up, so a last column or row without a partner is kept. The SSE2 paths give the same
 * bytes as the scalar loops, which finish what is left over.
 */
#include "media/mip/level.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/internal/buffer.h"

namespace pelm::media {
namespace {

uint32_t half_side(uint32_t side) {
  // Rounds up without the overflow that side + 1 would risk: 5 gives 3, 1 stays 1 and 0 stays 0.
  return side / 2 + side % 2;
}

// (c * a + 127) / 255 without a division: exact for every c, a in 0..255.
inline uint8_t premultiply(uint32_t c, uint32_t a) {
  // For c = 200 and a = 128, t is 25727, and (25727 + 100 + 1) >> 8 = 100. The largest sum, 65152
  // + 254 + 1, still fits 16 bits, which the SSE2 version in premultiply_row depends on.
  const uint32_t t = c * a + 127;
  return static_cast<uint8_t>((t + (t >> 8) + 1) >> 8);
}

#if defined(__SSE2__)
// Two output pixels from four input pixels of each row: sums in 16-bit lanes, (sum + 2) >> 2.
inline size_t halve_two_wide(const uint8_t* a, const uint8_t* b, size_t pairs, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  size_t j = 0;
  // Each step loads 16 bytes per row, so it runs only while two whole pairs remain and never reads
  // past them. The caller finishes from the returned count.
  for (; j + 2 <= pairs; j += 2) {
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * j));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * j));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
    // lo holds the column sums of two neighbouring pixels. Shifting by 8 bytes brings the second
    // onto the first, so the low half has the 2x2 sum; the high half is dropped by the unpack
    // below.
    const __m128i sum_lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    const __m128i sum_hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    __m128i sum = _mm_unpacklo_epi64(sum_lo, sum_hi);
    sum = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packus_epi16(sum, zero));
  }
  return j;
}
#endif

// Halves a row horizontally into `out`, averaging two rows when `b` is given.
void halve_two(const uint8_t* a, const uint8_t* b, uint32_t width, uint8_t* out) {
  // Both rows are read without a check, so b must be a real row; a row without a partner goes to
  // halve_one.
  const uint32_t pairs = width / 2;
  size_t j = 0;
#if defined(__SSE2__)
  j = halve_two_wide(a, b, pairs, out);
#endif
  for (; j < pairs; ++j) {
    const uint8_t* p = a + 8 * j;
    const uint8_t* q = b + 8 * j;
    for (int c = 0; c < 4; ++c) {
      // Adding 2 rounds halves up: 10, 11, 10 and 11 sum to 42, and 44 >> 2 = 11.
      out[4 * j + c] = static_cast<uint8_t>((p[c] + p[4 + c] + q[c] + q[4 + c] + 2) >> 2);
    }
  }
  if (width % 2 != 0) {
    // The last column of an odd width has no right neighbour, so only its two vertical pixels are
    // averaged.
    const uint8_t* p = a + 8 * pairs;
    const uint8_t* q = b + 8 * pairs;
    for (int c = 0; c < 4; ++c) out[4 * pairs + c] = static_cast<uint8_t>((p[c] + q[c] + 1) >> 1);
  }
}

// The case of a last row without a partner: pairs are averaged sideways with halves rounded up (7
// and 8 give 8), and an odd last pixel is copied as it is.
void halve_one(const uint8_t* a, uint32_t width, uint8_t* out) {
  const uint32_t pairs = width / 2;
  for (uint32_t j = 0; j < pairs; ++j) {
    const uint8_t* p = a + 8 * j;
    for (int c = 0; c < 4; ++c) out[4 * j + c] = static_cast<uint8_t>((p[c] + p[4 + c] + 1) >> 1);
  }
  if (width % 2 != 0) std::memcpy(out + 4 * pairs, a + 8 * pairs, 4);
}

}  // namespace

// Counts the halvings down to 1x1, so the full-size level is not included: 5x3 goes to 3x2, 2x1
// and 1x1, which gives 3. A zero side counts as 1.
uint32_t level_count(uint32_t width, uint32_t height) {
  uint32_t w = std::max(width, 1u), h = std::max(height, 1u), n = 0;
  while (w > 1 || h > 1) {
    w = half_side(w);
    h = half_side(h);
    ++n;
  }
  return n;
}

std::pair<uint32_t, uint32_t> level_size(uint32_t width, uint32_t height, uint32_t n) {
  uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  // Stopping at 1x1 keeps a huge n from looping on for nothing.
  for (uint32_t k = 0; k < n && (w > 1 || h > 1); ++k) {
    w = half_side(w);
    h = half_side(h);
  }
  return {w, h};
}

void premultiply_row(std::span<const uint8_t> straight, std::span<uint8_t> out) {
  const size_t pixels = std::min(straight.size(), out.size()) / 4;
  const uint8_t* s = straight.data();
  uint8_t* o = out.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes; alpha is multiplied by 255, which gives it back.
  const __m128i zero = _mm_setzero_si128();
  // Arguments run from the highest lane down, so this marks lanes 3 and 7, the alphas of the two
  // pixels.
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i full = _mm_set1_epi16(255), bias = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
  auto scale = [&](__m128i px) {
    // Copies each pixel's alpha over its four lanes; the next line puts 255 in the alpha lane, as
    // (a x 255 + 127) / 255 is a.
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
    a = _mm_or_si128(_mm_andnot_si128(alpha_lanes, a), _mm_and_si128(alpha_lanes, full));
    // Products reach 65025, so the low 16 bits hold them whole, and the shifts must be the logical
    // ones that treat lanes as unsigned.
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(px, a), bias);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), one), 8);
  };
  for (; i + 4 <= pixels; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i lo = scale(_mm_unpacklo_epi8(px, zero));
    const __m128i hi = scale(_mm_unpackhi_epi8(px, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < pixels; ++i) {
    const uint8_t* p = s + 4 * i;
    uint8_t* q = o + 4 * i;
    const uint32_t a = p[3];
    q[0] = premultiply(p[0], a);
    q[1] = premultiply(p[1], a);
    q[2] = premultiply(p[2], a);
    q[3] = static_cast<uint8_t>(a);
  }
}

std::optional<MipLevel> premultiplied(uint32_t width, uint32_t height,
                                      std::span<const uint8_t> straight) {
  if (width == 0 || width > MAX_LEVEL_WIDTH || height == 0) return std::nullopt;
  const uint64_t bytes = uint64_t{width} * height * 4;
  // Surplus input is accepted and cut off below; too little is refused before anything is
  // allocated.
  if (straight.size() < bytes) return std::nullopt;
  auto pixels = internal::try_bytes(bytes);
  if (!pixels) return std::nullopt;
  MipLevel level{std::move(*pixels), width, height};
  // The new storage is not zero-filled; both spans cover exactly width x height pixels, so every
  // byte gets written here.
  premultiply_row(straight.first(bytes), level.rgba);
  return level;
}

void halve_rows(std::span<const uint8_t> first, std::optional<std::span<const uint8_t>> second,
                uint32_t width, Bytes& out) {
  const uint32_t w = std::max(width, 1u);
  out.resize(uint64_t{half_side(w)} * 4);
  // With no input pixels the result is one transparent black pixel, and `first` is not read.
  if (width == 0) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  if (second) {
    halve_two(first.data(), second->data(), width, out.data());
  } else {
    halve_one(first.data(), width, out.data());
  }
}

std::optional<MipLevel> halve(const MipLevel& level) {
  if (level.width <= 1 && level.height <= 1) return std::nullopt;
  const uint32_t w = std::max(half_side(level.width), 1u);
  const uint32_t h = std::max(half_side(level.height), 1u);
  if (w > MAX_LEVEL_WIDTH) return std::nullopt;
  const uint64_t in_stride = uint64_t{level.width} * 4;
  // The row pointers below are not checked again, so the buffer must cover every row.
  if (level.rgba.size() < in_stride * level.height) return std::nullopt;
  auto pixels = internal::try_bytes(uint64_t{w} * h * 4);
  if (!pixels) return std::nullopt;
  MipLevel out{std::move(*pixels), w, h};
  // Only one side can be zero with the other above 1 here: 0x8 gives a 1x4 level, which needs the
  // fill because its storage is uninitialised.
  if (level.width == 0 || level.height == 0) {
    std::fill(out.rgba.begin(), out.rgba.end(), 0);
    return out;
  }
  const uint64_t out_stride = uint64_t{w} * 4;
  for (uint32_t i = 0; i < h; ++i) {
    const uint8_t* a = level.rgba.data() + 2 * uint64_t{i} * in_stride;
    uint8_t* o = out.rgba.data() + i * out_stride;
    // Output row i averages input rows 2i and 2i + 1. With height 5, i = 2 has only row 4 left, so
    // it is halved alone.
    if (2 * uint64_t{i} + 1 < level.height) {
      halve_two(a, a + in_stride, level.width, o);
    } else {
      halve_one(a, level.width, o);
    }
  }
  return out;
}

}  // namespace pelm::media
