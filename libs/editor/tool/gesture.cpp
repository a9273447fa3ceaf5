// The press, move and release of the pointer gesture machine, the Move-tool press and the start
// of a drag.
#include "editor/tool/gesture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/command/execute.h"
#include "editor/session/session.h"
#include "editor/tool/drag.h"
#include "editor/tool/hit.h"
#include "editor/tool/internal/common.h"
#include "editor/tool/moving.h"
#include "editor/tool/radius.h"
#include "editor/tool/space.h"
#include "editor/tool/tools.h"

namespace pelm::editor::tool {
namespace {

using internal::flags;
using session::GestureKind;
using session::ToolEvent;
using session::ToolInput;

double degrees(double y, double x) { return std::atan2(y, x) * 180.0 / std::numbers::pi; }

using InputHook = std::function<Update(Session&, session::Gesture, const ToolInput&)>;

// Hands the session's gesture (taken out) to one of the later tools' hooks.
Update hand_over(Session& s, const InputHook& hook, ToolInput in) {
  // The session is left with an empty gesture, so the gesture goes on only if the hook stores one
  // again. Without a hook it is put back and the input is ignored.
  session::Gesture g = std::exchange(s.gesture, session::Gesture{});
  if (!hook) {
    s.gesture = std::move(g);
    return {};
  }
  return hook(s, std::move(g), in);
}

// Hands a tools' gesture to a hook in the session's form.
Update hand_over(Session& s, const InputHook& hook, Gesture g, ToolInput in) {
  // Storing the gesture first converts it to the session's form, which the other overload then
  // takes out.
  put(s, std::move(g));
  return hand_over(s, hook, in);
}

Update leave_text(Session& s) {
  // The hook replaces the fallback below entirely, including the clearing of both text fields.
  if (s.hooks->end_text_edit) return s.hooks->end_text_edit(s);
  s.text_element.reset();
  s.text_session.reset();
  return flags(true, true);
}

std::optional<double> corner_radius(const doc::Element& el, uint8_t corner, bool& uniform) {
  // Set before any return, because start_radius passes it on to decide whether the drag writes one
  // shared radius or just the dragged corner.
  uniform = true;
  if (!el.radius) return 0.0;
  if (const auto* u = el.radius->radii.get_if<doc::Radii::Uniform>()) return u->radius.value;
  if (const auto* c = el.radius->radii.get_if<doc::Radii::PerCorner>()) {
    uniform = false;
    return c->corners[corner & 3].value;
  }
  return 0.0;
}

// The press on a corner-radius handle, when one is under the pointer.
std::optional<uint8_t> radius_handle_at(const Session& s, const Pointer& p) {
  if (!s.hooks->corner_handles) return std::nullopt;
  const auto handles = s.hooks->corner_handles(s, p.zoom);
  if (!handles) return std::nullopt;
  if (const auto c = radius::hit(*handles, p.x, p.y, p.zoom)) return static_cast<uint8_t>(*c);
  return std::nullopt;
}

Update start_press(Session& s, gestures::Press press, Update u) {
  put(s, std::move(press));
  u.overlay = true;
  return u;
}

// Steps 5 to 8 of the Move-tool press: the selection change and the press record.
Update select_press(Session& s, const Pointer& p, uint32_t clicks) {
  // Changes the selection at once where a drag needs it, and puts the rest into press.click for
  // end_press. The press becomes a drag in start_drag if the pointer travels far enough.
  std::optional<uint64_t> target;
  if (auto title = internal::title_at(s, p))
    target = s.index.get(*title);
  else
    target = internal::target_under(s, p);
  // A double press on a container enters it and selects what lies under the pointer inside. If
  // nothing there resolves, the container itself stays the target.
  if (target && clicks >= 2 && !s.index.nodes[*target].children.empty()) {
    s.entered = s.index.nodes[*target].id;
    const hit::Scope inside =
        hit::Scope(s.index, s.entered, s.selection.ids).enter(s.index, *target);
    if (const auto leaf = hit::leaf_at(s.index, s.document, p.x, p.y, p.zoom))
      if (const auto r = hit::resolve(s.index, inside, *leaf)) target = r;
  }
  gestures::Press press;
  press.at = p;
  // Taken before any change below, so that a move can carry the selection from before the press.
  press.before = s.selection.ids;
  bool changed = false;
  const auto selected = [&](doc::Id id) {
    return std::ranges::find(s.selection.ids, id) != s.selection.ids.end();
  };
  if (target) {
    const doc::Id id = s.index.nodes[*target].id;
    press.target = id;
    // Removal waits for the release, as this press may still start a drag that needs the element
    // selected.
    if (p.shift && selected(id)) {
      press.click = ClickAction::Remove;
    } else if (p.shift) {
      changed = s.selection.add(id);
    } else if (selected(id)) {
      // With A, B and C selected, pressing B keeps all three so that a drag moves them together; a
      // release without a drag leaves just B.
      press.click = s.selection.ids.size() > 1 ? ClickAction::Only : ClickAction::Keep;
    } else {
      changed = s.selection.set(id);
    }
    press.kind = PressKind::Move;
  } else {
    // A board under the pointer is not selected yet, since the press may turn into a marquee. The
    // click action settles it on release.
    if (const auto board = internal::board_hit(s, p)) {
      const doc::Id id = s.index.nodes[*board].id;
      press.target = id;
      press.click = !p.shift       ? ClickAction::Only
                    : selected(id) ? ClickAction::Remove
                                   : ClickAction::Add;
    } else {
      press.click = p.shift ? ClickAction::Keep : ClickAction::Clear;
    }
    const session::Frame f = s.frame();
    const auto h =
        f.movable && f.bounds ? session::hit(*f.bounds, p.x, p.y, p.zoom) : std::nullopt;
    const bool inside = h && std::holds_alternative<session::BoundsHit::Body>(h->v);
    // A press inside the selection's frame moves the selection even where no element lies under
    // the pointer. Shift starts a marquee there instead.
    press.kind = inside && !p.shift ? PressKind::Move : PressKind::Marquee;
  }
  s.hovered.reset();
  return start_press(s, std::move(press), internal::selected(s, changed));
}

// The moved elements' bounds and whether all are unrotated.
BoxRecord box_of(const Session& s, const std::vector<uint64_t>& nodes) {
  BoxRecord b;
  space::Bounds bounds;
  b.unrotated = true;
  for (uint64_t n : nodes) {
    const session::Node& node = s.index.nodes[n];
    // Uses the transformed corners, so a turned element adds its full page extent and not its own
    // width and height.
    for (const space::Pt& q : space::quad(node.world, node.width, node.height)) bounds.add(q);
    const auto& m = node.world;
    // The comparison is exact, so scaling or mirroring clears the flag as well as a turn.
    if (m[0] != 1 || m[1] != 0 || m[2] != 0 || m[3] != 1) b.unrotated = false;
  }
  if (const auto r = bounds.rect()) b.bounds = {r->x, r->y, r->w, r->h};
  b.nodes = nodes;
  return b;
}

// The container of a node as snapping takes it: its parent (none: the top level).
std::optional<uint64_t> snap_container(const Session& s, uint64_t node) {
  return s.index.nodes[node].parent;
}

Update open_and_step(Session& s, std::string label, Gesture g, const Pointer& p, Update u) {
  if (!s.begin(std::move(label))) return u;
  put(s, std::move(g));
  // The first step runs at once, so the element jumps to the pointer that crossed the threshold
  // without waiting for another move.
  u.merge(drag_step(s, p, false));
  return u;
}

Update start_move(Session& s, gestures::Press press, const Pointer& p) {
  auto targets = moving::transform_targets_of(s.index, s.selection.ids);
  if (!targets || targets->empty()) {
    // The press goes back into the session, so a release still acts as a click and a later move
    // tries again.
    put(s, std::move(press));
    return {};
  }
  gestures::Move m;
  m.snap = box_of(s, *targets);
  for (uint64_t n : *targets) m.ids.push_back(s.index.nodes[n].id);
  // Snapping takes its container from the first target outside a flow. If all targets are in a
  // flow there is no snapper, since a flow sets their positions.
  const auto free = std::ranges::find_if(
      *targets, [&](uint64_t n) { return !s.index.nodes[n].in_flow; });
  if (free != targets->end()) m.snap.snapper = snapper_in(s, snap_container(s, *free), *targets);
  // The press point and not p, so the distance covered before the threshold is part of the offset:
  // a press at x 625 and a first step at 400 give -225.
  m.from = {press.at.x, press.at.y};
  m.pointer = p;
  // Worked out once per drag; find_drop relies on its frames, containers and flow flags in the
  // steps that follow.
  m.moved = moved_set(s, s.index, *targets);
  m.before = std::move(press.before);
  return open_and_step(s, "Move", std::move(m), p, {});
}

Update start_resize(Session& s, gestures::Press press, const Pointer& p,
                    const session::SelectionBounds& frame) {
  const auto o = session::outward(frame, press.handle);
  set_cursor(s, CursorKind::Resize, degrees(o[1], o[0]));
  auto targets = moving::transform_targets_of(s.index, s.selection.ids);
  gestures::Resize r;
  // The command resizes the selected ids, while the snapper has to leave out the nodes that really
  // change, which are the transform targets.
  r.ids = s.selection.ids;
  if (targets) r.snap.nodes = *targets;
  const auto& m = frame.matrix;
  r.snap.unrotated = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
  r.snap.bounds = {frame.aabb.x, frame.aabb.y, frame.aabb.w, frame.aabb.h};
  r.snap.frame = frame.matrix;
  r.snap.frame_size = frame.size;
  // A turned or scaled frame gets no snapper, because its page box does not show where its edges
  // are.
  if (r.snap.unrotated && targets && !targets->empty())
    r.snap.snapper = snapper_in(s, snap_container(s, targets->front()), *targets);
  r.from = {press.at.x, press.at.y};
  r.pointer = p;
  r.handle = press.handle;
  return open_and_step(s, "Resize", std::move(r), p, {});
}

Update start_rotate(Session& s, gestures::Press press, const Pointer& p,
                    const session::SelectionBounds& frame) {
  gestures::Rotate r;
  r.ids = s.selection.ids;
  // The middle of the frame in its own space, mapped to the page, stays the true centre when the
  // frame is turned.
  r.centre = internal::apply(frame.matrix, frame.size[0] / 2, frame.size[1] / 2);
  // With the centre at (100, 100), a press at (200, 100) gives 0, and a pointer at (100, 200)
  // later gives 90, so the drag turns by 90.
  r.start_angle = degrees(press.at.y - r.centre.y, press.at.x - r.centre.x);
  r.base_rotation = frame.angle;
  r.pointer = p;
  return open_and_step(s, "Rotate", std::move(r), p, {});
}

Update start_radius(Session& s, gestures::Press press, const Pointer& p,
                    const session::SelectionBounds& frame) {
  const auto& m = frame.matrix;
  const double det = m[0] * m[3] - m[1] * m[2];
  const bool handles = s.hooks->corner_handles && s.hooks->corner_handles(s, press.at.zoom);
  const doc::Element* el = frame.target ? s.index.element(s.document, *s.index.get(*frame.target))
                                        : nullptr;
  // A determinant near zero means the frame is flattened and cannot be inverted. The press is put
  // back, so a release still ends it normally.
  if (!handles || !el || !std::isfinite(det) || std::fabs(det) < 1e-12) {
    put(s, std::move(press));
    return {};
  }
  gestures::Radius r;
  // Inverse of the affine matrix, so the drag is measured in the element's own units. For {2, 0,
  // 0, 2, 10, 20} it is {0.5, 0, 0, 0.5, -5, -10}, which takes (30, 40) to (10, 10).
  r.inverse = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det,
               (m[2] * m[5] - m[3] * m[4]) / det, (m[1] * m[4] - m[0] * m[5]) / det};
  r.press = internal::apply(r.inverse, press.at.x, press.at.y);
  r.id = *frame.target;
  // Half the shorter side, as two corners share each side: a 100 by 40 element stops at 20.
  r.max = std::max(0.0, std::min(frame.size[0], frame.size[1]) / 2);
  const double start = corner_radius(*el, press.handle, r.uniform).value_or(0);
  // A stored radius may exceed the limit or not be finite. Starting within the range makes the
  // handle react to the first movement and not after the excess is used up.
  r.start = std::isfinite(start) ? std::clamp(start, 0.0, r.max) : 0.0;
  r.current = r.start;
  r.at = press.at;
  r.corner = press.handle;
  return open_and_step(s, "Set radius", std::move(r), p, {});
}

// Ends a creation: the tool returns to Move, the new element is selected, a new text is edited.
Update end_creation(Session& s, const Create& c, Update u) {
  s.tool = static_cast<uint8_t>(Tool::Move);
  set_cursor(s, CursorKind::Default);
  s.after_select();
  u.overlay = u.rows = true;
  // The lookup matters because the creation may have been refused, and then there is no text to
  // edit.
  if (c.shape.is_text() && s.index.get(c.id)) u.merge(edit_created_text(s, c.id));
  return u;
}

Update finish_creating(Session& s, gestures::Creating g, const Pointer& last, Update u) {
  Create& c = g.create;
  if (s.txn) {
    const auto node = s.index.get(c.id);
    const bool empty = node && s.index.nodes[*node].width == 0 && s.index.nodes[*node].height == 0;
    const Pointer press{c.start.x, c.start.y, last.zoom};
    // A drag that ended near its start, has no node or has no size is replaced by the default box.
    // The preview runs in the same open transaction, so creation still makes one undo entry.
    if (!past_threshold(s, press, last) || !node || empty) {
      command::Command cmd = create_cmd(c, default_box(c));
      s.last_step = cmd;
      auto r = s.preview(command::wrap(std::move(cmd)));
      if (r) u.merge(std::move(*r));
      else s.notice = r.error().message();
    }
    // Commits after a refused preview too, so the transaction does not stay open.
    if (auto r = s.commit(); r) u.merge(std::move(*r));
    else s.notice = r.error().message();
  }
  return end_creation(s, c, std::move(u));
}

Update commit_noting(Session& s) {
  if (!s.txn) return {};
  auto r = s.commit();
  if (!r) {
    s.notice = r.error().message();
    return {};
  }
  return std::move(*r);
}

// Runs for a press that never became a drag and carries out the click action that select_press put
// off.
Update end_press(Session& s, const gestures::Press& p) {
  bool changed = false;
  switch (p.click) {
    case ClickAction::Keep:
      break;
    case ClickAction::Only:
      changed = s.selection.set(p.target);
      break;
    case ClickAction::Remove:
      changed = s.selection.remove(p.target);
      break;
    case ClickAction::Clear:
      // A click on empty space also leaves the entered container, so later presses resolve from
      // the outside again.
      s.entered.reset();
      changed = s.selection.set(std::vector<doc::Id>{});
      break;
    case ClickAction::Add:
      changed = s.selection.add(p.target);
      break;
  }
  return internal::selected(s, changed);
}

Update end_move(Session& s, gestures::Move m) {
  set_cursor(s, default_cursor(tool_of(s)));
  if (!s.txn) return {};
  // The drag was opened as "Move" and alt may have changed that since, so the label has to be set
  // before the commit.
  if (m.duplicated) s.txn->label = "Duplicate";
  Update u = commit_noting(s);
  if (m.duplicated)
    s.dup_memo = session::DupMemo{m.snap.bounds, m.ids, s.selection.ids};
  return u;
}

// Step 4 of the release: the gesture is taken and ended.
Update end_gesture(Session& s, Gesture g, const std::optional<Pointer>& release) {
  // The gesture is already out of the session here, so a branch that does not store it again ends
  // it.
  return std::visit(
      [&]<class G>(G& v) -> Update {
        if constexpr (std::is_same_v<G, gestures::Press>) {
          return end_press(s, v);
        } else if constexpr (std::is_same_v<G, gestures::Move>) {
          return end_move(s, std::move(v));
        } else if constexpr (std::is_same_v<G, gestures::Resize> ||
                             std::is_same_v<G, gestures::Rotate> ||
                             std::is_same_v<G, gestures::Radius>) {
          set_cursor(s, default_cursor(tool_of(s)));
          return commit_noting(s);
        } else if constexpr (std::is_same_v<G, gestures::Marquee>) {
          // The marquee steps changed the selection without this call, so it follows once, at the
          // end.
          s.after_select();
          return flags(true, true);
        } else if constexpr (std::is_same_v<G, gestures::CreatePress>) {
          // The pointer never crossed the threshold, so no transaction is open and the element is
          // created in its default box by a single command.
          Update u = internal::execute_noting(s, create_cmd(v.create, default_box(v.create)));
          return end_creation(s, v.create, std::move(u));
        } else if constexpr (std::is_same_v<G, gestures::Creating>) {
          // When the gesture is ended without a release point, the last pointer of the creation
          // stands in for it.
          const Pointer last = release.value_or(v.create.pointer);
          return finish_creating(s, std::move(v), last, {});
        } else if constexpr (std::is_same_v<G, gestures::TextSelect>) {
          return flags(true, false);
        } else if constexpr (std::is_same_v<G, gestures::Pencil>) {
          Update u = hand_over(s, s.hooks->pencil_input, std::move(g),
                               {ToolEvent::Release, release, 1});
          set_cursor(s, default_cursor(tool_of(s)));
          return u;
        } else if constexpr (std::is_same_v<G, gestures::NodePress> ||
                             std::is_same_v<G, gestures::NodeDrag>) {
          return hand_over(s, s.hooks->node_input, std::move(g),
                           {ToolEvent::Release, release, 1});
        } else {
          return {};
        }
      },
      g);
}

}  // namespace

