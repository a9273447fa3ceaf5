// Where corner-radius handles stand, which one a press hits, and when a selection has them.
#include "editor/tool/radius.h"

#include <algorithm>
#include <cmath>

#include "editor/command/stack_address.h"
#include "editor/internal/zoom.h"
#include "editor/props/read.h"
#include "editor/session/session.h"
#include "editor/tool/tools.h"

namespace pelm::editor::radius {
namespace {

// Reads corner-handle data from a selected element, places four handles from it and tells which
// one a press reaches. of_session copies the size, world matrix and radii; points turns away boxes
// too small on screen and maps each local_point through that matrix. hit measures against what
// points returns, so the drawn and the pressed positions agree. Nothing is stored between calls.
struct Scale {
  double sx = 0, sy = 0;
};

Scale scale_of(const CornerHandles& h) {
  const auto& m = h.transform;
  // The lengths of the matrix columns, so a rotation leaves both scales unchanged.
  return {std::hypot(m[0], m[1]), std::hypot(m[2], m[3])};
}

bool visible(const CornerHandles& h, double zoom) {
  const Scale s = scale_of(h);
  const double w = zoom * s.sx * h.width, ht = zoom * s.sy * h.height;
  // A size that is NaN or overflowed gives no handles. Both sides must reach 40: 200 × 30 at zoom
  // 1 and scale 1 fails on its height.
  return std::isfinite(w) && std::isfinite(ht) && w >= 40 && ht >= 40;
}

}  // namespace

geom::Pt local_point(const CornerHandles& h, Corner corner, double zoom) {
  zoom = internal::effective_zoom(zoom);
  const double half = std::max(std::min(h.width, h.height) * 0.5, 0.0);
  double r = h.radii[static_cast<size_t>(corner) & 3];
  // Checked here as well as in of_session, because a caller may pass handles it filled in itself.
  if (!std::isfinite(r) || r < 0) r = 0;
  r = std::min(r, half);
  const Scale s = scale_of(h);
  const double least = std::max(10 / (zoom * s.sx), 10 / (zoom * s.sy));
  // The half-side limit comes last and beats the least inset. A 40 × 400 box scaled by 1 and 0.1
  // passes visible; least is 100 units, but half is 20, so the inset is 20 and opposite handles do
  // not cross.
  const double inset = std::min(std::max(r, least), half);
  switch (corner) {
    case Corner::TopLeft:
      return {inset, inset};
    case Corner::TopRight:
      return {h.width - inset, inset};
    case Corner::BottomRight:
      return {h.width - inset, h.height - inset};
    case Corner::BottomLeft:
      return {inset, h.height - inset};
  }
  return {};
}

std::optional<std::array<geom::Pt, 4>> points(const CornerHandles& h, double zoom) {
  zoom = internal::effective_zoom(zoom);
  if (!visible(h, zoom)) return std::nullopt;
  std::array<geom::Pt, 4> out;
  const auto& m = h.transform;
  for (uint8_t k = 0; k < 4; ++k) {
    const geom::Pt q = local_point(h, static_cast<Corner>(k), zoom);
    out[k] = {m[0] * q.x + m[2] * q.y + m[4], m[1] * q.x + m[3] * q.y + m[5]};
  }
  return out;
}

std::optional<Corner> hit(const CornerHandles& h, double x, double y, double zoom) {
  zoom = internal::effective_zoom(zoom);
  const auto pts = points(h, zoom);
  if (!pts) return std::nullopt;
  // In world units, as x and y are; the element's own scale does not change the reach.
  const double tolerance = 7 / zoom;
  std::optional<Corner> best;
  double best_d = 0;
  for (uint8_t k = 0; k < 4; ++k) {
    const double d = std::hypot((*pts)[k].x - x, (*pts)[k].y - y);
    // Written as a negation so that a NaN distance is skipped too.
    if (!(d <= tolerance)) continue;
    if (!best || d < best_d) {
      best = static_cast<Corner>(k);
      best_d = d;
    }
  }
  return best;
}

std::optional<CornerHandles> of_session(const session::Session& s, double zoom) {
  (void)zoom;
  using session::GestureKind;
  if (tool::tool_of(s) != tool::Tool::Move || s.text_element || s.node_edit) return std::nullopt;
  const GestureKind k = s.gesture.kind;
  // CornerRadius has to stay in this list, or the handles would vanish once a radius drag begins.
  if (k != GestureKind::Idle && k != GestureKind::Pressed && k != GestureKind::CornerRadius)
    return std::nullopt;
  if (s.selection.ids.size() != 1) return std::nullopt;
  const doc::Id id = s.selection.ids.front();
  const session::Frame f = s.frame();
  if (!f.bounds || !f.movable || f.bounds->target != id) return std::nullopt;
  const auto node = s.index.get(id);
  if (!node) return std::nullopt;
  const session::Node& n = s.index.nodes[*node];
  using session::Kind;
  if (n.kind != Kind::Frame && n.kind != Kind::AutoLayout && n.kind != Kind::Rect &&
      n.kind != Kind::Instance)
    return std::nullopt;
  const doc::Element* el = s.index.element(s.document, *node);
  if (!el) return std::nullopt;
  const uint8_t parent = command::here_parent(s.index.nodes, *node);
  const props::Here here{el, &n,
                         parent == 255 ? std::nullopt
                                       : std::optional(static_cast<session::Kind>(parent))};
  if (!props::applies(props::PropPath(props::PathCase::Radius), here)) return std::nullopt;
  CornerHandles h;
  for (uint8_t c = 0; c < 4; ++c) {
    const props::Read r =
        props::read_applied(props::PropPath::corner(static_cast<props::Corner>(c)), here);
    // A read without a finite number becomes radius 0, so an element with no radius still gets
    // handles to drag.
    const auto* num = r.is_value() ? std::get_if<props::Value::Number>(&r.value.v) : nullptr;
    h.radii[c] = num && std::isfinite(num->value) ? num->value : 0;
  }
  h.transform = n.world;
  h.element = id;
  h.width = n.width;
  h.height = n.height;
  return h;
}

}  // namespace pelm::editor::radius
