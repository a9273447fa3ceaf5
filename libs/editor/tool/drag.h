// The drag steps: every pointer move of a running drag turns the pointer into one command for
// the whole drag so far and previews it over the page as it was at the press, so that only the
// latest command counts and the release commits exactly one undo entry. Move (with alt:
// duplicate; onto another frame: drop), Resize, Rotate, Radius and Marquee; creation steps are in
// create_drag.h.
//
//   tool::drag_step(s, p, /*final=*/false);   // one preview at p
//   tool::drag_step(s, p, /*final=*/true);    // the release's step: a pending drop applies
#pragma once

#include <optional>
#include <span>

#include "editor/session/gesture.h"
#include "editor/session/update.h"
#include "editor/tool/snap.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::tool {

session::Update drag_step(session::Session& s, const session::Pointer& p, bool final);

// The snapper of a container (none: the top level) with the moving nodes marked: the container's
// visible children other than directives, its own box unless it is a group, mask or boolean, and
// the padding lines of an unturned, unscaled auto-layout frame. None when snapping is off or when
// the container is turned other than by quarter turns.
std::optional<Snapper> snapper_in(const session::Session& s, std::optional<uint64_t> container,
                                  std::span<const uint64_t> moving);

// The rotation delta of a drag from `start_angle` to `angle` (degrees) for elements turned by
// `base_rotation`: normalised into (-180, 180], rounded to the precision, and with shift stepped
// (the absolute angle of a single element, the delta itself for several).
double rotation_delta(const session::ToolSettings& settings, double start_angle, double angle,
                      double base_rotation, bool shift, bool single);

}  // namespace pelm::editor::tool
