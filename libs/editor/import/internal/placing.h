// Helpers that placing imported content and inserting icons share (not part of the library's
// interface): the id mint of one operation, the range checks of a drop point and a view, and
// putting placed elements into the page as the new selection.
#pragma once

#include <optional>
#include <vector>

#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/command/command.h"
#include "editor/session/session.h"

namespace pelm::editor::import::internal {

// A mint seeded from the clock, the process id and a counter, over the page's ids.
session::Mint mint_for(const session::Session& s);

// The point's "x" and "y", then the view's "view x", "view y", "view width" and "view height":
// each finite and within ±1e9.
session::EditorResult<void> check_drop(const std::optional<command::XY>& at,
                                       const std::optional<command::View>& view);

// The layout of a document of its own, measured with the session's text measurer (texts measure
// empty without one).
doc::layout::Layout layout_alone(const session::Session& s, const doc::Document& doc);

// Inserts the elements, recording one step, and selects them in order.
void insert_selected(session::Session& s, std::vector<session::Placed> placed,
                     std::vector<session::Step>& steps);

}  // namespace pelm::editor::import::internal
