#include "render_soft/paint/shade.h"

#include <cstring>

namespace pelm::soft {

namespace {

// Whether four pixels are all opaque.
inline bool opaque_four(const uint8_t* src) {
  uint64_t a, b;
  std::memcpy(&a, src, 8);
  std::memcpy(&b, src + 8, 8);
  constexpr uint64_t ALPHA = 0xFF000000FF000000ull;
  return (a & b & ALPHA) == ALPHA;
}

// The compositing rule of `composite_row`, one pixel at a time.
void composite_pixels(uint8_t* dst, const uint8_t* src, const uint8_t* weights, size_t n) {
  for (size_t i = 0; i < n; ++i, dst += 4, src += 4) {
    const uint32_t w = weights ? weights[i] : 255u;
    if (w == 0 || src[3] == 0) continue;
    uint32_t s[4] = {src[0], src[1], src[2], src[3]};
    if (w < 255) {
      for (uint32_t& c : s) {
        const uint32_t x = w * c + 128;
        c = (x + (x >> 8)) >> 8;
      }
    }
    if (s[3] == 255) {
      dst[0] = static_cast<uint8_t>(s[0]);
      dst[1] = static_cast<uint8_t>(s[1]);
      dst[2] = static_cast<uint8_t>(s[2]);
      dst[3] = 255;
      continue;
    }
    const uint32_t inv = 255 - s[3];
    for (int c = 0; c < 4; ++c) {
      const uint32_t y = dst[c] * inv + 128;
      dst[c] = static_cast<uint8_t>(std::min<uint32_t>(255, s[c] + ((y + (y >> 8)) >> 8)));
    }
  }
}

}  // namespace

void composite_row(uint8_t* dst, const uint8_t* src, const uint8_t* weights, size_t n) {
  // Runs of four fully weighted opaque pixels are copied, fully transparent or unweighted ones
  // skipped; the rest take the pixel loop below.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t w = 0xFFFFFFFFu;
    if (weights) std::memcpy(&w, weights + i, 4);
    if (w == 0) continue;
    if (w == 0xFFFFFFFFu && opaque_four(src + 4 * i)) {
      std::memcpy(dst + 4 * i, src + 4 * i, 16);
      continue;
    }
    composite_pixels(dst + 4 * i, src + 4 * i, weights ? weights + i : nullptr, 4);
  }
  composite_pixels(dst + 4 * i, src + 4 * i, weights ? weights + i : nullptr, n - i);
}


}  // namespace pelm::soft
