// Resize handles turned into new box edges, and the rotation zones the overlay draws beside the
// corner handles.
//
//   Edges e = transform::resize_edges(Handle::Right, false, false, 100, 50, 20, 7);
//   // e == {0, 0, 120, 50}
//   RotationZone z = transform::rotation_zone(frame_matrix, 100, 50, Handle::TopLeft);
#pragma once

#include "doc/delta/matrix.h"
#include "editor/tool/handle.h"
#include "geom/path/pt.h"

namespace pelm::editor::transform {

// Box edges in the box's own frame; the unchanged box is (0, 0, w, h).
struct Edges {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// Which side of the box a handle moves on one axis.
enum class Moves : uint8_t { None, Start, End };
Moves moves_x(Handle h);
Moves moves_y(Handle h);

// The new edges of the box (0, 0, w, h) when `handle` is dragged by (dx, dy) in the box's own
// axes. With `keep_ratio` the box keeps its proportions (ignored when w or h is not positive);
// with `from_center` the opposite side mirrors the drag.
Edges resize_edges(Handle handle, bool keep_ratio, bool from_center, double w, double h, double dx,
                   double dy);

// Where a handle sits on a selection box in canvas space and which way it faces: its point mapped
// through the box's matrix and its outward direction through the matrix's linear part, normalised
// (left as it is when its length is 0).
struct RotationZone {
  geom::Pt point;
  geom::Pt outward;
  Handle handle = Handle::TopLeft;
};
RotationZone rotation_zone(const doc::delta::Matrix& m, double w, double h, Handle handle);

}  // namespace pelm::editor::transform
