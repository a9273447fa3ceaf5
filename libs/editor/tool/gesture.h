// The pointer gesture machine: every press, move and release on the canvas goes through
// `pointer_down`, `pointer_move` and `pointer_up`. Between a press and its release the session
// holds one `Gesture`; a press that travels the drag threshold becomes a drag that runs in one
// gesture transaction (one undo entry on release, nothing on Escape), a press that does not is a
// click that changes the selection or creates a default-sized element.
//
//   tool::pointer_down(s, {10, 10, 1}, 1);   // Press on the element under the pointer
//   tool::pointer_move(s, {40, 10, 1});      // past the threshold: "Move" opens, one preview
//   tool::pointer_up(s, Pointer{40, 10, 1}); // commits one journal entry "Move"
//
// The gesture rides in the session's `gesture.tool_state`; `put` and `take` are the one place
// where the 14 variants map onto the `GestureKind` the views read.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "doc/delta/matrix.h"
#include "editor/session/gesture.h"
#include "editor/session/update.h"
#include "editor/tool/create_drag.h"
#include "editor/tool/dnd.h"
#include "editor/tool/snap.h"
#include "geom/path/pt.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::tool {

using session::Pointer;
using session::Session;
using session::Update;

enum class PressKind : uint8_t { Resize, Rotate, Radius, Move, Marquee };
// The selection change of a press released without a drag.
enum class ClickAction : uint8_t { Keep, Only, Remove, Clear, Add };

// What `Move` and `Resize` drags keep about the moved elements.
struct BoxRecord {
  std::optional<Snapper> snapper;
  session::Guides guides;
  std::vector<uint64_t> nodes;  // the moved scene-index nodes at the start
  std::array<double, 4> bounds{};  // x, y, width, height at the press
  bool unrotated = false;
  doc::delta::Matrix frame = doc::delta::IDENTITY;  // Resize: the selection frame
  std::array<double, 2> frame_size{};
};

// Where a move would drop its elements.
struct DropTarget {
  std::optional<doc::Id> id;      // none: the page's top level
  std::optional<uint64_t> slot;   // a child index, for an auto-layout frame
  std::optional<uint64_t> node;   // the target's scene-index node
  std::optional<std::array<geom::Pt, 2>> line;  // the insertion line
};

namespace gestures {
struct Idle {};
struct Press {
  ClickAction click = ClickAction::Keep;
  doc::Id target;
  Pointer at;
  PressKind kind = PressKind::Move;
  uint8_t handle = 0;
  std::vector<doc::Id> before;  // the selection before the press changed it (Escape restores it)
};
struct Move {
  std::optional<uint64_t> seed;
  std::vector<doc::Id> ids;
  Pointer pointer;
  BoxRecord snap;
  geom::Pt from;
  geom::Pt offset;
  std::optional<DropTarget> drop;
  bool duplicated = false;
  MovedSet moved;               // worked out once, at the start
  std::vector<doc::Id> before;  // the selection before the press
};
struct Resize {
  std::vector<doc::Id> ids;
  Pointer pointer;
  BoxRecord snap;
  geom::Pt from;
  uint8_t handle = 0;
};
struct Rotate {
  std::vector<doc::Id> ids;
  Pointer pointer;
  geom::Pt centre;
  double start_angle = 0;
  double base_rotation = 0;
};
struct Marquee {
  std::vector<doc::Id> base;
  Pointer pointer;
  geom::Pt from;
  std::array<double, 4> rect{};
};
struct CreatePress {
  Create create;
};
struct Creating {
  Create create;
};
struct TextSelect {};
// The pen builder and the pencil sampler of the tools that draw paths.
struct Pen {
  std::any builder;
};
struct Pencil {
  std::any sampler;
};
struct NodePress {
  bool remove_on_click = false;
  std::any node;
  Pointer at;
  std::any hit;
};
struct NodeDrag {
  std::any record;
};
struct Radius {
  doc::delta::Matrix inverse = doc::delta::IDENTITY;
  geom::Pt press;  // in the frame's space
  doc::Id id;
  double start = 0;
  double max = 0;
  double current = 0;
  Pointer at;
  uint8_t corner = 0;
  bool uniform = true;
};
}  // namespace gestures

using Gesture =
    std::variant<gestures::Idle, gestures::Press, gestures::Move, gestures::Resize,
                 gestures::Rotate, gestures::Marquee, gestures::CreatePress, gestures::Creating,
                 gestures::TextSelect, gestures::Pen, gestures::Pencil, gestures::NodePress,
                 gestures::NodeDrag, gestures::Radius>;

// The view kind of each variant.
session::GestureKind kind_of(const Gesture& g);
// Stores the gesture in the session with the fields the views draw from.
void put(Session& s, Gesture g);
// Takes the gesture out of the session, leaving it idle.
Gesture take(Session& s);
// The session's gesture as the tools hold it (Idle when none).
const Gesture* peek(const Session& s);

// The press: finishes a leftover gesture, then hands the press to text or node editing or to the
// tool. Click counts of 0 count as 1.
Update pointer_down(Session& s, Pointer p, uint32_t clicks);
Update pointer_move(Session& s, Pointer p);
// The release, then hover at the pointer; none ends the gesture for the host's own reasons.
Update pointer_up(Session& s, std::optional<Pointer> p);
Update finish_gesture(Session& s, std::optional<Pointer> p);

// Whether the pointer has travelled the drag threshold from the press point.
bool past_threshold(const Session& s, const Pointer& at, const Pointer& p);

// The Move-tool press.
Update move_press(Session& s, const Pointer& p, uint32_t clicks);
// A press past the threshold becomes a drag; `press` was taken out of the session.
Update start_drag(Session& s, gestures::Press press, const Pointer& p);

}  // namespace pelm::editor::tool
