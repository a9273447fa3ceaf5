// Which layers a move or transform of a set of ids acts on, and the quick settle of a moving
// preview that changed only positions.
//
//   auto targets = moving::transform_targets_of(s.index, {frame, child_of_frame});
//   // only the frame: a node inside another target's subtree moves with it
//   std::vector<doc::delta::Delta> d = moving::settle_moving(s, moved_nodes);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "doc/delta/delta.h"
#include "editor/session/error.h"
#include "editor/session/index.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::moving {

// The outermost unlocked layers among the ids' nodes, in tree order: repeats dropped, nodes
// inside an earlier target's subtree skipped, locked nodes (themselves or through an ancestor)
// skipped with their whole subtree. Fails with "no element <id>" for the first id the index does
// not hold.
session::EditorResult<std::vector<uint64_t>> transform_targets_of(const session::SceneIndex& index,
                                                                  std::span<const doc::Id> ids);

// Settles the page after a moving preview changed only the positions of the elements at `moved`:
// no pin pass; the auto-layout parents above them are laid out again and only the nodes that
// changed are refreshed; while a gesture is open, plain component masters among them get their
// oriented boxes refreshed (their earlier states join the gesture's saved states). Answers the
// scene deltas of the refreshed nodes.
std::vector<doc::delta::Delta> settle_moving(session::Session& s,
                                             const std::vector<uint64_t>& moved);

}  // namespace pelm::editor::moving
