// The editor overlay the canvas draws over the page: outlines of the selected and hovered
// elements, the selection frame with its handles, rotation zones and size label, and the guides
// of a running gesture. `build` makes the base overlay from a plain input record; the session
// composes the rest (text and node editing, drop marks, corner handles, measurements, titles) in
// `Session::overlay`.
//
//   session::OverlayInputs in{s.frame(), s.selection.ids, s.hovered};
//   session::Overlay o = overlay::build(in, s.index);
//   for (const auto& h : o.frame->handles) draw_handle(h.at);
//
// Handle points are the frame transform applied to the box fractions of each handle; a rotation
// zone's direction is the frame's linear part applied to the corner's outward diagonal,
// normalised. The size label sits at the midpoint of the frame edge lowest on screen (bottom,
// then top, right, left, a later edge winning only when lower by more than 1e-9), facing out.
#pragma once

#include <optional>

#include "editor/session/index.h"
#include "editor/session/views.h"

namespace pelm::editor::overlay {

using session::fmt_dim;

session::Overlay build(const session::OverlayInputs& in, const session::SceneIndex& index);

// The outline of an element, or none when the scene index does not hold it.
std::optional<session::Outline> outline_of(const session::SceneIndex& index, doc::Id id);

// Whether the node or an ancestor is a component master or an instance.
bool in_component(const session::SceneIndex& index, uint64_t node);

}  // namespace pelm::editor::overlay
