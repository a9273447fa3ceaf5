// An open agent batch: the redo history set aside while the batch runs, and the stamp that tells
// the batch's journal entries (those recorded after it) from older ones. The session's batch
// operations (`begin_batch`, savepoints, rollback, `cancel_batch`, `end_batch`, `group_since`)
// turn each agent edit call into one all-or-nothing undo step.
//
//   s.begin_batch();
//   auto sp = s.batch_savepoint().value();
//   if (!s.execute(row)) s.rollback_batch(sp);
//   s.end_batch("Agent edit");
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "editor/session/journal.h"

namespace pelm::editor::session {

struct Batch {
  std::deque<Entry> redo;  // the journal's redo stack when the batch began, in stack order
  uint64_t since = 0;      // stamp taken when the batch began
};

// Folds entries, oldest first, into one labelled entry: the steps in order, the oldest entry's
// selection and revision before, the newest's selection, time, revision after and origin; no
// coalescing key, no text spot, a fresh stamp. `size` is left for `push_undo`.
Entry merge_entries(std::vector<Entry> entries, std::string label);

}  // namespace pelm::editor::session
