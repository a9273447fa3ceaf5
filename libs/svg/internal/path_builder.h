// Builds `PathData`: a move directly after a move replaces it, a trailing move is dropped, a
// segment without a move starts at the last subpath's start, and any segment with a point that
// is not finite is dropped. Arcs become cubics.
//
//   PathBuilder b;
//   b.move_to(0, 0);
//   b.arc_to(10, 10, 0, false, true, 20, 0);   // a half circle as two cubics
//   PathData data = b.finish();
#pragma once

#include <cstddef>

#include "svg/tree/tree.h"

namespace pelm::svg::internal {

class PathBuilder {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
  // An elliptical arc from the current point (endpoint parameters, angle in degrees).
  void arc_to(double rx, double ry, double angle, bool large_arc, bool sweep, double x, double y);
  void close();

  Point current() const { return current_; }
  size_t verb_count() const { return data_.verbs.size(); }
  Verb verb(size_t i) const { return data_.verbs[i]; }
  // Room for about `points` points, to spare regrowing on long paths.
  void reserve(size_t points) {
    data_.points.reserve(points);
    data_.verbs.reserve(points / 2);
  }
  PathData finish();

 private:
  bool start_segment();

  PathData data_;
  Point current_{};
  Point start_{};
  bool open_ = false;       // a subpath has its move
  bool last_move_ = false;  // the last verb is a move
};

}  // namespace pelm::svg::internal
