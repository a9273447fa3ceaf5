// The pin pass settling runs after a relayout: `pin_todo` lists the containers whose laid-out
// size changed and that have pinned children, `apply_pin_todo` moves and resizes those children,
// and `pins_after_layout` runs both against a freshly built index. Settling calls these and
// nothing else of pins; it re-lays out while they report changes, at most 8 rounds.
//
//   auto jobs = structure::pin_todo(s, s.index, size_before);
//   if (!jobs.empty() && structure::apply_pin_todo(s, jobs, touched)) relayout_again();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "editor/session/index.h"
#include "editor/session/session.h"
#include "editor/session/state.h"

namespace pelm::editor::structure {

// One container whose laid-out size changed: its size before, its node, its id, its new size.
struct PinJob {
  double old_width = 0;
  double old_height = 0;
  uint64_t node = 0;
  doc::Id id;
  double width = 0;
  double height = 0;
};

// The width and height an element had before the edit, or none.
using SizeBefore = std::function<std::optional<std::pair<double, double>>(doc::Id)>;

// The pin work of a freshly laid-out index.
std::vector<PinJob> pin_todo(const session::Session& s, const session::SceneIndex& index,
                             const SizeBefore& before);

// Moves and resizes the pinned children of the jobs' containers, recording prior states into
// `touched`; true when anything changed.
bool apply_pin_todo(session::Session& s, const std::vector<PinJob>& jobs,
                    session::StateMap& touched);

// The pin pass over `index` (freshly built from the current layout): earlier sizes come from the
// open gesture's base index when `previewing`, else from the session's index. While jobs run the
// session's index is `index`. True when any element changed.
bool pins_after_layout(session::Session& s, session::SceneIndex& index, bool previewing,
                       session::StateMap& touched);

}  // namespace pelm::editor::structure
