// IEEE half floats as the GPU reads them from lens maps and glass instances.
//
//   uint16_t h = to_half(1.0f);        // 0x3C00
//   to_half(1e9f) == 0x7BFF;           // saturates at 65504
//   to_half(NAN) == 0;
#pragma once

#include <bit>
#include <cstdint>

namespace pelm::engine {

// The largest finite half float.
inline constexpr float HALF_MAX = 65504.0f;

// `v` rounded to the nearest half float (ties to even); magnitudes of 65504 or more, infinities
// included, saturate to ±65504, and NaN becomes 0 (+0). Inline: lens maps convert four values
// per texel.
inline uint16_t to_half(float v) {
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

// A half float's value (for tests and readers of lens maps).
float from_half(uint16_t h);

}  // namespace pelm::engine