bool past_threshold(const Session& s, const Pointer& at, const Pointer& p) {
  // Multiplying by the zoom measures screen distance, so 2 page units at zoom 4 count as 8. The
  // zoom is the later pointer's, after cleaning.
  const double d = std::hypot(p.x - at.x, p.y - at.y) * clean(p).zoom;
  return d >= s.tool_settings.drag_threshold;
}

Update pointer_down(Session& s, Pointer p, uint32_t clicks) {
  if (!finite(p)) return {};
  p = clean(p);
  clicks = std::max<uint32_t>(clicks, 1);
  // A pen path goes on over several presses, so it receives this press before the code below would
  // finish a running gesture.
  if (s.gesture.kind == GestureKind::Pen)
    return hand_over(s, s.hooks->pen_input, {ToolEvent::Press, p, clicks});
  // A gesture whose release did not arrive is completed here, so that the new press starts from an
  // idle session.
  Update u = finish_gesture(s, std::nullopt);
  if (s.text_element) {
    // A press on the edited text places a text selection and keeps the editing session open; a
    // press elsewhere ends it.
    if (s.hooks->over_edited_text && s.hooks->over_edited_text(s, p.x, p.y, p.zoom)) {
      if (s.hooks->text_select_input) {
        u.merge(hand_over(s, s.hooks->text_select_input, gestures::TextSelect{},
                          {ToolEvent::Press, p, clicks}));
      } else {
        put(s, gestures::TextSelect{});
      }
      return u;
    }
    u.merge(leave_text(s));
    // Tested after editing has ended, as that can change the scene. On empty space the press does
    // nothing more, so it does not clear the selection as well.
    if (tool_of(s) != Tool::Move || !internal::target_under(s, p)) return u;
    u.merge(move_press(s, p, clicks));
    return u;
  }
  if (s.node_edit) {
    u.merge(hand_over(s, s.hooks->node_input, {ToolEvent::Press, p, clicks}));
    return u;
  }
  switch (tool_of(s)) {
    case Tool::Move:
      u.merge(move_press(s, p, clicks));
      break;
    case Tool::Hand:
      break;
    case Tool::Pen:
      u.merge(hand_over(s, s.hooks->pen_input, {ToolEvent::Press, p, clicks}));
      break;
    case Tool::Pencil:
      u.merge(hand_over(s, s.hooks->pencil_input, {ToolEvent::Press, p, clicks}));
      break;
    default:
      u.merge(create_press(s, p));
      break;
  }
  return u;
}

