// Creation presses and steps, the box a creation drag spans, and flow slots.
#include "editor/tool/create_drag.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/command/execute.h"
#include "editor/session/session.h"
#include "editor/tool/drag.h"
#include "editor/tool/gesture.h"
#include "editor/tool/hit.h"
#include "editor/tool/internal/common.h"
#include "editor/tool/tools.h"

namespace pelm::editor::tool {
namespace {

using internal::flags;

bool is_line(const create::Shape& shape) {
  return std::holds_alternative<create::Shape::Line>(shape.v) ||
         std::holds_alternative<create::Shape::Arrow>(shape.v);
}

// None means the tool does not create by pressing, and `create_press` then does nothing. Text
// starts as the content-sized shape; `creation_step` turns it into a fixed-width one once dragged.
std::optional<create::Shape> shape_of(Tool t) {
  switch (t) {
    case Tool::Frame:
      return create::Shape{create::Shape::Frame{}};
    case Tool::Rectangle:
      return create::Shape{create::Shape::Rectangle{}};
    case Tool::Ellipse:
      return create::Shape{create::Shape::Ellipse{}};
    case Tool::Line:
      return create::Shape{create::Shape::Line{}};
    case Tool::Arrow:
      return create::Shape{create::Shape::Arrow{}};
    case Tool::Text:
      return create::Shape{create::Shape::Text{}};
    default:
      return std::nullopt;
  }
}

// The cosine of a quarter turn comes out near 6e-17 rather than 0. Clearing it keeps
// `create_geometry` from dividing by it and keeps straight lines exactly straight.
double zero_small(double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; }

// Rounds an unsnapped end coordinate to whole units, unless that would put it on the start while
// the unrounded end is not there: then it stays where it is, at least 0.01 from the start.
double round_end(double end, double start) {
  const double r = std::round(end);
  // With start 10, an end of 12.6 gives 13, 10.3 stays 10.3 and 10.004 becomes 10.01, so a small
  // drag does not collapse to nothing.
  if (r != start || end == start) return r;
  const double d = end - start;
  return start + std::copysign(std::max(std::fabs(d), 0.01), d);
}

// Whether a parent's inverse matrix turns its axes a quarter (x and y then trade places).
bool quarter_turned(const doc::delta::Matrix& inverse) { return std::fabs(inverse[0]) < 1e-12; }

// The guides of a drawn box: its corners back in canvas space, bounded, with the edge choice.
session::Guides creation_guides(const Snapper& sn, const doc::delta::Matrix& inverse,
                                const create::Box& box, Edges ex, Edges ey) {
  // A matrix that cannot be inverted has no way back to the canvas, so no guides are shown.
  const double det = inverse[0] * inverse[3] - inverse[1] * inverse[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return {};
  const doc::delta::Matrix m{inverse[3] / det,
                             -inverse[1] / det,
                             -inverse[2] / det,
                             inverse[0] / det,
                             (inverse[2] * inverse[5] - inverse[3] * inverse[4]) / det,
                             (inverse[1] * inverse[4] - inverse[0] * inverse[5]) / det};
  // In a rotated parent the corners do not line up with the canvas axes, so the guides use the
  // rectangle around all four. If no corner is finite, the bounds stay inverted and the check
  // below returns no guides.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [u, v] : {std::pair{box.x, box.y}, std::pair{box.x + box.w, box.y},
                             std::pair{box.x + box.w, box.y + box.h}, std::pair{box.x, box.y + box.h}}) {
    const geom::Pt q = internal::apply(m, u, v);
    if (!q.is_finite()) continue;
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  if (!(x0 <= x1) || !(y0 <= y1)) return {};
  return sn.guides({x0, y0, x1 - x0, y1 - y0}, ex, ey, false);
}

// The axis of a flow and how a child's box reads along it.
struct Flow {
  bool vertical = false;
  bool wrap = false;
  double main(const session::LocalBox& b) const { return vertical ? b.y : b.x; }
  double main_size(const session::LocalBox& b) const { return vertical ? b.h : b.w; }
  double cross(const session::LocalBox& b) const { return vertical ? b.x : b.y; }
  double cross_size(const session::LocalBox& b) const { return vertical ? b.w : b.h; }
};

// A missing element or one without auto layout reads as a horizontal flow that does not wrap.
Flow flow_of(const session::SceneIndex& index, const doc::Document& page, uint64_t node) {
  Flow f;
  if (const doc::Element* el = index.element(page, node))
    if (const auto* al = el->kind.get_if<doc::ElementKind::AutoLayout>()) {
      f.vertical = al->layout->direction == doc::Axis::Vertical;
      f.wrap = al->layout->wrap;
    }
  return f;
}

}  // namespace

// Prepares a creation without inserting anything: it picks the shape and parent, snaps the start
// in canvas space, maps it into the parent's space and rounds it there. The result is stored as
// the `CreatePress` gesture, and `creation_step` builds its previews from the same fields.
Update create_press(Session& s, const Pointer& p) {
  const Tool tool = tool_of(s);
  std::optional<create::Shape> shape = shape_of(tool);
  if (!shape) return {};
  // A Text press on an existing text edits that text and switches to the Move tool instead of
  // creating another one.
  if (tool == Tool::Text)
    if (const auto leaf = hit::leaf_at(s.index, s.document, p.x, p.y, p.zoom);
        leaf && s.index.nodes[*leaf].kind == session::Kind::Text) {
      s.tool = static_cast<uint8_t>(Tool::Move);
      Update u;
      if (s.hooks->start_text_edit)
        if (auto r = s.hooks->start_text_edit(s, s.index.nodes[*leaf].id,
                                              std::array<double, 2>{p.x, p.y}, false))
          u = std::move(*r);
      // Set after the hook's update is moved in, which would otherwise overwrite it.
      u.overlay = true;
      return u;
    }
  Create c;
  c.shape = std::move(*shape);
  // A frame without an inverse cannot take canvas points into its own space, so it is not used as
  // the parent.
  if (const auto frame = frame_at(s, p.x, p.y); frame && s.index.nodes[*frame].inverse) {
    const session::Node& n = s.index.nodes[*frame];
    c.parent = n.id;
    c.inverse = *n.inverse;
    // The slot is fixed by the press point; later steps of the drag do not move it.
    if (n.kind == session::Kind::AutoLayout)
      c.slot = flow_slot(s.index, s.document, *frame, p.x, p.y);
    c.snapper = snapper_in(s, frame, {});
  } else {
    c.snapper = snapper_in(s, std::nullopt, {});
  }
  c.start = {p.x, p.y};
  bool snapped_x = false, snapped_y = false;
  if (c.snapper && !p.command) {
    // The snap distance is in screen pixels: a setting of 8 at zoom 2 reaches 4 canvas units.
    const double t = s.tool_settings.snap_distance / p.zoom;
    const Rect at{p.x, p.y, 0, 0};
    const Edges start{true, false, false};
    if (auto d = c.snapper->snap_axis(Axis::X, at, start, false, t)) {
      c.start.x += *d;
      snapped_x = true;
    }
    if (auto d = c.snapper->snap_axis(Axis::Y, at, start, false, t)) {
      c.start.y += *d;
      snapped_y = true;
    }
  }
  // The flags were set per canvas axis, but the rounding below works on the parent's axes, which
  // trade places in a quarter turn.
  if (quarter_turned(c.inverse)) std::swap(snapped_x, snapped_y);
  c.local_start = internal::apply(c.inverse, c.start.x, c.start.y);
  if (s.tool_settings.pixel_snap) {
    // A snapped coordinate is left unrounded, since rounding could pull it off the line it snapped
    // to.
    if (!snapped_x) c.local_start.x = std::round(c.local_start.x);
    if (!snapped_y) c.local_start.y = std::round(c.local_start.y);
  }
  // The id and name are chosen once, at the press, so each step's command names the same element.
  session::Mint mint(session::random_seed(), s.index);
  c.id = mint.element();
  if (!c.shape.is_text()) c.name = create::next_name(s.document, create::kind_word(c.shape));
  c.pointer = p;
  s.hovered.reset();
  put(s, gestures::CreatePress{std::move(c)});
  return flags(true, false);
}

// The box goes through as dragged, with negative extents kept.
command::Command create_cmd(const Create& c, const create::Box& box) {
  return command::Create{c.parent, c.slot, c.id, c.name, c.shape, box.x, box.y, box.w, box.h};
}

create::Box default_box(const Create& c) {
  return {c.local_start.x, c.local_start.y, 100, is_line(c.shape) ? 0.0 : 100.0};
}

// Works in the parent's space. Shift constrains the drag first and Alt then mirrors the result
// about the start, so both can apply together.
create::Box create_geometry(const create::Shape& shape, bool shift, bool alt, bool snapped_x,
                            bool snapped_y, geom::Pt start, geom::Pt end) {
  double dx = end.x - start.x;
  double dy = end.y - start.y;
  if (shift && is_line(shape)) {
    const double len = std::hypot(dx, dy);
    const double step = std::numbers::pi / 4;
    const double a = std::round(std::atan2(dy, dx) / step) * step;
    const double ux = zero_small(std::cos(a)), uy = zero_small(std::sin(a));
    double l = len;
    // A snapped end must stay on its line, so the length is taken from that axis. A drag of (30,
    // 25) with x snapped turns to 45 degrees and ends at (30, 30), where keeping its own length of
    // 39.05 would end near 27.6.
    if (snapped_x && ux != 0)
      l = dx / ux;
    else if (snapped_y && uy != 0)
      l = dy / uy;
    dx = zero_small(ux * l);
    dy = zero_small(uy * l);
  } else if (shift) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    double side;
    // A snapped axis sets the side of the square, and the larger extent decides when both or
    // neither are snapped. An unsnapped (-30, 20) becomes (-30, 30).
    if (snapped_x && (!snapped_y || ax >= ay))
      side = ax;
    else if (snapped_y)
      side = ay;
    else
      side = std::max(ax, ay);
    // NaN is passed on, because `copysign` would turn it into an ordinary finite side.
    dx = std::isnan(dx) ? dx : std::copysign(side, dx);
    dy = std::isnan(dy) ? dy : std::copysign(side, dy);
  }
  // The start is the centre here: from (10, 10) to (15, 12) the box is {5, 8, 10, 4}.
  if (alt) return {start.x - dx, start.y - dy, 2 * dx, 2 * dy};
  return {start.x, start.y, dx, dy};
}

