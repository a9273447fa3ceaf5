// Placing imported content on the page: an SVG import's element or an image layer goes onto the
// page as the one undoable "Place" command, centred on a drop point (inside the frame under it)
// or in the middle of the visible view, with fresh ids, on top of its new parent's children, and
// selected afterwards. An image dropped on a suitable shape becomes that shape's image fill
// instead ("Add fill" or "Edit fill", then "Select" of the shape).
//
//   auto u = import::place(s, {svg->element}, XY{10.4, 10.6}, std::nullopt);  // centred at (10, 11)
//   auto t = import::image_target_at(s, x, y, zoom);       // the shape under a drop, if it takes one
//   auto v = import::place_image(s, p->path, "Photo", XY{x, y}, view, t, 4000, 3000);
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/model/element.h"
#include "editor/command/command.h"
#include "editor/session/session.h"

namespace pelm::editor::import {

using command::View;
using command::XY;

// Runs "Place" with the elements through the command driver at the current time.
session::EditorResult<session::Update> place(session::Session& s,
                                             std::vector<doc::Element> elements,
                                             std::optional<XY> at, std::optional<View> view);

// The effect of "Place", recording its insertion in `steps`. Drop-point and view numbers must be
// finite and within ±1e9 ("x", "y", "view x", "view y", "view width", "view height"); content
// that would nest deeper than 1024 levels is refused. Nothing to place (only directives, or no
// extent) succeeds without change.
session::EditorResult<void> place_into(session::Session& s, std::span<const doc::Element> elements,
                                       const std::optional<XY>& at,
                                       const std::optional<View>& view,
                                       std::vector<session::Step>& steps);

// Places the image at `path` (pixel size width × height) as a fill of `target` when that shape
// takes one, else as a new image layer sized to fit the view (never enlarged, at least 1 × 1).
session::EditorResult<session::Update> place_image(session::Session& s, std::string_view path,
                                                   std::string_view name, std::optional<XY> at,
                                                   std::optional<View> view,
                                                   std::optional<doc::Id> target, double width,
                                                   double height);

// The shape under the point (hit with the zoom's tolerance) when it takes an image fill.
std::optional<doc::Id> image_target_at(const session::Session& s, double x, double y,
                                       double zoom);

// A rectangle, ellipse or vector that is neither hidden nor locked and lies in no component
// instance; false for an id that is not on the page.
bool takes_image_fill(const session::Session& s, doc::Id id);

}  // namespace pelm::editor::import