Update pointer_move(Session& s, Pointer p) {
  if (!finite(p)) return {};
  p = clean(p);
  switch (s.gesture.kind) {
    case GestureKind::Idle:
    case GestureKind::Panning:
    case GestureKind::Waiting:
      return hover_at(s, p);
    // These three gestures belong to hooks and skip the threshold test, so they are handed over
    // before the gesture is taken out below.
    case GestureKind::Pen:
      return hand_over(s, s.hooks->pen_input, {ToolEvent::Move, p, 1});
    case GestureKind::Pencil:
      return hand_over(s, s.hooks->pencil_input, {ToolEvent::Move, p, 1});
    case GestureKind::NodeDragging:
      return hand_over(s, s.hooks->node_input, {ToolEvent::Move, p, 1});
    default:
      break;
  }
  Gesture g = take(s);
  if (auto* press = std::get_if<gestures::Press>(&g)) {
    if (!past_threshold(s, press->at, p)) {
      // Put back unchanged, so the distance is still measured from the original press point on the
      // next move.
      put(s, std::move(g));
      return {};
    }
    return start_drag(s, std::move(*press), p);
  }
  if (auto* cp = std::get_if<gestures::CreatePress>(&g)) {
    if (!past_threshold(s, cp->create.pointer, p)) {
      put(s, std::move(g));
      return {};
    }
    if (!s.begin("Create")) return {};
    put(s, gestures::Creating{std::move(cp->create)});
    return drag_step(s, p, false);
  }
  if (std::holds_alternative<gestures::TextSelect>(g))
    return hand_over(s, s.hooks->text_select_input, std::move(g), {ToolEvent::Move, p, 1});
  if (auto* np = std::get_if<gestures::NodePress>(&g)) {
    if (!past_threshold(s, np->at, p)) {
      put(s, std::move(g));
      return {};
    }
    // The node hook receives its first move only after the threshold, so a slight tremor still
    // counts as a click on the node.
    return hand_over(s, s.hooks->node_input, std::move(g), {ToolEvent::Move, p, 1});
  }
  put(s, std::move(g));
  return drag_step(s, p, false);
}

