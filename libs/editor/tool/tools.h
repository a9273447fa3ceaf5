// The canvas tools: which tool is active, the cursor the canvas should show, hover, the entered
// container, the tool settings, and the point queries the canvas host asks before it forwards a
// press. Every operation is a free function over the page's session and answers the session's
// `Update` (scene deltas and the inspector, overlay and layer-row flags).
//
//   tool::set_tool(s, 3);                          // Rectangle; a running gesture is escaped
//   tool::hover_at(s, {x, y, zoom});               // hover and cursor for the Move tool
//   if (auto id = tool::click_target(s, p)) ...    // what a click at p would select
//   auto frame = tool::frame_at(s, x, y);          // the frame that takes a drop at (x, y)
//
// Pointers come straight from the host: a sample with a coordinate that is not finite changes
// nothing and hits nothing; a zoom that is not a finite, positive, normal number counts as 1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "doc/model/element.h"
#include "editor/session/gesture.h"
#include "editor/session/update.h"

namespace pelm::editor::session {
struct Session;
struct Hooks;
}  // namespace pelm::editor::session

namespace pelm::editor::tool {

using session::Pointer;
using session::Session;
using session::ToolSettings;
using session::Update;

enum class Tool : uint8_t { Move, Hand, Frame, Rectangle, Ellipse, Line, Arrow, Pen, Pencil, Text };
inline constexpr uint8_t TOOL_COUNT = 10;

// The cursor the canvas shows; Resize and Rotate carry the session's `cursor_angle`.
enum class CursorKind : uint8_t { Default, Resize, Rotate, Crosshair, Text, AddNode };

// Default for Move and Hand, Text for the Text tool, Crosshair for every other tool.
CursorKind default_cursor(Tool tool);
Tool tool_of(const Session& s);
CursorKind cursor_of(const Session& s);
void set_cursor(Session& s, CursorKind kind, double angle = 0);

// The pointer with its zoom made usable; whether its position is finite.
Pointer clean(Pointer p);
bool finite(const Pointer& p);

// The settings as the tools use them: a value that is not finite keeps its default; snap
// distance and drag threshold are held to [0, 64] view units, rotation precision and step to
// [0, 360] degrees, and a precision below 1e-6 means no rounding.
ToolSettings checked(ToolSettings settings);
void set_settings(Session& s, const ToolSettings& settings);

// Switches tools (0 to 9; any other byte changes nothing): escapes a running gesture and ends
// text and node editing first.
Update set_tool(Session& s, uint8_t tool);
// Escape: cancels the running gesture, else leaves the modes, else returns to the Move tool, else
// empties the selection.
Update escape(Session& s);
// Shift, alt and command as bytes 0, 1 and 2: a running drag runs again at its last pointer.
Update modifiers_changed(Session& s, uint32_t modifiers);
Update pointer_left(Session& s);
Update hover_at(Session& s, Pointer p);
Update set_hover(Session& s, std::optional<doc::Id> id);

// The element a click at the pointer would select; changes nothing.
std::optional<doc::Id> click_target(const Session& s, Pointer p);
// The top-level board with children whose own background lies under the pointer.
std::optional<doc::Id> board_background(const Session& s, Pointer p);
// The front-most visible, unlocked frame or auto-layout frame that holds the point, may take
// children and is not clipped away there; a scene-index node.
std::optional<uint64_t> frame_at(const Session& s, double x, double y);
// Before the context menu opens: selects what lies under the pointer.
Update context_press(Session& s, Pointer p);

// `hooks` with the canvas tools' defaults for the seams later tools fill (pen, pencil, node
// editing, text selection): each does nothing until installed.
std::shared_ptr<session::Hooks> with_tools(std::shared_ptr<session::Hooks> hooks);

}  // namespace pelm::editor::tool
