#include "render_soft/paint/shade.h"

namespace pelm::soft {

void composite_row(uint8_t* dst, const uint8_t* src, const uint8_t* weights, size_t n) {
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

}  // namespace pelm::soft