// Finds where a new child goes in a flow: pick the row nearest the point, then the first child in
// it whose middle lies beyond the point. Only children in flow are compared; with none, the slot
// is after all children.
uint64_t flow_slot(const session::SceneIndex& index, const doc::Document& page, uint64_t node,
                   double x, double y) {
  const session::Node& frame = index.nodes[node];
  const Flow f = flow_of(index, page, node);
  const geom::Pt q = frame.inverse ? internal::apply(*frame.inverse, x, y) : geom::Pt{x, y};
  const double main = f.vertical ? q.y : q.x;
  const double cross = f.vertical ? q.x : q.y;
  std::vector<uint64_t> placed;
  for (uint64_t c : frame.children)
    if (index.nodes[c].in_flow) placed.push_back(c);
  if (placed.empty()) return frame.children.size();
  // Rows: a new one starts where the main position goes back.
  size_t best_from = 0, best_to = placed.size();
  if (f.wrap && placed.size() >= 2) {
    double best = INFINITY;
    size_t from = 0;
    // The loop runs one past the end to close the last row. Main positions 0, 110, 0 give the rows
    // [0, 2) and [2, 3).
    for (size_t i = 1; i <= placed.size(); ++i) {
      if (i < placed.size() && f.main(index.nodes[placed[i]].local_box) >=
                                   f.main(index.nodes[placed[i - 1]].local_box))
        continue;
      double lo = INFINITY, hi = -INFINITY;
      for (size_t k = from; k < i; ++k) {
        const auto& b = index.nodes[placed[k]].local_box;
        lo = std::min(lo, f.cross(b));
        hi = std::max(hi, f.cross(b) + f.cross_size(b));
      }
      const double d = cross < lo ? lo - cross : cross > hi ? cross - hi : 0.0;
      // The distance is 0 inside a row, and the strict comparison gives a tie to the earlier row.
      if (d < best) {
        best = d;
        best_from = from;
        best_to = i;
      }
      from = i;
    }
  }
  for (size_t k = best_from; k < best_to; ++k) {
    const auto& b = index.nodes[placed[k]].local_box;
    // For a child from 0 to 100, a point at 40 goes before it, while one at exactly 50 moves on to
    // the next.
    if (f.main(b) + f.main_size(b) / 2 > main) return index.nodes[placed[k]].slot;
  }
  return index.nodes[placed[best_to - 1]].slot + 1;
}

