// Helpers over device-pixel rectangles (`raster::IntRect`: x0, y0 inclusive, x1, y1
// exclusive): the hull of two rectangles, outward rounding of float rectangles, and the blur
// reach every caller pads its regions by.
//
//   using namespace pelm::soft;
//   raster::IntRect r = irect_from_f64(0.2, 0.2, 0.2, 0.2);         // {0, 0, 1, 1}
//   raster::IntRect h = irect_hull({0, 0, 2, 2}, {5, 5, 6, 6});      // {0, 0, 6, 6}
//   double pad = blur_reach(4.0);                                     // 13
#pragma once

#include <cstdint>

#include "raster/geometry.h"

namespace pelm::soft {

// Corners of rounded rectangles stay within ±2^28 so that sums of two never overflow.
inline constexpr double IRECT_LIMIT = 268435456.0;

// The smallest rectangle holding both; an empty operand is ignored (both empty gives `b`).
raster::IntRect irect_hull(const raster::IntRect& a, const raster::IntRect& b);

// Rounds outward to whole pixels: floor of the first corner, ceil of the second, each clamped
// to ±2^28. The all-zero rectangle unless x1 ≥ x0 and y1 ≥ y0 (so NaN gives it too).
raster::IntRect irect_from_f64(double x0, double y0, double x1, double y1);

// How far a Gaussian blur of standard deviation `sigma` reaches past a shape, in pixels:
// 0 for sigma ≤ 0.1 (or NaN), +infinity when sigma is not finite, else ceil(3·sigma) + 1.
double blur_reach(double sigma);

// The reach as an integer pad: its ceiling, capped at 2^28.
int32_t blur_pad(double sigma);

}  // namespace pelm::soft
