#include "engine/paint/half.h"

#include <bit>
#include <cmath>

namespace pelm::engine {

uint16_t to_half(float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t abs = bits & 0x7FFFFFFFu;
  if (abs > 0x7F800000u) return 0;                           // NaN
  if (abs >= 0x477FE000u) return static_cast<uint16_t>(sign | 0x7BFFu);  // ≥ 65504, ∞
  if (abs >= 0x38800000u) {                                  // a normal half: ≥ 2^-14
    // Round the 13 dropped mantissa bits to nearest, ties to even; a carry moves into the
    // exponent, which is what the encoding wants.
    const uint32_t r = abs + 0x0FFFu + ((abs >> 13) & 1u);
    return static_cast<uint16_t>(sign | ((r >> 13) - (112u << 10)));
  }
  if (abs < 0x33000000u) return sign;                        // below half the smallest subnormal
  // A subnormal half: the value in units of 2^-24, rounded to nearest, ties to even.
  const uint32_t e = abs >> 23;
  const uint32_t m = (abs & 0x7FFFFFu) | 0x800000u;
  const uint32_t shift = 126u - e;
  const uint32_t q = m >> shift;
  const uint32_t rem = m & ((1u << shift) - 1u);
  const uint32_t half = 1u << (shift - 1u);
  const uint32_t out = q + ((rem > half || (rem == half && (q & 1u))) ? 1u : 0u);
  return static_cast<uint16_t>(sign | out);
}

float from_half(uint16_t h) {
  const float sign = (h & 0x8000u) ? -1.0f : 1.0f;
  const int e = (h >> 10) & 0x1F;
  const int m = h & 0x3FF;
  if (e == 0) return sign * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(static_cast<float>(m | 0x400), e - 25);
}

}  // namespace pelm::engine
