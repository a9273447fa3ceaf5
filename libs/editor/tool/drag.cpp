// The drag steps of Move, Resize, Rotate, Radius and Marquee, and the drop target of a move.
#include "editor/tool/drag.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/command/execute.h"
#include "editor/internal/round.h"
#include "editor/session/session.h"
#include "editor/structure/structure.h"
#include "editor/tool/gesture.h"
#include "editor/tool/hit.h"
#include "editor/tool/internal/common.h"
#include "editor/tool/space.h"
#include "editor/tool/tools.h"
#include "editor/tool/transform.h"

namespace pelm::editor::tool {
namespace {

using internal::flags;
using session::Kind;

// The angle lies between -180 and 180 and grows from the +x axis towards +y, so a difference of
// two such angles can jump by 360; rotation_delta takes that jump out.
double degrees(double y, double x) { return std::atan2(y, x) * 180.0 / std::numbers::pi; }

// Previews the step's command; the release's step leaves a refusal's sentence in the notice.
Update preview_step(Session& s, command::Command c, bool final) {
  // The command is copied here, before it is moved into the preview, and it is recorded even when
  // no transaction is open or the preview refuses it.
  s.last_step = c;
  if (!s.txn) return {};
  auto r = s.preview(command::wrap(std::move(c)));
  if (r) return std::move(*r);
  // A refusal in the middle of a drag stays silent because the next pointer move replaces the
  // step.
  if (final) s.notice = r.error().message();
  return {};
}

// The moved elements' current subtrees, sorted, so that "inside a moved element" is one search.
struct Ranges {
  // Half-open index ranges, a node up to its subtree's end. With spans (5, 9) and (12, 14), node 8
  // finds the span starting at 5 and is inside; node 9 finds the same span and is outside.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  bool holds(uint64_t node) const {
    auto it = std::ranges::upper_bound(spans, node, {}, &std::pair<uint64_t, uint64_t>::first);
    return it != spans.begin() && node < std::prev(it)->second;
  }
};

// Has to be rebuilt from the current index on each step, since a preview can move subtrees to
// other indices. Ids that the index no longer knows are left out.
Ranges ranges_of(const session::SceneIndex& index, std::span<const doc::Id> ids) {
  Ranges r;
  r.spans.reserve(ids.size());
  for (doc::Id id : ids)
    if (const auto n = index.get(id)) r.spans.emplace_back(*n, index.nodes[*n].end);
  std::ranges::sort(r.spans);
  return r;
}

// The front-most frame under the pointer that may take the moved elements; none: the top level.
// Only the frames worked out at the start are tried, at their nodes in the current scene.
std::optional<uint64_t> drop_frame(const Session& s, const gestures::Move& m, double x,
                                   double y) {
  const Ranges moved = ranges_of(s.index, m.ids);
  const auto& nodes = s.index.nodes;
  std::vector<uint64_t> remapped;
  bool shifted = false;
  for (const auto& [at, id] : m.moved.frames) {
    std::optional<uint64_t> i = at;
    // A recorded index counts only while the same id still sits there; otherwise the frame is
    // looked up again by id, and dropped from the candidates if it is gone.
    if (at >= nodes.size() || nodes[at].id != id) {
      i = s.index.get(id);
      shifted = true;
    }
    if (i) remapped.push_back(*i);
  }
  // The first match below wins, so the front-most frame must come first, which is the highest
  // index. Without a shift the recorded order is kept as it is.
  if (shifted) std::ranges::sort(remapped, std::greater<>{});
  for (uint64_t i : remapped) {
    const session::Node& n = nodes[i];
    // The pointer is taken into the frame's own space, so turned frames are tested against their
    // real outline. A frame without an inverse cannot be hit.
    if (!n.inverse || !internal::in_box(n, internal::apply(*n.inverse, x, y))) continue;
    // An element cannot be dropped into itself or its own descendants, and a frame that is clipped
    // away at the pointer does not count as being under it.
    if (moved.holds(i) || hit::clipped_out(s.index, i, x, y)) continue;
    return i;
  }
  return std::nullopt;
}

// The drop of a move step at the pointer, or none.
std::optional<DropTarget> find_drop(const Session& s, const gestures::Move& m, const Pointer& p) {
  if (m.moved.in_instance) return std::nullopt;
  const std::optional<uint64_t> frame = drop_frame(s, m, p.x, p.y);
  DropTarget d;
  d.node = frame;
  if (frame) d.id = s.index.nodes[*frame].id;
  const bool flow = frame && s.index.nodes[*frame].kind == Kind::AutoLayout;
  // Dragging a top-level element over frame 1 applies, as its container (none) differs from 1;
  // over the empty page both are none and the step stays a plain move. One differing element is
  // enough for the whole set.
  bool applies = std::ranges::any_of(m.moved.containers, [&](const auto& c) { return c != d.id; });
  // Within the same auto-layout frame a drop still means a reorder, provided that at least one
  // moved element takes part in the flow.
  if (!applies && flow) applies = std::ranges::any_of(m.moved.in_flow, [](bool f) { return f; });
  if (!applies) return std::nullopt;
  if (flow) {
    // The slot is found in the scene on screen, which may already contain a preview, but the
    // command is replayed over the page as it was at the press. The slot is therefore translated
    // to the base index, while the marker line keeps the current one because it is drawn over the
    // current scene.
    const uint64_t now = flow_slot(s.index, s.document, *frame, p.x, p.y);
    const session::SceneIndex& base = s.txn ? s.txn->base_index : s.index;
    d.slot = slot_at_press(s.index, base, *frame, now);
    d.line = insertion_line(s.index, s.document, *frame, now, flow_line(s.index, *frame, m.ids));
  }
  return d;
}

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
double round_half_away(double v) { return std::round(v); }

// The snapping tolerance of a step in page units.
double tolerance_of(const Session& s, const Pointer& p) { return s.tool_settings.snap_distance / p.zoom; }

// Works out the whole offset since the press in a fixed order: axis lock, snapping, pixel
// rounding, guides. The offset then becomes a Duplicate, a Reparent or a MoveBy. Earlier steps
// leave nothing to add up, so modifiers may change at any time during the drag.
Update move_step(Session& s, gestures::Move m, const Pointer& p, bool final) {
  m.pointer = p;
  geom::Pt off{p.x - m.from.x, p.y - m.from.y};
  bool lock_x = false, lock_y = false;
  if (p.shift) {
    // The longer axis wins and a tie goes to horizontal: (30, 12) becomes (30, 0). The locked axis
    // also skips snapping and rounding below, so it stays at exactly 0.
    if (std::fabs(off.x) >= std::fabs(off.y)) {
      off.y = 0;
      lock_y = true;
    } else {
      off.x = 0;
      lock_x = true;
    }
  }
  // Points into m, so it must not be used after m has been moved into the session below.
  Snapper* sn = m.snap.snapper ? &*m.snap.snapper : nullptr;
  // Repeated on each step because alt can be pressed or released during the drag.
  if (sn) sn->set_moving(m.snap.nodes, !p.alt);
  const bool snapping = sn && !p.command;
  const auto& b = m.snap.bounds;
  bool snapped_x = false, snapped_y = false;
  if (snapping) {
    // The distance is a screen length, so a setting of 8 at zoom 2 catches within 4 page units.
    const double t = tolerance_of(s, p);
    if (!lock_x)
      if (auto d = sn->snap_axis(Axis::X, {b[0] + off.x, b[1] + off.y, b[2], b[3]}, Edges::all(),
                                 true, t)) {
        off.x += *d;
        snapped_x = true;
      }
    // Runs after X on purpose: the box passed here already includes the X snap.
    if (!lock_y)
      if (auto d = sn->snap_axis(Axis::Y, {b[0] + off.x, b[1] + off.y, b[2], b[3]}, Edges::all(),
                                 true, t)) {
        off.y += *d;
        snapped_y = true;
      }
  }
  if (s.tool_settings.pixel_snap) {
    const auto round_axis = [&](double& o, double start) {
      // Unrotated elements land with their edge on a whole unit: start 10.3 and offset 5.4 give 16
      // - 10.3 = 5.7. For others the box edge is no real edge, so the offset itself is rounded,
      // here to 5.
      o = m.snap.unrotated ? round_half_away(start + o) - start : round_half_away(o);
    };
    // A snapped axis is left alone, as rounding could pull it off the line it has just met.
    if (!lock_x && !snapped_x) round_axis(off.x, b[0]);
    if (!lock_y && !snapped_y) round_axis(off.y, b[1]);
  }
  // Cleared first so that no guide of an earlier step survives when snapping is suspended. New
  // guides use the final offset, after rounding.
  m.snap.guides = {};
  if (snapping)
    m.snap.guides = sn->guides({b[0] + off.x, b[1] + off.y, b[2], b[3]},
                               lock_x ? Edges{} : Edges::all(), lock_y ? Edges{} : Edges::all(),
                               true);
  m.offset = off;
  // Must be read before the branches below overwrite the flag.
  const bool was_duplicating = m.duplicated;
  std::optional<command::Command> cmd;
  if (p.alt) {
    // One seed serves the whole drag, even when alt is released and pressed again, so the replayed
    // Duplicate commands agree with each other.
    if (!m.seed) m.seed = session::random_seed();
    m.duplicated = true;
    m.drop.reset();
    cmd = command::Duplicate{std::pair{off.x, off.y}, m.seed, m.ids};
  } else {
    m.duplicated = false;
    m.drop = find_drop(s, m, p);
    // A drop without a slot is previewed at once. A drop into a flow waits for the final step, and
    // until then the elements follow the pointer while the marker shows the slot.
    if (m.drop && (!m.drop->slot || final))
      cmd = command::Reparent{m.drop->id, m.drop->slot, std::pair{off.x, off.y}, m.ids};
    else
      cmd = command::MoveBy{m.ids, off.x, off.y};
  }
  // The command must be complete by now, since it copies its ids from m.
  put(s, std::move(m));
  Update u = preview_step(s, std::move(*cmd), final);
  // Duplicating selects the copies. Once alt is let go those copies are gone, so the selection
  // returns to the one the transaction began with.
  if (was_duplicating && !p.alt && s.txn && s.selection.set(s.txn->selection_at_begin)) {
    s.after_select();
    u.rows = true;
  }
  u.overlay = true;
  return u;
}

// The box a resize spans at an offset: the moving edges shifted, the opposite ones mirrored
// with alt.
Rect resized_box(const std::array<double, 4>& b, transform::Moves mx, transform::Moves my,
                 geom::Pt off, bool alt) {
  // With x 10 and width 100, moving the end edge by 20 gives 10 to 130; with alt the start edge
  // mirrors it, giving -10 to 130.
  double x0 = b[0], x1 = b[0] + b[2], y0 = b[1], y1 = b[1] + b[3];
  const auto move = [&](transform::Moves m, double& lo, double& hi, double o) {
    if (m == transform::Moves::Start) {
      lo += o;
      if (alt) hi -= o;
    } else if (m == transform::Moves::End) {
      hi += o;
      if (alt) lo -= o;
    }
  };
  move(mx, x0, x1, off.x);
  move(my, y0, y1, off.y);
  // An edge dragged past its opposite flips the box instead of giving a negative size: 10 to 110
  // with the end moved by -130 becomes x -20, width 30.
  return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

// An axis that the handle does not move gets no edges, so it offers nothing for snapping or
// guides.
Edges edge_of(transform::Moves m) {
  if (m == transform::Moves::Start) return {true, false, false};
  if (m == transform::Moves::End) return {false, false, true};
  return {};
}

Update resize_step(Session& s, gestures::Resize r, const Pointer& p, bool final) {
  r.pointer = p;
  geom::Pt off{p.x - r.from.x, p.y - r.from.y};
  const auto h = static_cast<transform::Handle>(r.handle & 7);
  const auto& b = r.snap.bounds;
  const transform::Moves mx = transform::moves_x(h), my = transform::moves_y(h);
  Snapper* sn = r.snap.snapper ? &*r.snap.snapper : nullptr;
  const bool snapping = sn && !p.command;
  bool snapped_x = false, snapped_y = false;
  Edges ex = edge_of(mx), ey = edge_of(my);
  if (snapping) {
    // At a corner with shift, just the axis with the larger offset may snap, and a tie goes to X.
    // The emptied edges also keep the other axis out of the guides.
    if (p.shift && mx != transform::Moves::None && my != transform::Moves::None) {
      if (std::fabs(off.x) >= std::fabs(off.y))
        ey = {};
      else
        ex = {};
    }
    const double t = tolerance_of(s, p);
    if (auto d = sn->snap_axis(Axis::X, resized_box(b, mx, my, off, p.alt), ex, false, t)) {
      off.x += *d;
      snapped_x = true;
    }
    if (auto d = sn->snap_axis(Axis::Y, resized_box(b, mx, my, off, p.alt), ey, false, t)) {
      off.y += *d;
      snapped_y = true;
    }
  }
  if (s.tool_settings.pixel_snap) {
    const auto round_axis = [&](double& o, transform::Moves moves, double start, double size) {
      if (moves == transform::Moves::None) return;
      if (!r.snap.unrotated) {
        o = round_half_away(o);
        return;
      }
      // The moving edge is what lands on a whole unit: start 10.5, size 20, end edge moved by 3.2
      // gives round(33.7) - 30.5 = 3.5.
      const double edge = moves == transform::Moves::Start ? start : start + size;
      o = round_half_away(edge + o) - edge;
    };
    if (!snapped_x) round_axis(off.x, mx, b[0], b[2]);
    if (!snapped_y) round_axis(off.y, my, b[1], b[3]);
  }
  r.snap.guides = {};
  if (snapping) r.snap.guides = sn->guides(resized_box(b, mx, my, off, p.alt), ex, ey, false);
  command::Command cmd = command::ResizeBy{r.ids, off.x, off.y, p.shift, p.alt, h};
  put(s, std::move(r));
  return preview_step(s, std::move(cmd), final);
}

Update rotate_step(Session& s, gestures::Rotate r, const Pointer& p, bool final) {
  r.pointer = p;
  // Measured around the centre fixed at the start and compared with the press angle, so rounding
  // in one step does not build up in the next.
  const double angle = degrees(p.y - r.centre.y, p.x - r.centre.x);
  const double delta = rotation_delta(s.tool_settings, r.start_angle, angle, r.base_rotation,
                                      p.shift, r.ids.size() == 1);
  set_cursor(s, CursorKind::Rotate, angle);
  command::Command cmd =
      command::RotateBy{std::pair{r.centre.x, r.centre.y}, r.ids, delta};
  put(s, std::move(r));
  return preview_step(s, std::move(cmd), final);
}

Update marquee_step(Session& s, gestures::Marquee m, const Pointer& p) {
  m.pointer = p;
  m.rect = {std::min(m.from.x, p.x), std::min(m.from.y, p.y), std::fabs(p.x - m.from.x),
            std::fabs(p.y - m.from.y)};
  // Starts again from the base selection on each step, so elements that the rectangle no longer
  // reaches drop out. There is no command to preview here, and after_select waits for the release
  // in end_gesture.
  std::vector<doc::Id> next = m.base;
  for (uint64_t n : hit::marquee(s.index, {m.rect[0], m.rect[1], m.rect[2], m.rect[3]}))
    next.push_back(s.index.nodes[n].id);
  const bool changed = s.selection.set(next);
  put(s, std::move(m));
  return flags(true, changed);
}

Update radius_step(Session& s, gestures::Radius r, const Pointer& p, bool final) {
  r.at = p;
  const geom::Pt q = internal::apply(r.inverse, p.x, p.y);
  // The inward direction for each corner in the element's own space; entry 0 belongs to the corner
  // at its origin.
  static constexpr double DIAG[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  const auto& d = DIAG[r.corner & 3];
  // Averages the inward travel on both axes. At corner 0 a start of 4 and a local move of (10, 6)
  // give 4 + 8 = 12; at corner 1 the same move gives 4 - 2 = 2.
  double v = r.start + 0.5 * ((q.x - r.press.x) * d[0] + (q.y - r.press.y) * d[1]);
  if (s.tool_settings.pixel_snap) v = std::round(v);
  // Has to come before the clamp, which would let a NaN through. The inner max keeps the clamp's
  // upper bound from falling below its lower one.
  if (!std::isfinite(v)) v = r.start;
  v = editor::internal::round4(std::clamp(v, 0.0, std::max(0.0, r.max)));
  r.current = v;
  props::PropPath path = r.uniform ? props::PropPath(props::PathCase::Radius)
                                   : props::PropPath::corner(static_cast<props::Corner>(r.corner & 3));
  command::Command cmd = command::SetProp{{r.id}, props::Value{props::Value::Number{v}}, path};
  put(s, std::move(r));
  return preview_step(s, std::move(cmd), final);
}

}  // namespace

double rotation_delta(const session::ToolSettings& settings, double start_angle, double angle,
                      double base_rotation, bool shift, bool single) {
  // Takes the short way round: from 170 to -170 the sum is -160, which becomes 200 and then 20,
  // not -340.
  double delta = std::fmod(angle - start_angle + 180.0, 360.0);
  if (delta < 0) delta += 360.0;
  delta -= 180.0;
  // A half turn comes out of the wrap as -180, so it is mapped to the end of the range that is
  // included.
  if (delta == -180.0) delta = 180.0;
  if (settings.rotation_precision > 0)
    delta = std::round(delta / settings.rotation_precision) * settings.rotation_precision;
  if (shift && settings.rotation_step > 0) {
    const double step = settings.rotation_step;
    // With base 10, delta 27 and step 15, a single element goes to an absolute 30, so the delta is
    // 20. For several elements the delta itself is stepped, to 30.
    if (single)
      delta = std::round((base_rotation + delta) / step) * step - base_rotation;
    else
      delta = std::round(delta / step) * step;
  }
  return delta;
}

namespace {

// The padding lines of an auto-layout container whose box is unturned and unscaled.
std::pair<std::vector<double>, std::vector<double>> padding_lines(const Session& s, uint64_t node,
                                                                   const Rect& box) {
  std::pair<std::vector<double>, std::vector<double>> out;
  const session::Node& n = s.index.nodes[node];
  const auto& m = n.world;
  // Padding is in the container's own units and can be added to page coordinates only when the
  // matrix has no turn, scale or skew.
  if (n.kind != Kind::AutoLayout || m[0] != 1 || m[1] != 0 || m[2] != 0 || m[3] != 1) return out;
  const doc::Element* el = s.index.element(s.document, node);
  const auto* al = el ? el->kind.get_if<doc::ElementKind::AutoLayout>() : nullptr;
  if (!al || !al->layout->padding) return out;
  const doc::Padding& pad = *al->layout->padding;
  // Zero padding would merely repeat the box's own edge. The first list holds x positions and the
  // second y positions: x 100, width 400 and right padding 16 give a line at 484.
  const auto usable = [](double v) { return v > 0 && std::isfinite(v); };
  if (usable(pad.left.value)) out.first.push_back(box.x + pad.left.value);
  if (usable(pad.right.value)) out.first.push_back(box.x + box.w - pad.right.value);
  if (usable(pad.top.value)) out.second.push_back(box.y + pad.top.value);
  if (usable(pad.bottom.value)) out.second.push_back(box.y + box.h - pad.bottom.value);
  return out;
}

}  // namespace

std::optional<Snapper> snapper_in(const session::Session& s, std::optional<uint64_t> container,
                                  std::span<const uint64_t> moving) {
  if (!s.tool_settings.snapping) return std::nullopt;
  if (container && *container >= s.index.nodes.size()) return std::nullopt;
  const doc::delta::Matrix m = container ? s.index.nodes[*container].world : doc::delta::IDENTITY;
  // Scaling and mirroring still count as straight, since the children's axes stay parallel to the
  // page's. At a quarter turn they do so too, with x and y swapped.
  const bool straight = std::fabs(m[1]) < 1e-12 && std::fabs(m[2]) < 1e-12;
  const bool quarter = std::fabs(m[0]) < 1e-12 && std::fabs(m[3]) < 1e-12;
  if (!straight && !quarter) return std::nullopt;
  const std::vector<uint64_t>& kids = container ? s.index.nodes[*container].children : s.index.roots;
  std::vector<Rect> rects;
  std::vector<uint64_t> owners;
  // Parallel to rects: both are filled together, so entry i of one must belong to entry i of the
  // other.
  rects.reserve(kids.size());
  owners.reserve(kids.size());
  for (uint64_t k : kids) {
    const session::Node& n = s.index.nodes[k];
    if (n.hidden || n.kind == Kind::Directive) continue;
    if (const auto r = internal::node_bounds(n)) {
      rects.push_back(*r);
      owners.push_back(k);
    }
  }
  std::optional<Rect> parent;
  std::pair<std::vector<double>, std::vector<double>> extra;
  if (container) {
    const Kind k = s.index.nodes[*container].kind;
    // With no parent box there are no padding lines either, because they are measured from that
    // box.
    if (k != Kind::Group && k != Kind::Mask && k != Kind::Boolean)
      parent = internal::node_bounds(s.index.nodes[*container]);
    if (parent) extra = padding_lines(s, *container, *parent);
  }
  Snapper sn = Snapper::make(std::move(rects), std::move(owners), parent, std::move(extra));
  sn.set_moving(moving, true);
  return sn;
}

Update drag_step(Session& s, const Pointer& p, bool final) {
  // Checked before the gesture is taken, so a bad pointer leaves the running drag as it was.
  if (!finite(p)) return {};
  const Pointer q = clean(p);
  // The session is without its gesture from here on, so a branch that keeps the drag running has
  // to put it back.
  Gesture g = take(s);
  return std::visit(
      [&]<class G>(G& v) -> Update {
        if constexpr (std::is_same_v<G, gestures::Move>)
          return move_step(s, std::move(v), q, final);
        else if constexpr (std::is_same_v<G, gestures::Resize>)
          return resize_step(s, std::move(v), q, final);
        else if constexpr (std::is_same_v<G, gestures::Rotate>)
          return rotate_step(s, std::move(v), q, final);
        else if constexpr (std::is_same_v<G, gestures::Marquee>)
          return marquee_step(s, std::move(v), q);
        else if constexpr (std::is_same_v<G, gestures::Radius>)
          return radius_step(s, std::move(v), q, final);
        else if constexpr (std::is_same_v<G, gestures::Creating>) {
          Update u = creation_step(s, v.create, q);
          put(s, std::move(g));
          return u;
        } else {
          // Gestures that have no drag step go back unchanged.
          put(s, std::move(g));
          return {};
        }
      },
      g);
}

}  // namespace pelm::editor::tool
