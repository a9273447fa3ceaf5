// The sync iterations of the component pass: each iteration syncs the instances whose master is
// dirty or which are queued from snapshots of their masters, and what it changed makes the
// components around it dirty for the next one.
//
//   Carry c{.changed = edited, .queue = queued, .inserted = put_ids};
//   iterate(pass, index, c, narrow);
#pragma once

#include <vector>

#include "editor/component/pass.h"
#include "editor/session/index.h"

namespace pelm::editor::component {

struct Carry {
  std::vector<doc::Id> changed;
  std::vector<doc::Id> queue;
  IdSet inserted;
};

// Runs up to MAX_ITERATIONS iterations; `index` is rebuilt in place after structural changes.
// Instances still dirty when the iterations run out go to `p.leftover`.
void iterate(Pass& p, session::SceneIndex& index, Carry c);

}  // namespace pelm::editor::component
