// What the session holds of the canvas tools and of an open gesture: the pointer-gesture state
// (`Gesture`), the active tool with its cursor class and settings, and the gesture transaction
// (`Txn`) that turns the many previews of a drag, resize or scrub into one undo step.
//
//   Gesture g;                               // idle
//   g.kind = GestureKind::Dragging;
//   uint64_t cursor = cursor_for_tool(TOOL_TEXT);   // 4
//   Txn t = Txn::open("Move", index, layout, selection.ids);
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doc/delta/delta.h"
#include "doc/layout/results.h"
#include "doc/model/element.h"
#include "editor/session/index.h"
#include "editor/session/state.h"
#include "editor/session/tree.h"
#include "geom/path/pt.h"

namespace pelm::editor::session {

// Canvas tools, by number.
inline constexpr uint8_t TOOL_MOVE = 0;
inline constexpr uint8_t TOOL_HAND = 1;
inline constexpr uint8_t TOOL_PEN = 7;
inline constexpr uint8_t TOOL_PENCIL = 8;
inline constexpr uint8_t TOOL_TEXT = 9;

// The cursor class shown for a tool when no gesture is under way: 0 for Move and Hand, 4 for
// Text, 3 for the drawing tools.
inline uint64_t cursor_for_tool(uint8_t tool) {
  if (tool == TOOL_MOVE || tool == TOOL_HAND) return 0;
  return tool == TOOL_TEXT ? 4 : 3;
}

// The states of a pointer gesture that the session's views tell apart.
enum class GestureKind : uint8_t {
  Idle,
  Pressed,   // pressed, not yet dragging
  Dragging,  // dragging elements
  Resizing,
  Rotating,
  BoxSelecting,   // a selection box over elements
  CreatePressed,  // pressed with a creation tool
  Drawing,        // drawing a new element past the drag threshold
  Pen,            // drawing with the pen
  Pencil,         // drawing with the pencil
  NodeDragging,   // dragging path nodes (or a box over them) during node editing
  CornerRadius,   // dragging a corner radius
  Panning,        // treated like idle by the views
  Waiting,        // treated like idle by the views
};

// One pointer sample as the canvas host hands it over: the page position, the camera zoom (view
// units per page unit) and the shift, alt (option) and command modifiers.
struct Pointer {
  double x = 0;
  double y = 0;
  double zoom = 1;
  bool shift = false;
  bool alt = false;
  bool command = false;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};

// What reaches the gestures that later tools own (pen, pencil, node editing, text selection):
// the event, its pointer (none for a release the host ended itself) and the click count.
enum class ToolEvent : uint8_t { Press, Move, Release, Escape, Modifiers };
struct ToolInput {
  ToolEvent event = ToolEvent::Press;
  std::optional<Pointer> pointer;
  uint32_t clicks = 1;
};

// The snap guides of a drag step, in page units. A guide line runs along an edge of the snapped
// box where it meets the edges or centres of other boxes: its marks are first the two ends of the
// box's edge, then two points for every aligned box (at most 64), and `from`-`to` spans them all.
// A spacing guide runs across a gap of the same size as the box's gap, labelled with that size.
struct GuideLine {
  std::vector<geom::Pt> marks;
  geom::Pt from;
  geom::Pt to;
  friend bool operator==(const GuideLine&, const GuideLine&) = default;
};
struct SpacingGuide {
  std::string label;
  geom::Pt from;
  geom::Pt to;
  friend bool operator==(const SpacingGuide&, const SpacingGuide&) = default;
};
struct Guides {
  std::vector<GuideLine> lines;
  std::vector<SpacingGuide> spacing;
  bool empty() const { return lines.empty() && spacing.empty(); }
  friend bool operator==(const Guides&, const Guides&) = default;
};

// The canvas tool's pointer gesture. What the tools keep for themselves (the snapper, the pen
// builder, the pencil) rides in `tool_state`.
struct Gesture {
  GestureKind kind = GestureKind::Idle;
  std::vector<doc::Id> dragged;              // Dragging
  Guides guides;                             // Dragging, Resizing, Drawing: the snapper's guides
  std::optional<std::array<double, 4>> box;  // BoxSelecting, NodeDragging: x, y, w, h
  bool drop_feedback = true;                 // Dragging: drop-target feedback shown
  bool drop = false;                         // Dragging: the drag holds a drop target
  std::optional<uint64_t> drop_target;       // Dragging: the drop-target node (none: top level)
  std::optional<std::array<double, 4>> insertion_marker;  // Dragging: where a drop would land
  std::optional<uint64_t> drop_slot;                      // Dragging: the child index it lands at
  std::array<double, 2> offset{};                         // Dragging: the drag's current offset
  double radius = 0;                                      // CornerRadius
  std::array<double, 2> label_at{};  // CornerRadius: where the radius label stands
  // The canvas tools' record of the gesture; for Pen and Pencil the pen builder and the pencil
  // sampler themselves.
  std::any tool_state;

  bool idle() const {
    return kind == GestureKind::Idle || kind == GestureKind::Panning ||
           kind == GestureKind::Waiting;
  }
};

// The pointer settings of the canvas tools, kept when a page is parked.
struct ToolSettings {
  double snap_distance = 4.0;       // view units, divided by the zoom for page units
  double drag_threshold = 3.0;      // view units before a press becomes a drag
  double rotation_precision = 0.1;  // degrees
  double rotation_step = 15.0;      // degrees while Shift is held
  bool snapping = true;
  bool snap_to_layers = true;
  // Created and dragged coordinates land on whole page units on every axis where no snap applied.
  bool pixel_snap = true;
  friend bool operator==(const ToolSettings&, const ToolSettings&) = default;
};

// The open gesture transaction.
struct Txn {
  std::string label;
  StateMap base;            // each element any preview changed, as it was at `begin`
  std::vector<Step> steps;  // the latest successful preview's structural steps
  doc::layout::Layout layout_at_begin;
  SceneIndex base_index;
  std::vector<doc::Id> selection_at_begin;
  std::optional<std::vector<doc::Id>> move_memo;
  std::vector<doc::Id> hug_ids;
  // The fit of legacy hug containers made at `begin` (their states before and after), which the
  // gesture's entry holds first, and the deltas of its settle not yet returned to the caller.
  std::optional<Step> fit;
  std::vector<doc::delta::Delta> pending;
};

// What `restore_base` did: the ids whose base state went back (ascending), the states the
// previous preview had left, and base states whose element was missing.
struct RestoredBase {
  std::vector<doc::Id> restored;
  StateMap after_states;
  StateMap orphans;
};

}  // namespace pelm::editor::session
