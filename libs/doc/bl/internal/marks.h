// Where a few given characters stand among the next sixteen bytes of a text, one bit per byte:
// the row scan and the argument splits jump from one such mark to the next through the bits of
// one compare, where testing every character ended in a wrongly guessed branch at nearly every
// mark.
//
//   const uint32_t m = internal::marks16<'(', ')'>("f(1)", 0);   // 0b1010
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelm::doc::bl::internal {

#if defined(__SSE2__)
// The `len` (under sixteen) bytes at `p`, zero-padded, without touching a byte past them: most
// argument texts are shorter than a block. Two overlapping loads cover the bytes; the bytes they
// share are equal, so joining them by a shift and an or gives each byte once (x86 is
// little-endian: the first byte is the lowest).
inline __m128i short_block(const char* p, size_t len) {
  uint64_t lo = 0;
  uint64_t hi = 0;
  if (len >= 8) {
    std::memcpy(&lo, p, 8);
    if (len > 8) {
      std::memcpy(&hi, p + len - 8, 8);
      hi >>= 8 * (16 - len);
    }
  } else if (len >= 4) {
    uint32_t first = 0;
    uint32_t last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + len - 4, 4);
    lo = first | (uint64_t{last} << (8 * (len - 4)));
  } else {
    for (size_t k = 0; k < len; ++k) lo |= uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}
#endif

// Bit k is set when `text[at + k]` is one of `Marks`, for the bytes from `at` up to sixteen or to
// the end of the text. `at` must be within the text.
template <char... Marks>
inline uint32_t marks16(std::string_view text, size_t at) {
  static_assert(((Marks != '\0') && ...), "the zero byte pads a short block");
  const size_t len = std::min<size_t>(16, text.size() - at);
#if defined(__SSE2__)
  const char* p = text.data() + at;
  const __m128i block = len == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                                  : short_block(p, len);
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Marks)))), ...);
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#else
  uint32_t bits = 0;
  for (size_t k = 0; k < len; ++k) {
    const char c = text[at + k];
    if (((c == Marks) || ...)) bits |= uint32_t{1} << k;
  }
  return bits;
#endif
}

}  // namespace pelm::doc::bl::internal
