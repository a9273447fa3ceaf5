/*
 * Builds small paths, fills them into masks and reduces those masks to numbers a test can compare.
 */
#include "raster/testing/test_support.h"

#include <cstdlib>

namespace pelm::raster::testing {

void add_polyline(PathBuilder& b, std::initializer_list<Point> pts, bool closed) {
  bool first = true;
  for (Point p : pts) {
    if (first) {
      b.move_to(p.x, p.y);
    } else {
      b.line_to(p.x, p.y);
    }
    first = false;
  }
  if (closed) b.close();
}

Path polyline(std::initializer_list<Point> pts, bool closed) {
  PathBuilder b;
  add_polyline(b, pts, closed);
  // The result is dereferenced unchecked, so the points must form a path that the builder accepts.
  return *b.finish();
}

Mask filled(const Path& path, int32_t width, int32_t height, FillRule rule, const Transform& ts) {
  Mask m = *Mask::create(width, height);
  fill_path(m.view(), path, rule, ts);
  return m;
}

double coverage_area(const Mask& m) {
  uint64_t sum = 0;
  for (uint8_t v : m.data()) sum += v;
  return static_cast<double>(sum) / 255.0;
}

// Loops over the size of `a`, so `b` must match it. The strict comparison keeps the first largest
// difference in row order; equal masks give 0 at (0, 0).
MaskDiff mask_diff(const Mask& a, const Mask& b) {
  MaskDiff d;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < a.width(); ++x) {
      const int diff = std::abs(int{a.at(x, y)} - int{b.at(x, y)});
      if (diff > d.max) d = {diff, x, y};
    }
  }
  return d;
}

}  // namespace pelm::raster::testing
