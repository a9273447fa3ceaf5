/*
 * Turns a handle drag into new box edges and maps a handle to its canvas point and direction.
 * resize_edges asks moves_x and moves_y which side moves, lets free_axis drag each axis on its
 * own, then, when the ratio is kept, rebuilds the edges from the resulting scales. Edges stay
 * signed: a drag past the opposite side returns right less than left instead of swapping them.
 */
#include "editor/tool/transform.h"

#include <algorithm>
#include <cmath>

namespace pelm::editor::transform {

Moves moves_x(Handle h) {
  switch (h) {
    case Handle::TopLeft:
    case Handle::BottomLeft:
    case Handle::Left:
      return Moves::Start;
    case Handle::TopRight:
    case Handle::Right:
    case Handle::BottomRight:
      return Moves::End;
    default:
      return Moves::None;
  }
}

Moves moves_y(Handle h) {
  switch (h) {
    case Handle::TopLeft:
    case Handle::Top:
    case Handle::TopRight:
      return Moves::Start;
    case Handle::BottomRight:
    case Handle::Bottom:
    case Handle::BottomLeft:
      return Moves::End;
    default:
      return Moves::None;
  }
}

namespace {

// The free edges of one axis: the moving side follows the drag, the other stays or mirrors it.
void free_axis(Moves m, bool from_center, double size, double d, double& start, double& end) {
  start = 0;
  end = size;
  if (m == Moves::Start) {
    start = d;
    if (from_center) end = size - d;
  } else if (m == Moves::End) {
    end = size + d;
    if (from_center) start = -d;
  }
}

// The edges of one axis for a new signed size, keeping the side opposite the handle (or the
// centre).
void keep_axis(Moves m, bool from_center, double size, double next, double& start, double& end) {
  if (from_center) {
    start = (size - next) / 2;
    end = start + next;
  } else if (m == Moves::End) {
    start = 0;
    end = next;
  } else {
    start = size - next;
    end = size;
  }
}

}  // namespace

Edges resize_edges(Handle handle, bool keep_ratio, bool from_center, double w, double h, double dx,
                   double dy) {
  Edges e;
  const Moves mx = moves_x(handle);
  const Moves my = moves_y(handle);
  free_axis(mx, from_center, w, dx, e.left, e.right);
  free_axis(my, from_center, h, dy, e.top, e.bottom);
  // The scales below divide by w and h, so a flat box keeps its free edges; the negated tests also
  // turn away NaN sizes.
  if (!keep_ratio || !(w > 0) || !(h > 0)) return e;
  const double rx = (e.right - e.left) / w;
  const double ry = (e.bottom - e.top) / h;
  if (mx != Moves::None && my != Moves::None) {
    // The larger scale drives both axes while each keeps its own sign. BottomRight of 100 by 50
    // dragged by (-300, 10) gives rx = -2 and ry = 1.2, so s = 2 and the box becomes -200 by 100.
    const double s = std::max(std::fabs(rx), std::fabs(ry));
    const double nw = rx < 0 ? -w * s : w * s;
    const double nh = ry < 0 ? -h * s : h * s;
    keep_axis(mx, from_center, w, nw, e.left, e.right);
    keep_axis(my, from_center, h, nh, e.top, e.bottom);
  } else if (mx != Moves::None) {
    // The undragged axis grows about its centre, and fabs keeps it upright when the dragged one
    // flips: rx = -2 still doubles the height.
    const double nh = h * std::fabs(rx);
    e.top = (h - nh) / 2;
    e.bottom = e.top + nh;
  } else {
    const double nw = w * std::fabs(ry);
    e.left = (w - nw) / 2;
    e.right = e.left + nw;
  }
  return e;
}

RotationZone rotation_zone(const doc::delta::Matrix& m, double w, double h, Handle handle) {
  const auto [fx, fy] = handle_point(handle);
  const auto [ox, oy] = handle_outward(handle);
  const double px = fx * w, py = fy * h;
  RotationZone z;
  z.handle = handle;
  z.point = {m[0] * px + m[2] * py + m[4], m[1] * px + m[3] * py + m[5]};
  // A direction takes no translation, so m[4] and m[5] stay out.
  geom::Pt d{m[0] * ox + m[2] * oy, m[1] * ox + m[3] * oy};
  const double len = std::hypot(d.x, d.y);
  if (len > 0) d = {d.x / len, d.y / len};
  z.outward = d;
  return z;
}

}  // namespace pelm::editor::transform
