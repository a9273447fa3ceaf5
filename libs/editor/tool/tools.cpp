// Tool switching, Escape, modifier changes, hover and the point queries of the canvas tools.
#include "editor/tool/tools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/internal/zoom.h"
#include "editor/session/session.h"
#include "editor/structure/structure.h"
#include "editor/tool/drag.h"
#include "editor/tool/gesture.h"
#include "editor/tool/boards.h"
#include "editor/tool/hit.h"
#include "editor/tool/measure.h"
#include "editor/tool/overlay.h"
#include "editor/tool/radius.h"
#include "editor/tool/internal/common.h"

namespace pelm::editor::tool {
namespace {

using internal::flags;
using session::GestureKind;

// Takes y first, like atan2: degrees(1, 0) is 90. Results lie between -180 and 180.
double degrees(double y, double x) { return std::atan2(y, x) * 180.0 / std::numbers::pi; }

bool running(const Session& s) { return s.gesture.kind != GestureKind::Idle; }

// Leaves text editing (the hook also closes an open input-method composition first).
Update leave_text(Session& s) {
  // An installed hook does the whole job and its update is returned as it is; the lines below are
  // only the fallback without one.
  if (s.hooks->end_text_edit) return s.hooks->end_text_edit(s);
  s.text_element.reset();
  s.text_session.reset();
  return flags(true, true);
}

Update leave_nodes(Session& s) {
  if (s.hooks->end_node_edit) return s.hooks->end_node_edit(s);
  s.node_edit.reset();
  return flags(true, true);
}

// Callers empty s.gesture before handing it over, so a hook that wants the gesture to go on must
// store it back. Without a hook it is put back here and the input changes nothing.
Update to_hook(Session& s, const std::function<Update(Session&, session::Gesture,
                                                      const session::ToolInput&)>& hook,
               session::Gesture taken, session::ToolInput in) {
  if (!hook) {
    s.gesture = std::move(taken);
    return {};
  }
  return hook(s, std::move(taken), in);
}

// Escape with the gesture taken out, node editing off.
Update escape_gesture(Session& s, Gesture g) {
  // Chooses by the type of the gesture: edits roll back their transaction, a marquee restores the
  // selection, idle steps back one level, and any other gesture simply ends because it has already
  // been taken out of the session.
  return std::visit(
      [&]<class G>(G& v) -> Update {
        if constexpr (std::is_same_v<G, gestures::Move> || std::is_same_v<G, gestures::Resize> ||
                      std::is_same_v<G, gestures::Rotate> ||
                      std::is_same_v<G, gestures::Creating> ||
                      std::is_same_v<G, gestures::Radius>) {
          set_cursor(s, default_cursor(tool_of(s)));
          Update u;
          // A gesture may have no open transaction, and then there is nothing to roll back. If
          // cancel() fails, u stays empty but the gesture is over all the same.
          if (s.txn)
            if (auto r = s.cancel()) u = std::move(*r);
          // A move also puts back the selection it stored in before; after_select() runs only if
          // that really changed the selection.
          if constexpr (std::is_same_v<G, gestures::Move>)
            if (s.selection.set(v.before)) {
              s.after_select();
              u.overlay = u.rows = true;
            }
          return u;
        } else if constexpr (std::is_same_v<G, gestures::Marquee>) {
          s.selection.set(v.base);
          s.after_select();
          return flags(true, true);
        } else if constexpr (std::is_same_v<G, gestures::Idle>) {
          // Escape with another tool active only returns to Move and keeps the selection. It takes
          // a second Escape to clear the entered container and the selection.
          if (tool_of(s) != Tool::Move) {
            s.tool = static_cast<uint8_t>(Tool::Move);
            set_cursor(s, CursorKind::Default);
            return flags(true, false);
          }
          s.entered.reset();
          // Read before the clearing below, since the update should report a change only if
          // something was selected.
          const bool had = !s.selection.ids.empty();
          s.selection.set(std::vector<doc::Id>{});
          if (had) s.after_select();
          return flags(had, had);
        } else {
          return flags(true, true);
        }
      },
      g);
}

}  // namespace

CursorKind default_cursor(Tool tool) {
  if (tool == Tool::Move || tool == Tool::Hand) return CursorKind::Default;
  return tool == Tool::Text ? CursorKind::Text : CursorKind::Crosshair;
}

// s.tool is a raw number; a value outside the known tools reads as Move instead of becoming an
// invalid enum.
Tool tool_of(const Session& s) { return s.tool < TOOL_COUNT ? Tool{s.tool} : Tool::Move; }

CursorKind cursor_of(const Session& s) {
  // 5 is the highest stored value accepted, so a cursor kind numbered above it would read as
  // Default until this bound is raised.
  return s.cursor <= 5 ? static_cast<CursorKind>(s.cursor) : CursorKind::Default;
}

// Kind and angle are written together so that a new cursor does not keep the angle of the previous
// one.
void set_cursor(Session& s, CursorKind kind, double angle) {
  s.cursor = static_cast<uint64_t>(kind);
  s.cursor_angle = angle;
}

// Replaces only the zoom. Coordinates pass through unchanged, so callers here test finite() first.
Pointer clean(Pointer p) {
  p.zoom = editor::internal::effective_zoom(p.zoom);
  return p;
}

bool finite(const Pointer& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Out-of-range numbers are clamped and non-finite ones fall back to the defaults: a snap distance
// of 100 becomes 64, -3 becomes 0, and NaN becomes the default. Fields not named below are copied
// as given.
ToolSettings checked(ToolSettings in) {
  const ToolSettings d;
  const auto held = [](double v, double fallback, double hi) {
    return std::isfinite(v) ? std::clamp(v, 0.0, hi) : fallback;
  };
  ToolSettings out = in;
  out.snap_distance = held(in.snap_distance, d.snap_distance, 64);
  out.drag_threshold = held(in.drag_threshold, d.drag_threshold, 64);
  out.rotation_precision = held(in.rotation_precision, d.rotation_precision, 360);
  // Leaves a precision that is either exactly 0 or at least 1e-6, so no user of it meets a tiny
  // non-zero step.
  if (out.rotation_precision < 1e-6) out.rotation_precision = 0;
  out.rotation_step = held(in.rotation_step, d.rotation_step, 360);
  return out;
}

void set_settings(Session& s, const ToolSettings& settings) { s.tool_settings = checked(settings); }

Update set_tool(Session& s, uint8_t tool) {
  // Tested first, so an unknown tool number ends neither the gesture nor an editing mode.
  if (tool >= TOOL_COUNT) return {};
  Update u;
  // The gesture ends while the old tool is still set, because escape() picks the cursor from the
  // current tool. Choosing the tool already active still ends the gesture and the modes.
  if (running(s)) u.merge(escape(s));
  u.merge(s.end_modes());
  if (tool != s.tool) {
    s.tool = tool;
    s.hovered.reset();
    set_cursor(s, default_cursor(Tool{tool}));
    u.overlay = true;
  }
  return u;
}

// Peels off one level per call: text editing first, then a pen gesture, then whatever runs inside
// node editing, and last the ordinary gestures and the idle steps.
Update escape(Session& s) {
  if (s.text_element) return leave_text(s);
  if (s.gesture.kind == GestureKind::Pen) {
    session::Gesture pen = std::exchange(s.gesture, session::Gesture{});
    return to_hook(s, s.hooks->pen_input, std::move(pen), {session::ToolEvent::Escape});
  }
  // Taken out before the branches, so none of the paths below leaves the old gesture running.
  Gesture g = take(s);
  if (s.node_edit) {
    // With nothing running Escape leaves node editing; during a node drag it only cancels the
    // drag, and the mode stays on.
    if (std::holds_alternative<gestures::Idle>(g)) return leave_nodes(s);
    if (std::holds_alternative<gestures::NodeDrag>(g) && s.txn) {
      auto r = s.cancel();
      return r ? std::move(*r) : Update{};
    }
    return flags(true, true);
  }
  return escape_gesture(s, std::move(g));
}

// Replays the last known pointer with the new keys, so a hover or drag reacts without any mouse
// movement. Each key has its own byte, and any set bit in it counts: 0x0101 means shift and alt,
// 0x10000 means command.
Update modifiers_changed(Session& s, uint32_t modifiers) {
  const auto with = [&](Pointer p) {
    p.shift = (modifiers & 0xff) != 0;
    p.alt = ((modifiers >> 8) & 0xff) != 0;
    p.command = ((modifiers >> 16) & 0xff) != 0;
    return p;
  };
  switch (s.gesture.kind) {
    case GestureKind::Idle:
      return s.last_pointer ? hover_at(s, with(*s.last_pointer)) : Update{};
    case GestureKind::Pen: {
      session::Gesture pen = std::exchange(s.gesture, session::Gesture{});
      return to_hook(s, s.hooks->pen_input, std::move(pen),
                     {session::ToolEvent::Modifiers, std::nullopt, 1});
    }
    case GestureKind::NodeDragging: {
      session::Gesture node = std::exchange(s.gesture, session::Gesture{});
      return to_hook(s, s.hooks->node_input, std::move(node),
                     {session::ToolEvent::Modifiers, std::nullopt, 1});
    }
    default:
      break;
  }
  const Gesture* g = peek(s);
  if (!g) return {};
  // Finds the stored pointer by the members a gesture type has, so a new type with a `pointer`
  // member is handled without a change here. Types with none give nullopt and ignore the keys.
  const std::optional<Pointer> last = std::visit(
      []<class G>(const G& v) -> std::optional<Pointer> {
        if constexpr (requires { v.pointer; })
          return v.pointer;
        else if constexpr (requires { v.create; })
          return v.create.pointer;
        else if constexpr (std::is_same_v<G, gestures::Radius>)
          return v.at;
        else
          return std::nullopt;
      },
      *g);
  // A press has not become a drag yet, and a key change alone must not advance it.
  if (!last || std::holds_alternative<gestures::Press>(*g)) return {};
  return drag_step(s, with(*last), false);
}

Update pointer_left(Session& s) {
  // Read before the resets below. A held alt is reported as a change even when nothing was
  // hovered.
  const bool alt = s.last_pointer && s.last_pointer->alt;
  const bool hovered = s.hovered.has_value();
  s.last_pointer.reset();
  s.hovered.reset();
  // A running gesture keeps its cursor, since it goes on after the pointer has left.
  if (!running(s)) set_cursor(s, default_cursor(tool_of(s)));
  return flags(hovered || alt, false);
}

// Stores the pointer that modifiers_changed() replays later; a non-finite one is dropped before it
// can replace the last good position. Text editing is tested first, then node editing, then other
// tools, and only the Move tool looks for elements.
Update hover_at(Session& s, Pointer p) {
  if (!finite(p)) return {};
  p = clean(p);
  s.last_pointer = p;
  const std::optional<doc::Id> before = s.hovered;
  const CursorKind cursor_before = cursor_of(s);
  bool cleared = false;
  if (s.text_element) {
    // A hook that is not installed counts as not being over the text.
    const bool over = s.hooks->over_edited_text && s.hooks->over_edited_text(s, p.x, p.y, p.zoom);
    set_cursor(s, over ? CursorKind::Text : CursorKind::Default);
    s.hovered.reset();
  } else if (s.node_edit) {
    const bool over =
        s.hooks->over_path_segment && s.hooks->over_path_segment(s, p.x, p.y, p.zoom);
    set_cursor(s, over ? CursorKind::AddNode : CursorKind::Default);
    cleared = before.has_value();
    s.hovered.reset();
    // In node editing a change of cursor alone is reported; the other branches report only a
    // change of the hovered element.
    if (cursor_of(s) != cursor_before) return flags(true, false);
  } else if (tool_of(s) != Tool::Move) {
    set_cursor(s, tool_of(s) == Tool::Hand ? CursorKind::Default : default_cursor(tool_of(s)));
    s.hovered.reset();
  } else {
    // A title wins over the elements under it and over the rotate zones, but a resize handle still
    // sets the cursor.
    const std::optional<doc::Id> title = internal::title_at(s, p);
    const session::Frame f = s.frame();
    CursorKind cursor = CursorKind::Default;
    double angle = 0;
    if (f.movable && f.bounds)
      if (const auto h = session::hit(*f.bounds, p.x, p.y, p.zoom)) {
        if (const auto* r = std::get_if<session::BoundsHit::Handle>(&h->v)) {
          const auto o = session::outward(*f.bounds, r->i);
          cursor = CursorKind::Resize;
          // The cursor turns with the selection: an outward direction of (0, 1) gives 90 degrees.
          angle = degrees(o[1], o[0]);
        } else if (const auto* z = std::get_if<session::BoundsHit::Rotate>(&h->v); z && !title) {
          const auto o = session::outward(*f.bounds, z->i);
          cursor = CursorKind::Rotate;
          angle = degrees(o[1], o[0]);
        }
      }
    set_cursor(s, cursor, angle);
    if (title) {
      s.hovered = title;
    } else {
      const hit::Scope scope(s.index, s.entered, s.selection.ids);
      const auto n = hit::pick(s.index, s.document, scope, p.command, p.x, p.y, p.zoom);
      s.hovered = n ? std::optional(s.index.nodes[*n].id) : std::nullopt;
    }
  }
  return flags(cleared || s.hovered != before, false);
}

// Ignored while a gesture runs. An id the index does not know clears the hover instead of being
// stored.
Update set_hover(Session& s, std::optional<doc::Id> id) {
  if (running(s)) return {};
  if (id && !s.index.get(*id)) id.reset();
  if (id == s.hovered) return {};
  s.hovered = id;
  return flags(true, false);
}

std::optional<doc::Id> click_target(const Session& s, Pointer p) {
  if (!finite(p)) return std::nullopt;
  p = clean(p);
  // A title answers before the element under the pointer, the same order as in context_press().
  if (auto title = internal::title_at(s, p)) return title;
  const auto n = internal::target_under(s, p);
  return n ? std::optional(s.index.nodes[*n].id) : std::nullopt;
}

std::optional<doc::Id> board_background(const Session& s, Pointer p) {
  if (!finite(p)) return std::nullopt;
  const auto n = internal::board_hit(s, clean(p));
  return n ? std::optional(s.index.nodes[*n].id) : std::nullopt;
}

// Walks the index from its end. Descendants are stored after their ancestor, so a nested frame is
// found before the one around it.
std::optional<uint64_t> frame_at(const Session& s, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const auto& nodes = s.index.nodes;
  // Tests and then decrements, which visits size - 1 down to 0 without unsigned wrap and does
  // nothing for an empty index.
  for (uint64_t i = nodes.size(); i-- > 0;) {
    const session::Node& n = nodes[i];
    if (n.kind != session::Kind::Frame && n.kind != session::Kind::AutoLayout) continue;
    // The box test runs in the node's own axes, so a node whose matrix has no inverse cannot be
    // tested and is passed over.
    if (n.hidden || n.locked || !n.inverse) continue;
    if (!internal::in_box(n, internal::apply(*n.inverse, x, y))) continue;
    // Frames inside an instance are refused unless they are slots.
    if (structure::place_in(s, i) == structure::Place::InsideInstance &&
        !n.comp.has(session::Comp::SLOT))
      continue;
    if (hit::clipped_out(s.index, i, x, y)) continue;
    return i;
  }
  return std::nullopt;
}

// Settles the selection for a context press: a title, then an element, then the board background,
// and otherwise nothing. It does not act during a gesture or while text or nodes are edited.
Update context_press(Session& s, Pointer p) {
  if (!finite(p) || running(s) || s.text_element || s.node_edit) return {};
  p = clean(p);
  std::optional<uint64_t> target;
  if (auto title = internal::title_at(s, p))
    target = s.index.get(*title);
  else
    target = internal::target_under(s, p);
  bool changed = false;
  const auto pick = [&](uint64_t node) {
    const doc::Id id = s.index.nodes[node].id;
    // A target that is already selected leaves the selection whole: pressing one of three selected
    // elements keeps all three.
    if (std::ranges::find(s.selection.ids, id) == s.selection.ids.end()) changed = s.selection.set(id);
  };
  s.hovered.reset();
  const session::Frame f = s.frame();
  // A press on the body of the selection's bounds with no element under it keeps the selection,
  // which is why that branch below is empty.
  const auto h = f.movable && f.bounds ? session::hit(*f.bounds, p.x, p.y, p.zoom) : std::nullopt;
  if (target) {
    pick(*target);
  } else if (h && std::holds_alternative<session::BoundsHit::Body>(h->v)) {
  } else if (const auto board = internal::board_hit(s, p)) {
    pick(*board);
  } else {
    // Empty canvas also leaves the entered container, even if nothing was selected.
    s.entered.reset();
    changed = s.selection.set(std::vector<doc::Id>{});
  }
  if (changed) return internal::selected(s, true);
  return flags(true, false);
}

// Changes the given hooks in place and returns the same pointer, which must not be null. Calling
// it again changes nothing, since only empty seams are filled.
std::shared_ptr<session::Hooks> with_tools(std::shared_ptr<session::Hooks> hooks) {
  // The overlay's builders are the tools' own; seams already filled are kept. The seams of the
  // later tools stay empty: each input then changes nothing. Nothing else is replaced, so the
  // tools run on whatever command set and settling the hooks carry.
  if (!hooks->build_overlay) hooks->build_overlay = overlay::build;
  if (!hooks->corner_handles) hooks->corner_handles = radius::of_session;
  if (!hooks->measurement) hooks->measurement = measure::of_session;
  if (!hooks->board_titles) hooks->board_titles = boards::of_session;
  return hooks;
}

}  // namespace pelm::editor::tool
