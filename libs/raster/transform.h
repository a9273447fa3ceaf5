// A 2D affine transform in 32-bit floats, the form every rasteriser call takes.
// It maps (x, y) to (sx·x + kx·y + tx, ky·x + sy·y + ty); written as the row [a b c d e f] of
// the usual six-number notation it is a = sx, b = ky, c = kx, d = sy, e = tx, f = ty.
//
//   using pelm::raster::Transform;
//   Transform zoom = Transform::from_scale(2, 2);
//   Transform to_window = zoom.post_translate(-win.x0, -win.y0);  // zoom first, then shift
//   Point q = to_window.map({1, 1});
#pragma once

#include "raster/geometry.h"

namespace pelm::raster {

struct Transform {
  float sx = 1.0f;
  float ky = 0.0f;
  float kx = 0.0f;
  float sy = 1.0f;
  float tx = 0.0f;
  float ty = 0.0f;

  static Transform identity() { return {}; }
  // From the six numbers [a b c d e f] in their usual order.
  static Transform from_row(float a, float b, float c, float d, float e, float f) {
    return {a, b, c, d, e, f};
  }
  static Transform from_translate(float dx, float dy) { return {1, 0, 0, 1, dx, dy}; }
  static Transform from_scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }

  bool is_identity() const { return *this == Transform{}; }
  bool is_finite() const;

  // `other` applied first, then this transform.
  Transform pre_concat(const Transform& other) const;
  // This transform applied first, then `other`.
  Transform post_concat(const Transform& other) const { return other.pre_concat(*this); }
  // This transform followed by a translation (the usual way to move into a pixel window).
  Transform post_translate(float dx, float dy) const;

  Point map(Point p) const;

  friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace pelm::raster
