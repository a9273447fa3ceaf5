// The snapping index a drag builds once for its container: the candidate boxes (the container's
// visible children), their edge and centre lines per axis, and the spacings between neighbours.
// Per pointer step the drag asks how far its box must shift on each axis to land on a line, on a
// spacing that already occurs, or centred between two neighbours, and then which guides show it.
// Everything is in page units on axis-aligned boxes; the tolerance arrives already divided by the
// zoom.
//
//   Snapper sn = Snapper::make(rects, owners, parent_box, {});
//   sn.set_moving(moved_nodes, true);
//   auto dx = sn.snap_axis(Axis::X, box, Edges::all(), /*translate=*/true, 4 / zoom);
//   box.x += dx.value_or(0);
//   Guides g = sn.guides(box, Edges::all(), Edges::all(), true);
//
// Rules worth knowing:
// - An offset is accepted only when it is finite and at most the tolerance; a later candidate
//   replaces an earlier one only when strictly nearer, so lines beat gaps and the start edge beats
//   the centre and the end on a tie. Among lines equally near, the lower position wins.
// - Boxes that are being moved never attract, and gaps between them are not offered.
// - A spacing snap (equal gap or centring) is offered only when the box, once moved there, still
//   has the same neighbours; otherwise snapping the snapped box again could move it further.
// - Every scan is bounded: neighbour searches, line walks and gap walks look at no more than 256
//   entries on a side, a guide line carries at most 64 marks and at most 8 further spacing guides
//   are added per axis, so a step costs the same however many siblings a container has.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "editor/session/gesture.h"
#include "editor/session/selection.h"

namespace pelm::editor::tool {

using session::Guides;
using Rect = session::Rect;

enum class Axis : uint8_t { X, Y };

// The owner of a parent or padding line.
inline constexpr uint32_t NO_OWNER = 4294967295u;
// How many entries any one scan looks at (on each side of a bisection).
inline constexpr size_t SCAN_CAP = 256;

// Which edges of the moving box may snap on one axis.
struct Edges {
  bool start = false;
  bool centre = false;
  bool end = false;
  static Edges all() { return {true, true, true}; }
  bool any() const { return start || centre || end; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

struct SnapLine {
  double pos = 0;
  uint32_t owner = NO_OWNER;  // index into `rects`
  friend bool operator==(const SnapLine&, const SnapLine&) = default;
};

struct Gap {
  double size = 0;
  uint32_t before = 0;  // the box whose end starts the gap
  uint32_t after = 0;   // the box whose start ends it
  friend bool operator==(const Gap&, const Gap&) = default;
};

struct AxisIndex {
  std::vector<SnapLine> lines;    // by position
  std::vector<uint32_t> by_start;  // indices into `rects`, by start on this axis
  std::vector<uint32_t> by_end;    // by end on this axis
  std::vector<Gap> gaps;           // by size
  friend bool operator==(const AxisIndex&, const AxisIndex&) = default;
};

struct Snapper {
  std::optional<Rect> parent;
  std::vector<Rect> rects;
  std::vector<uint64_t> owners;  // the scene-index node of each box
  std::vector<uint8_t> moving;   // 1 for each box that belongs to what moves
  AxisIndex x;
  AxisIndex y;
  // (owner node, box) sorted by node, for `set_moving`; the last call, to skip repeats.
  std::vector<std::pair<uint64_t, uint32_t>> by_owner;
  std::vector<uint64_t> last_moving;
  bool last_flag = false;

  // Builds both axis indices. `extra` holds further line positions for x and for y (padding).
  static Snapper make(std::vector<Rect> rects, std::vector<uint64_t> owners,
                      std::optional<Rect> parent,
                      std::pair<std::vector<double>, std::vector<double>> extra);
  static AxisIndex axis_index(Axis axis, std::span<const Rect> rects, std::optional<Rect> parent,
                              std::span<const double> extra);

  // Sets the moving flag of every box whose owner node is among `nodes`; others are untouched.
  void set_moving(std::span<const uint64_t> nodes, bool flag);

  // The offset to add to the box's position on `axis`, or none.
  std::optional<double> snap_axis(Axis axis, const Rect& rect, Edges edges, bool translate,
                                  double tolerance) const;
  // The guides of the box after snapping.
  Guides guides(const Rect& rect, Edges x_edges, Edges y_edges, bool translate) const;

  // The first box (not moving) starting at or after `at` that overlaps `rect` across the axis.
  std::optional<uint32_t> after(Axis axis, const Rect& rect, double at) const;
  // The last box (not moving) ending at or before rect's start + `limit` that overlaps it across.
  std::optional<uint32_t> before(Axis axis, const Rect& rect, double limit) const;
  // The indexed gap size nearest `want` within `t` whose two boxes are not moving.
  std::optional<double> gap_near(Axis axis, double want, double t) const;
  // The nearest line position to `at` within `t` whose owner is not moving.
  std::optional<double> line_near(Axis axis, double at, double t) const;

  bool is_moving(uint32_t i) const { return i != NO_OWNER && i < moving.size() && moving[i]; }
  const AxisIndex& index(Axis a) const { return a == Axis::X ? x : y; }
};

}  // namespace pelm::editor::tool
