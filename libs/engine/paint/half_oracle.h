// The half-float conversion written a second way, through the compiler's own f16 type: shared
// by the tests and the exhaustive Release check.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace pelm::engine::testing_half {

inline uint16_t reference(float f) {
  if (std::isnan(f)) return 0;
  if (std::fabs(f) >= 65504.0f) return f < 0 ? 0xFBFF : 0x7BFF;
  return std::bit_cast<uint16_t>(static_cast<_Float16>(f));
}

}  // namespace pelm::engine::testing_half
