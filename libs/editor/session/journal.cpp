/*
 * Records edits on an undo stack, either folding an edit into the newest entry or pushing it and
 * discarding the redo side, and keeps a running byte total that decides when old entries are
 * dropped. A push sizes an entry by walking its steps, while a merge adjusts the size by the
 * difference alone. The stored size is what gets subtracted when an entry leaves a stack, so code
 * that changes the top entry in place must follow with resize_top or adjust_top. Pushes and pops
 * neither stamp nor trim; record does both for an entry it pushes.
 */
#include "editor/session/journal.h"

#include <algorithm>
#include <atomic>

namespace pelm::editor::session {

namespace {

std::atomic<uint64_t> STAMPS{1};

// A true result for both entries is what lets record read steps[0] as States without testing
// again.
bool single_states(const Entry& e) {
  return e.steps.size() == 1 && std::holds_alternative<Step::States>(e.steps[0].v);
}

uint64_t states_cost(const StateMap& m) {
  uint64_t n = 0;
  for (const auto& [id, s] : m) n += state_cost(s);
  return n;
}

uint64_t placed_cost(const std::vector<Placed>& items) {
  uint64_t n = 0;
  for (const Placed& p : items) n += 16 + element_bytes(p.element);
  return n;
}

// The visitor has no catch-all, so a new kind of step needs its own cost here before this
// compiles.
uint64_t step_cost(const Step& step) {
  struct Cost {
    uint64_t operator()(const Step::States& s) const {
      return states_cost(s.before) + states_cost(s.after);
    }
    uint64_t operator()(const Step::Put& s) const { return placed_cost(s.items); }
    uint64_t operator()(const Step::Take& s) const { return placed_cost(s.items); }
    uint64_t operator()(const Step::Styles& s) const {
      uint64_t n = 0;
      for (const auto& [name, before, after] : s.change.files)
        n += name.size() + (before ? before->size() : 0) + (after ? after->size() : 0);
      return n;
    }
    uint64_t operator()(const Step::Header& s) const {
      return 64 * (s.before.extra.size() + s.after.extra.size());
    }
  };
  return sizeof(Step) + std::visit(Cost{}, step.v);
}

}  // namespace

uint64_t state_cost(const State& s) {
  // A null state still costs 32, so absent elements count against the budget too.
  return 32 + (s ? element_bytes(*s) : 0);
}

uint64_t take_stamp() {
  // Relaxed ordering is enough because the atomic add alone makes each number distinct; no other
  // data is handed over through the counter.
  return STAMPS.fetch_add(1, std::memory_order_relaxed);
}

uint64_t Entry::estimate(const Entry& e) {
  uint64_t n =
      sizeof(Entry) + e.label.size() + 8 * (e.selection_before.size() + e.selection_after.size());
  for (const Step& s : e.steps) n += step_cost(s);
  return n;
}

bool can_merge(const Entry& top, const Entry& entry) {
  if (!entry.coalesce || !top.coalesce || !single_states(entry) || !single_states(top))
    return false;
  // Once the kinds are known to match, the std::get on the top's key below cannot throw.
  if (entry.coalesce->v.index() != top.coalesce->v.index()) return false;
  if (const auto* a = std::get_if<Coalesce::Nudge>(&entry.coalesce->v)) {
    const auto& b = std::get<Coalesce::Nudge>(top.coalesce->v);
    if (a->ids != b.ids) return false;
    const auto gap = entry.time - top.time;
    return gap >= Instant::duration::zero() && gap <= std::chrono::seconds(1);
  }
  // Typing has no time window: the same element and editing session merge however late the edit
  // comes.
  return entry.coalesce->v == top.coalesce->v;
}

bool Journal::record(Entry entry) {
  entry.stamp = entry.origin = take_stamp();
  // A waiting redo entry blocks merging, because the merge path returns before the redo stack is
  // cleared and would leave redo steps that no longer follow from the document.
  if (redo_stack.empty() && !undo_stack.empty() && can_merge(undo_stack.back(), entry)) {
    // Only what the merge adds or replaces is estimated, so a long run of nudges costs the same
    // per nudge however many states the entry holds.
    Entry& top = undo_stack.back();
    auto& into = std::get<Step::States>(top.steps[0].v);
    auto& from = std::get<Step::States>(entry.steps[0].v);
    uint64_t added = 0;
    uint64_t removed = 0;
    // An id already present keeps its older before-state, so one undo goes back to where the whole
    // run began.
    for (auto& [id, s] : from.before)
      if (auto [it, inserted] = into.before.try_emplace(id, std::move(s)); inserted)
        added += state_cost(it->second);
    for (auto& [id, s] : from.after) {
      // The cost is taken before the move. When the id exists, try_emplace leaves s untouched, so
      // it can still be moved into place below.
      added += state_cost(s);
      auto [it, inserted] = into.after.try_emplace(id, std::move(s));
      if (!inserted) {
        removed += state_cost(it->second);
        it->second = std::move(s);
      }
    }
    added += 8 * entry.selection_after.size();
    removed += 8 * top.selection_after.size();
    top.selection_after = std::move(entry.selection_after);
    top.time = entry.time;
    top.rev_after = entry.rev_after;
    top.stamp = entry.stamp;
    // The merged entry takes the newer origin: with mark 5, a top of origin 4 that absorbs entry 6
    // now counts as newer than the mark and is kept from trimming.
    top.origin = entry.origin;
    if (top.text_spot && entry.text_spot) top.text_spot->after = entry.text_spot->after;
    adjust_top(added, removed);
    return true;
  }
  for (const Entry& e : redo_stack) take_off(e.size);
  redo_stack.clear();
  push_undo(std::move(entry));
  trim();
  return false;
}

void Journal::trim() {
  // Only the oldest entries not newer than `mark` may go; the newest never goes for the budget.
  const uint64_t count = undo_stack.size();
  const auto removable = [&](uint64_t i) { return !mark || undo_stack[i].origin <= *mark; };
  // With 10,003 entries and a limit of 10,000 this is 3. Both loops stop at the first entry the
  // mark protects, so what goes is one run from the old end, erased once below.
  const uint64_t over = count > max_entries ? count - max_entries : 0;
  uint64_t n = 0;
  while (n < over && removable(n)) take_off(undo_stack[n++].size);
  while (bytes > max_bytes && n + 1 < count && removable(n)) take_off(undo_stack[n++].size);
  undo_stack.erase(undo_stack.begin(), undo_stack.begin() + static_cast<std::ptrdiff_t>(n));
}

void Journal::trim_moved(bool undone) {
  // After an undo the moved entry is the last on the redo stack, so one redo entry stays and the
  // undo side may empty; after a redo it is the other way round.
  const size_t keep_redo = undone ? 1 : 0, keep_undo = undone ? 0 : 1;
  while (bytes > max_bytes && redo_stack.size() > keep_redo) {
    take_off(redo_stack.front().size);
    redo_stack.pop_front();
  }
  size_t n = 0;
  while (bytes > max_bytes && n + keep_undo < undo_stack.size() &&
         (!mark || undo_stack[n].origin <= *mark))
    take_off(undo_stack[n++].size);
  undo_stack.erase(undo_stack.begin(), undo_stack.begin() + static_cast<std::ptrdiff_t>(n));
}

void Journal::seal() {
  // Without a key can_merge refuses the entry, while its steps stay undoable.
  if (!undo_stack.empty()) undo_stack.back().coalesce.reset();
}

void Journal::push_undo(Entry entry) {
  // Estimated afresh on each push, since an entry may have gained states while it was off the
  // stacks.
  entry.size = Entry::estimate(entry);
  bytes += entry.size;
  undo_stack.push_back(std::move(entry));
}

void Journal::push_redo(Entry entry) {
  entry.size = Entry::estimate(entry);
  bytes += entry.size;
  redo_stack.push_back(std::move(entry));
}

void Journal::resize_top() {
  if (undo_stack.empty()) return;
  Entry& top = undo_stack.back();
  const uint64_t now = Entry::estimate(top);
  // With a total of 100, an old size of 60 and a new one of 20, the total becomes 60. The first
  // branch keeps the unsigned subtraction from wrapping.
  bytes = bytes < top.size ? now : bytes + now - top.size;
  top.size = now;
}

void Journal::adjust_top(uint64_t added, uint64_t removed) {
  if (undo_stack.empty()) return;
  Entry& top = undo_stack.back();
  take_off(removed);
  bytes += added;
  top.size = top.size + added >= removed ? top.size + added - removed : 0;
}

std::optional<Entry> Journal::pop_undo() {
  if (undo_stack.empty()) return std::nullopt;
  Entry e = std::move(undo_stack.back());
  undo_stack.pop_back();
  take_off(e.size);
  return e;
}

std::optional<Entry> Journal::pop_redo() {
  if (redo_stack.empty()) return std::nullopt;
  Entry e = std::move(redo_stack.back());
  redo_stack.pop_back();
  take_off(e.size);
  return e;
}

uint64_t Journal::sum_of_sizes() const {
  uint64_t n = 0;
  for (const Entry& e : undo_stack) n += e.size;
  for (const Entry& e : redo_stack) n += e.size;
  return n;
}

}  // namespace pelm::editor::session
