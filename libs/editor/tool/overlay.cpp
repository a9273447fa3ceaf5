// The base overlay: outlines, the frame with handles, rotation zones and the size label.
#include "editor/tool/overlay.h"

#include <cmath>

#include "editor/tool/internal/common.h"
#include "editor/tool/transform.h"

namespace pelm::editor::overlay {
namespace {

using session::Node;
using session::SelectionBounds;

using tool::internal::apply;

// A vector of length 0 comes back unchanged instead of being divided by 0.
geom::Pt unit(geom::Pt v) {
  const double len = std::hypot(v.x, v.y);
  return len > 0 ? geom::Pt{v.x / len, v.y / len} : v;
}

// The size label of a frame, or none when its size is not finite.
std::optional<session::SizeLabel> size_label(const SelectionBounds& b) {
  const double w = b.size[0], h = b.size[1];
  if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  const auto& m = b.matrix;
  // Edges as (from corner, to corner, outward normal in frame space): bottom, top, right, left.
  struct EdgeOf {
    geom::Pt a, b, normal;
  };
  // The corners go through the matrix, so turns, flips and scales decide which edge ends up
  // lowest.
  const geom::Pt c[4] = {apply(m, 0, 0), apply(m, w, 0), apply(m, w, h), apply(m, 0, h)};
  const EdgeOf edges[4] = {
      {c[3], c[2], {0, 1}}, {c[0], c[1], {0, -1}}, {c[1], c[2], {1, 0}}, {c[0], c[3], {-1, 0}}};
  size_t best = 0;
  // y grows downwards, so the largest midpoint y is the lowest edge. Starting from the bottom edge
  // lets it win ties, such as a frame of height 0, where top and bottom coincide.
  double best_y = (edges[0].a.y + edges[0].b.y) / 2;
  for (size_t k = 1; k < 4; ++k) {
    const double y = (edges[k].a.y + edges[k].b.y) / 2;
    // The margin keeps rounding noise from moving the label between level edges. At a turn of 90
    // degrees, a 100 × 50.5 frame has its bottom midpoint at y = 50 and its right one at y = 100,
    // so the right edge wins.
    if (y > best_y + 1e-9) {
      best = k;
      best_y = y;
    }
  }
  const EdgeOf& e = edges[best];
  const geom::Pt n = e.normal;
  session::SizeLabel label;
  label.text = fmt_dim(w) + " × " + fmt_dim(h);
  label.anchor = {(e.a.x + e.b.x) / 2, (e.a.y + e.b.y) / 2};
  // Leaves out m[4] and m[5]: the normal is a direction and must not be shifted with the frame.
  label.direction = unit({m[0] * n.x + m[2] * n.y, m[1] * n.x + m[3] * n.y});
  return label;
}

session::OverlayFrame frame_of(const SelectionBounds& b) {
  // Handles run clockwise from the top left, so even numbers are corners and odd ones edge
  // midpoints. Hit testing answers with the same numbers, so the order must not change on one side
  // alone.
  static constexpr double FX[8] = {0, 0.5, 1, 1, 1, 0.5, 0, 0};
  static constexpr double FY[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
  session::OverlayFrame f;
  const double w = b.size[0], h = b.size[1];
  for (size_t k = 0; k < 4; ++k) f.corners[k] = {b.corners[k][0], b.corners[k][1]};
  for (uint8_t k = 0; k < 8; ++k) f.handles[k] = {apply(b.matrix, FX[k] * w, FY[k] * h), k};
  for (uint8_t k = 0; k < 4; ++k) {
    // Zones exist for the corners only: zone k belongs to handle 2k, for example zone 1 to handle
    // 2 at the top right.
    const auto handle = static_cast<transform::Handle>(2 * k);
    const transform::RotationZone z = transform::rotation_zone(b.matrix, w, h, handle);
    f.zones[k] = {z.point, z.outward, static_cast<uint8_t>(2 * k)};
  }
  f.rotation = b.angle;
  return f;
}

}  // namespace

bool in_component(const session::SceneIndex& index, uint64_t node) {
  // Walks up through the parents: the index holds no inherited component bit.
  for (std::optional<uint64_t> n = node; n; n = index.nodes[*n].parent) {
    const session::Comp c = index.nodes[*n].comp;
    if (c.has(session::Comp::MASTER) || c.has(session::Comp::INSTANCE)) return true;
  }
  return false;
}

std::optional<session::Outline> outline_of(const session::SceneIndex& index, doc::Id id) {
  const auto i = index.get(id);
  if (!i) return std::nullopt;
  const Node& n = index.nodes[*i];
  return session::Outline{n.quad(), id, n.kind == session::Kind::Circle, in_component(index, *i)};
}

session::Overlay build(const session::OverlayInputs& in, const session::SceneIndex& index) {
  session::Overlay o;
  o.marquee = in.marquee;
  o.hide_mark = in.hide_mark;
  o.guides = in.guides;
  // Starts false for an empty selection. Ids missing from the index are skipped, and any keeps a
  // selection made up entirely of such ids from counting as a component.
  bool all_component = !in.selected.empty();
  bool any = false;
  for (doc::Id id : in.selected) {
    auto outline = outline_of(index, id);
    if (!outline) continue;
    any = true;
    all_component = all_component && outline->component;
    o.outlines.push_back(std::move(*outline));
  }
  // An element that is already selected gets no second outline for hover.
  if (in.hovered && !in.hide_mark &&
      std::ranges::find(in.selected, *in.hovered) == in.selected.end())
    o.hover = outline_of(index, *in.hovered);
  // Without bounds there is no frame or size label, but the outlines, hover and guides set above
  // are still returned.
  if (!in.frame.bounds) return o;
  const SelectionBounds& b = *in.frame.bounds;
  o.frame = frame_of(b);
  o.frame->show_handles = !in.hide_mark && in.frame.movable;
  o.frame->state = any && all_component ? session::FrameState::Component : session::FrameState::Normal;
  o.size_label = size_label(b);
  return o;
}

}  // namespace pelm::editor::overlay