// Runs for a pointer position during the drag: snap in canvas space, map into the parent, round,
// shape the box, then preview it. The snapping must come before the mapping because the snapper
// takes canvas rectangles.
Update creation_step(Session& s, Create& c, const Pointer& p) {
  c.pointer = p;
  geom::Pt pointer{p.x, p.y};
  const bool snapping = c.snapper && !p.command;
  bool snapped_x = false, snapped_y = false;
  Edges ex, ey;
  if (snapping) {
    // With Alt the box also grows away from the pointer: start 100 and pointer 130 span 70 to 130.
    const geom::Pt from = p.alt ? geom::Pt{2 * c.start.x - p.x, 2 * c.start.y - p.y} : c.start;
    const Rect box{std::min(from.x, p.x), std::min(from.y, p.y), std::fabs(p.x - from.x),
                   std::fabs(p.y - from.y)};
    // Only the edge under the pointer may snap, so the offset found can be added straight to the
    // pointer.
    ex = p.x < c.start.x ? Edges{true, false, false} : Edges{false, false, true};
    ey = p.y < c.start.y ? Edges{true, false, false} : Edges{false, false, true};
    const double t = s.tool_settings.snap_distance / p.zoom;
    if (auto d = c.snapper->snap_axis(Axis::X, box, ex, false, t)) {
      pointer.x += *d;
      snapped_x = true;
    }
    if (auto d = c.snapper->snap_axis(Axis::Y, box, ey, false, t)) {
      pointer.y += *d;
      snapped_y = true;
    }
  }
  const geom::Pt local = internal::apply(c.inverse, pointer.x, pointer.y);
  if (quarter_turned(c.inverse)) std::swap(snapped_x, snapped_y);
  geom::Pt end = local;
  if (s.tool_settings.pixel_snap) {
    if (!snapped_x) end.x = round_end(local.x, c.local_start.x);
    if (!snapped_y) end.y = round_end(local.y, c.local_start.y);
  }
  const create::Box box =
      create_geometry(c.shape, p.shift, p.alt, snapped_x, snapped_y, c.local_start, end);
  // Cleared first so that guides from an earlier step vanish when snapping is turned off.
  c.guides = {};
  if (snapping) c.guides = creation_guides(*c.snapper, c.inverse, box, ex, ey);
  // The change to a text box is made on a copy, so the gesture itself still holds the
  // content-sized text.
  Create step = c;
  if (auto* t = std::get_if<create::Shape::Text>(&step.shape.v))
    step.shape = create::Shape{create::Shape::TextBox{std::move(t->content)}};
  command::Command cmd = create_cmd(step, box);
  // Recorded before the transaction check, so the last step is known even when there is no
  // preview.
  s.last_step = cmd;
  if (!s.txn) return {};
  auto r = s.preview(command::wrap(std::move(cmd)));
  return r ? std::move(*r) : Update{};
}

// An id that is not in the index leaves the session untouched. Otherwise the hook's update comes
// first and the overlay and rows flags are added to it at the end.
Update edit_created_text(Session& s, doc::Id id) {
  if (!s.index.get(id)) return {};
  Update u;
  if (s.hooks->start_text_edit)
    if (auto r = s.hooks->start_text_edit(s, id, std::nullopt, false)) u = std::move(*r);
  if (s.selection.set(id)) s.after_select();
  s.hovered.reset();
  set_cursor(s, CursorKind::Text);
  u.overlay = u.rows = true;
  return u;
}

}  // namespace pelm::editor::tool