Update pointer_up(Session& s, std::optional<Pointer> p) {
  // A release at an unusable position still ends the gesture, merely without a final step at that
  // point.
  if (p && !finite(*p)) p.reset();
  if (p) p = clean(*p);
  Update u = finish_gesture(s, p);
  // Comes after the gesture has ended, because the hover depends on the scene and selection it
  // leaves behind.
  if (p) u.merge(hover_at(s, *p));
  return u;
}

Update finish_gesture(Session& s, std::optional<Pointer> p) {
  if (p && !finite(*p)) p.reset();
  if (p) p = clean(*p);
  if (s.gesture.kind == GestureKind::Pen) {
    // Without a release point the pen path is left open, so an unrelated call does not end it.
    if (!p) return {};
    return hand_over(s, s.hooks->pen_input, {ToolEvent::Release, p, 1});
  }
  if (s.gesture.kind == GestureKind::Idle) return {};
  if (s.gesture.kind == GestureKind::NodeDragging)  // the node drag runs its last step itself
    return hand_over(s, s.hooks->node_input, {ToolEvent::Release, p, 1});
  Update u;
  std::optional<Pointer> release = p;
  if (!release)
    if (const Gesture* g = peek(s))
      if (const auto* m = std::get_if<gestures::Move>(g); m && m->drop && !m->duplicated)
        release = m->pointer;
  if (release) {
    switch (s.gesture.kind) {
      case GestureKind::Dragging:
      case GestureKind::Resizing:
      case GestureKind::Rotating:
      case GestureKind::BoxSelecting:
      case GestureKind::Drawing:
      case GestureKind::CornerRadius:
        // The final step must run before the gesture is taken, since drag_step reads it from the
        // session and stores it back.
        u.merge(drag_step(s, *release, true));
        break;
      default:
        // The session's kind does not single out a text selection, so the gesture itself is looked
        // at. The hook gets a last move to extend the selection to the release point.
        if (const Gesture* g = peek(s); g && std::holds_alternative<gestures::TextSelect>(*g)) {
          Gesture t = take(s);
          u.merge(hand_over(s, s.hooks->text_select_input, std::move(t),
                            {ToolEvent::Move, release, 1}));
          u.overlay = true;
        }
        break;
    }
  }
  Gesture g = take(s);
  u.merge(end_gesture(s, std::move(g), release));
  return u;
}

