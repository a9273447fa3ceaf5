// Test helpers shared by the rasteriser's tests: filling into a fresh mask, coverage sums and
// mask comparison.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "raster/fill.h"
#include "raster/mask.h"

namespace pelm::raster::testing {

// Appends a polyline through `pts` to `b`, closed when asked.
void add_polyline(PathBuilder& b, std::initializer_list<Point> pts, bool closed = false);
// A path of one polyline.
Path polyline(std::initializer_list<Point> pts, bool closed = false);

// `path` filled under `ts` into a fresh width × height mask.
Mask filled(const Path& path, int32_t width, int32_t height, FillRule rule = FillRule::NonZero,
            const Transform& ts = Transform::identity());

// Sum of coverage in pixels (bytes / 255).
double coverage_area(const Mask& m);

// The largest absolute difference between two masks of one size, and where it is.
struct MaskDiff {
  int max = 0;
  int32_t x = 0;
  int32_t y = 0;
};
MaskDiff mask_diff(const Mask& a, const Mask& b);

}  // namespace pelm::raster::testing
