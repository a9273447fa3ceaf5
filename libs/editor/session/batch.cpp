/*
 * Groups journal entries into one undo step. Opening a batch sets the redo stack aside and takes a
 * stamp; entries whose origin is above that stamp belong to the batch, and savepoints are counts
 * of them. Rollback and cancel undo entries from the top, while ending a batch folds them into
 * one. Grouping after a history mark uses the same stamp comparison without an open batch.
 */
#include "editor/session/batch.h"

#include "editor/session/session.h"

namespace pelm::editor::session {

namespace {

EditorError not_here(std::string_view what) {
  return EditorError{EditorError::NotAvailable{what}};
}

// Pops the top `count` undo entries, oldest first.
std::vector<Entry> pop_top(Journal& j, uint64_t count) {
  // Popping yields the newest first, so the slots fill from the back. `count` must not exceed the
  // stack's size, as each popped result is dereferenced unchecked.
  std::vector<Entry> out(count);
  for (uint64_t k = count; k-- > 0;) out[k] = std::move(*j.pop_undo());
  return out;
}

}  // namespace

Entry merge_entries(std::vector<Entry> entries, std::string label) {
  // `entries` must not be empty.
  Entry base = std::move(entries.front());
  for (size_t k = 1; k < entries.size(); ++k) {
    Entry& e = entries[k];
    for (Step& st : e.steps) base.steps.push_back(std::move(st));
    base.selection_after = std::move(e.selection_after);
    base.time = e.time;
    base.rev_after = e.rev_after;
    // With the newest origin, a merged batch still counts as later than a mark taken before it, so
    // `group_since` can fold it again.
    base.origin = e.origin;
  }
  base.label = std::move(label);
  base.coalesce.reset();
  base.text_spot.reset();
  base.stamp = take_stamp();
  base.size = 0;
  return base;
}

uint64_t Session::batch_entries() const {
  uint64_t n = 0;
  const auto& stack = journal.undo_stack;
  while (n < stack.size() && stack[stack.size() - 1 - n].origin > batch->since) ++n;
  return n;
}

// Undoes the top `count` entries and drops them from the redo stack again.
Update Session::undo_dropping(uint64_t count) {
  Update u;
  for (uint64_t k = 0; k < count; ++k) {
    u.merge(undo_entry().first);
    (void)journal.pop_redo();
  }
  return u;
}

EditorResult<void> Session::begin_batch() {
  if (txn) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  if (batch) return std::unexpected(not_here("a batch inside a batch"));
  journal.seal();
  Batch b;
  while (!journal.redo_stack.empty()) {
    // Taken from the bottom, so the set-aside list keeps stack order.
    Entry e = std::move(journal.redo_stack.front());
    journal.redo_stack.pop_front();
    // Clamped at zero, since the unsigned total would otherwise wrap.
    journal.bytes = journal.bytes >= e.size ? journal.bytes - e.size : 0;
    b.redo.push_back(std::move(e));
  }
  b.since = take_stamp();
  journal.mark = b.since;
  batch = std::move(b);
  return {};
}

EditorResult<uint64_t> Session::batch_savepoint() {
  if (!batch) return std::unexpected(not_here("a savepoint outside a batch"));
  // Sealing makes the next edit start its own entry, so the count returned falls on an entry
  // boundary.
  journal.seal();
  return batch_entries();
}

EditorResult<Update> Session::rollback_batch(uint64_t savepoint) {
  if (!batch) return std::unexpected(not_here("rolling back a batch that is not open"));
  // Replaying journal entries under an open gesture would leave its base states stale.
  Update u;
  if (txn) u.merge(cancel().value_or(Update{}));
  const uint64_t n = batch_entries();
  // The savepoint is the number of entries to keep: with 5 recorded and savepoint 2, three are
  // undone.
  if (savepoint < n) u.merge(undo_dropping(n - savepoint));
  return u;
}

EditorResult<Update> Session::cancel_batch() {
  if (!batch) return std::unexpected(not_here("cancelling a batch that is not open"));
  Update u;
  if (txn) u.merge(cancel().value_or(Update{}));
  // Runs before `batch` is reset, because the count reads its stamp.
  u.merge(undo_dropping(batch_entries()));
  Batch b = std::move(*batch);
  batch.reset();
  for (Entry& e : b.redo) journal.push_redo(std::move(e));
  journal.mark.reset();
  return u;
}

EditorResult<bool> Session::end_batch(std::string label) {
  if (!batch) return std::unexpected(not_here("ending a batch that is not open"));
  const uint64_t n = batch_entries();
  Batch b = std::move(*batch);
  batch.reset();
  journal.mark.reset();
  // An empty batch gives the redo entries back; otherwise they are discarded with `b`.
  if (n == 0) {
    for (Entry& e : b.redo) journal.push_redo(std::move(e));
    return false;
  }
  Entry merged = merge_entries(pop_top(journal, n), std::move(label));
  // The selection may have changed since the last entry was recorded, so the current one is
  // stored.
  merged.selection_after = selection.ids;
  journal.push_undo(std::move(merged));
  journal.trim();
  return true;
}

uint64_t Session::history_mark() {
  journal.seal();
  return take_stamp();
}

EditorResult<bool> Session::group_since(uint64_t mark, std::string label) {
  if (txn) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  if (batch) return std::unexpected(not_here("grouping while a batch is open"));
  const auto& stack = journal.undo_stack;
  uint64_t n = 0;
  while (n < stack.size() && stack[stack.size() - 1 - n].origin > mark) ++n;
  if (n == 0) return false;
  // Starts at 1, so the newest entry is exempt from the check. This loop finishes before anything
  // is popped, which leaves the journal as it was on a refusal.
  for (uint64_t k = 1; k < n; ++k) {
    const Entry& e = stack[stack.size() - 1 - k];
    if (e.steps.empty()) continue;
    const auto* s = std::get_if<Step::States>(&e.steps.back().v);
    if (s && !s->before.empty() && s->after.empty())
      return std::unexpected(not_here("grouping steps recorded outside a batch"));
  }
  journal.push_undo(merge_entries(pop_top(journal, n), std::move(label)));
  journal.trim();
  return true;
}

StateMap Session::batch_after_states(const StateMap& before) const {
  return states_of([&] {
    // The ids come from the keys of `before` alone.
    std::vector<doc::Id> ids;
    ids.reserve(before.size());
    for (const auto& [id, state] : before) ids.push_back(id);
    return ids;
  }());
}

}  // namespace pelm::editor::session
