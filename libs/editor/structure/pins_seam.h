// The pin pass settling runs after a relayout: `pin_todo` lists the containers whose laid-out
// size changed and that have pinned children, `apply_pin_todo` moves and resizes those children,
// and `pins_after_layout` runs both against a freshly built index. Settling calls these and
// nothing else of pins; it re-lays out while they report changes, at most 8 rounds.
//
//   auto jobs = structure::pin_todo(s, s.index, size_before);
//   if (!jobs.empty() && structure::apply_pin_todo(s, jobs, touched)) relayout_again();
#pragma once

#include "editor/command/pins.h"
#include "editor/session/index.h"
#include "editor/session/session.h"
#include "editor/session/state.h"

namespace pelm::editor::structure {

// The pin work of a freshly laid-out index, and applying it, are the geometry commands' own.
using PinJob = command::PinTodo;
using SizeBefore = command::EarlierSize;
using command::apply_pin_todo;
using command::pin_todo;

// The pin pass over `index` (freshly built from the current layout): earlier sizes come from the
// open gesture's base index when `previewing`, else from the session's index. While jobs run the
// session's index is `index`. True when any element changed.
bool pins_after_layout(session::Session& s, session::SceneIndex& index, bool previewing,
                       session::StateMap& touched);

}  // namespace pelm::editor::structure
