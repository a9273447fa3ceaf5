// Replaying recorded steps on a page, backwards for undo and forwards for redo: states are
// written into their elements, subtrees are taken out or put back at their places, design-system
// texts and the canvas header are restored. Replay tolerates a tree that no longer matches the
// steps: missing elements and subtrees are skipped, and subtrees whose parent is gone are put at
// the end of the page's top level rather than lost.
//
//   Replayed r = replay(doc, entry.steps, Direction::Backwards, &index, styles_hook, generation);
//   if (r.misplaced) notice = MISPLACED_NOTICE;
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/model/document.h"
#include "editor/session/index.h"
#include "editor/session/state.h"
#include "editor/session/tree.h"

namespace pelm::editor::session {

enum class Direction { Backwards, Forwards };

inline constexpr std::string_view MISPLACED_NOTICE =
    "Some layers could not go back to their place and were put at the end of the page";

// Installs the design-system texts of one side of a change (`after` true: the after texts);
// returns false and keeps the current design systems when a text does not parse.
using StylesHook = std::function<bool(const StylesChange&, bool after)>;

struct Replayed {
  std::vector<Placed> taken;  // the subtrees the replay took out
  bool misplaced = false;     // some subtrees were put at the end of the top level
};

// Replays `steps` on `doc`. `index`, when given, matches the tree at the start and is used to
// find elements until the first structural step (each write through it raises
// `edit_generation`); after that a shape index of the current tree serves.
Replayed replay(doc::Document& doc, std::span<const Step> steps, Direction dir,
                const SceneIndex* index, const StylesHook& styles, uint64_t& edit_generation);

// The present states of the elements the steps change in place (the before-state ids of every
// States step, then the moved ids that still exist), found through `index`, which must match the
// tree. Settling compares these with the replayed elements.
StateMap unsettled_states(const doc::Document& doc, const SceneIndex& index,
                          std::span<const Step> steps);

}  // namespace pelm::editor::session
