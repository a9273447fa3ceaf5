// Corner-radius handles: a single selected frame, auto-layout frame, rectangle or instance shows
// four handles just inside its corners; dragging one sets the corner radius. This file says when
// the handles exist, where they stand and which one a press hits.
//
//   if (auto ch = radius::of_session(s, zoom))
//     if (auto pts = radius::points(*ch, zoom)) draw(*pts);
//   if (auto corner = radius::hit(*ch, x, y, zoom)) start_radius_drag(*corner);
//
// A handle stands at the centre of its corner's rounding (the radius, limited to half the shorter
// side), but at least 10 screen pixels inside the corner on the more compressed axis. There are no
// handles while the box is under 40 screen pixels either way. A press within 7 screen pixels of a
// handle hits it; the nearest wins, the first corner on a tie. A zoom that is not a positive
// finite number counts as 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "editor/session/views.h"
#include "geom/path/pt.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::radius {

using session::CornerHandles;

// Corners in the order of `CornerHandles::radii`.
enum class Corner : uint8_t { TopLeft, TopRight, BottomRight, BottomLeft };

// The handles' world positions in corner order, or none when the box is too small on screen.
std::optional<std::array<geom::Pt, 4>> points(const CornerHandles& h, double zoom);
// A handle's position in the element's local coordinates.
geom::Pt local_point(const CornerHandles& h, Corner corner, double zoom);
// The handle under a world point.
std::optional<Corner> hit(const CornerHandles& h, double x, double y, double zoom);

// The handles of the session's selection, when it qualifies: the Move tool, no text or node
// editing, idle or pressing or dragging a radius, exactly one selected element that is the
// transformable frame's target, of a kind whose corner radius applies.
std::optional<CornerHandles> of_session(const session::Session& s, double zoom);

}  // namespace pelm::editor::radius
