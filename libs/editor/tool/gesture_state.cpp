// The one place where the tools' 14 gesture variants meet the session's gesture record: the view
// kind of each, the fields the overlay draws from, and the pen builder and pencil sampler kept
// where the views look for them.
#include <type_traits>

#include "editor/session/session.h"
#include "editor/tool/gesture.h"

namespace pelm::editor::tool {

using session::GestureKind;

GestureKind kind_of(const Gesture& g) {
  // Indexed by the variant's position, so the order must follow the alternatives of `Gesture`; the
  // assertion below checks only the count. Positions 1, 8 and 11 all give `Pressed`, so the kind
  // alone cannot tell which variant is held.
  static constexpr GestureKind KINDS[] = {
      GestureKind::Idle,          GestureKind::Pressed,     GestureKind::Dragging,
      GestureKind::Resizing,      GestureKind::Rotating,    GestureKind::BoxSelecting,
      GestureKind::CreatePressed, GestureKind::Drawing,     GestureKind::Pressed,
      GestureKind::Pen,           GestureKind::Pencil,      GestureKind::Pressed,
      GestureKind::NodeDragging,  GestureKind::CornerRadius};
  static_assert(std::size(KINDS) == std::variant_size_v<Gesture>);
  return KINDS[g.index()];
}

void put(Session& s, Gesture g) {
  session::Gesture out;
  out.kind = kind_of(g);
  // Copies the view fields while `g` is still whole; the moves further down empty it.
  std::visit(
      [&]<class G>(G& v) {
        if constexpr (std::is_same_v<G, gestures::Move>) {
          out.dragged = v.ids;
          out.drop_feedback = !v.duplicated;
          out.guides = v.snap.guides;
          out.offset = {v.offset.x, v.offset.y};
          if (v.drop) {
            out.drop = true;
            out.drop_target = v.drop->node;
            out.drop_slot = v.drop->slot;
            if (v.drop->line) {
              const auto& l = *v.drop->line;
              out.insertion_marker = std::array<double, 4>{l[0].x, l[0].y, l[1].x, l[1].y};
            }
          }
        } else if constexpr (std::is_same_v<G, gestures::Resize>) {
          out.guides = v.snap.guides;
        } else if constexpr (std::is_same_v<G, gestures::Creating>) {
          out.guides = v.create.guides;
        } else if constexpr (std::is_same_v<G, gestures::Marquee>) {
          out.box = v.rect;
        } else if constexpr (std::is_same_v<G, gestures::Radius>) {
          out.radius = v.current;
          out.label_at = {v.at.x, v.at.y};
        }
      },
      g);
  // Pen and Pencil store their bare builder or sampler, the others the whole `Gesture`, and Idle
  // nothing. `take` and `peek` rely on this split.
  if (auto* pen = std::get_if<gestures::Pen>(&g))
    out.tool_state = std::move(pen->builder);
  else if (auto* pencil = std::get_if<gestures::Pencil>(&g))
    out.tool_state = std::move(pencil->sampler);
  else if (!std::holds_alternative<gestures::Idle>(g))
    out.tool_state = std::move(g);
  // Replaces the whole record, so guides, box or drop fields of the previous gesture cannot
  // linger.
  s.gesture = std::move(out);
}

Gesture take(Session& s) {
  // The session is idle from here on; a caller that wants the gesture to continue must `put` it
  // back.
  session::Gesture g = std::exchange(s.gesture, session::Gesture{});
  if (g.kind == GestureKind::Pen) return gestures::Pen{std::move(g.tool_state)};
  if (g.kind == GestureKind::Pencil) return gestures::Pencil{std::move(g.tool_state)};
  // The pointer form of `any_cast` gives null for an empty or differently typed state, which then
  // falls through to Idle.
  if (auto* t = std::any_cast<Gesture>(&g.tool_state)) return std::move(*t);
  return gestures::Idle{};
}

// Returns null for Pen, Pencil and an idle session, so callers must check. The pointer refers into
// the session and does not outlive the next `put` or `take`.
const Gesture* peek(const Session& s) {
  if (s.gesture.kind == GestureKind::Pen || s.gesture.kind == GestureKind::Pencil) return nullptr;
  return std::any_cast<Gesture>(&s.gesture.tool_state);
}

}  // namespace pelm::editor::tool
