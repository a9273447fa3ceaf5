/*
 * Splits a half float into sign, exponent and mantissa and rebuilds its exact value, with separate
 * branches for subnormals, infinities and NaN.
 */
#include "engine/paint/half.h"

#include <cmath>

namespace pelm::engine {

float from_half(uint16_t h) {
  const float sign = (h & 0x8000u) ? -1.0f : 1.0f;
  const int e = (h >> 10) & 0x1F;
  const int m = h & 0x3FF;
  if (e == 0) return sign * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(static_cast<float>(m | 0x400), e - 25);
}

}  // namespace pelm::engine