// Tries the targets in order of priority: a double press on a title or an editable element, the
// frame's handles, the radius handles, and then plain selection. A match ends the search.
Update move_press(Session& s, const Pointer& p, uint32_t clicks) {
  if (clicks >= 2)
    if (const auto title = internal::title_at(s, p)) {
      s.hovered.reset();
      s.entered.reset();
      const bool changed = s.selection.set(*title);
      if (changed) s.after_select();
      s.rename_request = *title;
      return flags(true, changed);
    }
  if (clicks >= 2)
    if (const auto n = internal::target_under(s, p)) {
      const session::Node& node = s.index.nodes[*n];
      std::optional<Update> started;
      if (node.kind == session::Kind::Vector && s.hooks->begin_node_edit) {
        auto r = s.hooks->begin_node_edit(s, node.id);
        // A refused start gives an empty update but still counts as handled, so the double press
        // does not fall through to the selection code.
        started = r ? std::move(*r) : Update{};
      } else if (node.kind == session::Kind::Text && s.hooks->start_text_edit) {
        auto r = s.hooks->start_text_edit(s, node.id, std::array<double, 2>{p.x, p.y}, false);
        started = r ? std::move(*r) : Update{};
      } else if (node.kind == session::Kind::Vector || node.kind == session::Kind::Text) {
        // Vectors and texts use up the double press even without a hook. Other kinds go on to
        // select_press, which enters containers.
        started = Update{};
      }
      if (started) {
        started->overlay = true;
        return std::move(*started);
      }
    }
  // Handles are tested before the elements, so an element lying under a handle does not take the
  // press.
  const session::Frame f = s.frame();
  if (f.movable && f.bounds)
    if (const auto h = session::hit(*f.bounds, p.x, p.y, p.zoom)) {
      gestures::Press press;
      press.at = p;
      if (const auto* r = std::get_if<session::BoundsHit::Handle>(&h->v)) {
        press.kind = PressKind::Resize;
        press.handle = r->i;
        return start_press(s, std::move(press), {});
      }
      if (const auto* z = std::get_if<session::BoundsHit::Rotate>(&h->v);
          z && !internal::title_at(s, p)) {
        press.kind = PressKind::Rotate;
        press.handle = z->i;
        return start_press(s, std::move(press), {});
      }
    }
  if (const auto corner = radius_handle_at(s, p)) {
    s.hovered.reset();
    gestures::Press press;
    press.at = p;
    press.kind = PressKind::Radius;
    press.handle = *corner;
    return start_press(s, std::move(press), {});
  }
  return select_press(s, p, clicks);
}

