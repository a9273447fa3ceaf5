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

}  // namespace pelm::editor::moving
