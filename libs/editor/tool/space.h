// Canvas space geometry shared by hit testing, resizing, snapping, pasting and the structure
// commands: the world quad of a box under a matrix, bounding boxes of point sets that skip
// non-finite points, placement matrices from a box with rotation and flips, matrix composition,
// convex clipping and overlap tests, and the distance from a point to flattened paths. All pure.
//
// A matrix is [a, b, c, d, e, f] mapping (x, y) to (a·x + c·y + e, b·x + d·y + f). A quad is the
// local box (0, 0)-(w, h) through a matrix, corners in the order (0, 0), (w, 0), (w, h), (0, h).
//
//   Quad q = space::quad(node.world, node.width, node.height);
//   std::optional<Rect> box = space::bounding(q);
//   bool hit = space::quad_intersects_rect(q, marquee);
//   Matrix m = space::local_matrix({10, 20, 100, 50}, true, false, 90);
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "doc/delta/matrix.h"
#include "doc/layout/results.h"
#include "geom/path/path.h"
#include "geom/path/pt.h"

namespace pelm::editor::space {

using Matrix = doc::delta::Matrix;
using Pt = geom::Pt;
using Rect = doc::layout::Rect;
using Quad = std::array<Pt, 4>;

// The world corners of the local box (0, 0)-(w, h).
Quad quad(const Matrix& m, double w, double h);

// Accumulates the bounds of finite points; a point with a NaN or infinite coordinate is skipped.
class Bounds {
 public:
  void add(Pt p);
  // None when no finite point was added.
  std::optional<Rect> rect() const;

 private:
  bool any_ = false;
  double min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
};

// The bounding box of the finite points, or none.
std::optional<Rect> bounding(std::span<const Pt> points);

// The placement of a box rotated (degrees) and flipped about its own centre; the flips act first.
// 0, 90, 180 and 270 degrees (after reduction) use exact cosines and sines.
Matrix local_matrix(const Rect& box, bool flip_x, bool flip_y, double rotation);

// outer × inner: inner applies first.
Matrix compose(const Matrix& outer, const Matrix& inner);

// The part of the polygon inside the convex quad (either orientation); empty when the quad has no
// finite non-zero area or nothing of the polygon is inside.
std::vector<Pt> clip_convex(std::span<const Pt> polygon, const Quad& q);

// Whether two convex polygons overlap (touching counts); false when either is empty.
bool convex_overlap(std::span<const Pt> a, std::span<const Pt> b);

// Whether a quad and a rectangle overlap (touching counts).
bool quad_intersects_rect(const Quad& q, const Rect& r);

// The shortest distance from (x, y) to the polylines; +inf without any point.
double distance_to_polylines(std::span<const geom::Polyline> lines, double x, double y);

}  // namespace pelm::editor::space