Update start_drag(Session& s, gestures::Press press, const Pointer& p) {
  const std::vector<doc::Id> selection = s.selection.ids;
  if (press.kind == PressKind::Marquee) {
    gestures::Marquee m;
    m.from = {press.at.x, press.at.y};
    m.rect = {press.at.x, press.at.y, 0, 0};
    m.pointer = p;
    Update u;
    // Shift counts as it was at the press, not as it is now. Without it the old selection is
    // cleared here and the base stays empty, so the marquee starts afresh.
    if (press.at.shift) {
      m.base = selection;
    } else if (!selection.empty()) {
      s.selection.set(std::vector<doc::Id>{});
      s.after_select();
      u = flags(true, true);
    }
    put(s, std::move(m));
    u.merge(drag_step(s, p, false));
    return u;
  }
  const session::Frame f = s.frame();
  if (!f.bounds || !f.movable) {
    // The selection offers nothing to transform, so the press is kept and its click action still
    // runs on release.
    put(s, std::move(press));
    return {};
  }
  switch (press.kind) {
    case PressKind::Move:
      return start_move(s, std::move(press), p);
    case PressKind::Resize:
      return start_resize(s, std::move(press), p, *f.bounds);
    case PressKind::Rotate:
      return start_rotate(s, std::move(press), p, *f.bounds);
    case PressKind::Radius:
      return start_radius(s, std::move(press), p, *f.bounds);
    default:
      return {};
  }
}

}  // namespace pelm::editor::tool
