// IEEE half floats as the GPU reads them from lens maps and glass instances.
//
//   uint16_t h = to_half(1.0f);        // 0x3C00
//   to_half(1e9f) == 0x7BFF;           // saturates at 65504
//   to_half(NAN) == 0;
#pragma once

#include <cstdint>

namespace pelm::engine {

// The largest finite half float.
inline constexpr float HALF_MAX = 65504.0f;

// `v` rounded to the nearest half float (ties to even); magnitudes of 65504 or more, infinities
// included, saturate to ±65504, and NaN becomes 0 (+0).
uint16_t to_half(float v);

// A half float's value (for tests and readers of lens maps).
float from_half(uint16_t h);

}  // namespace pelm::engine
