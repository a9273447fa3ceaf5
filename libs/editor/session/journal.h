// The undo journal of one page: the undo and redo stacks of entries (one per command, gesture or
// agent turn), coalescing of repeated small edits (nudges, typing) into the top entry, and the
// bounds on entry count and estimated memory. Entries carry stamps from one process-wide counter
// so that the project can interleave a page's history with its own page operations.
//
//   Journal j;
//   Entry e = make_entry("Nudge", std::move(steps), now);
//   e.coalesce = Coalesce{Coalesce::Nudge{{id}}};
//   bool merged = j.record(std::move(e));   // merges into the top when the key and timing allow
//   assert(j.bytes == j.sum_of_sizes());
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doc/model/element.h"
#include "editor/session/tree.h"

namespace pelm::editor::session {

// The instant of a command; only differences between instants matter.
using Instant = std::chrono::steady_clock::time_point;

// What one recorded state adds to an entry's estimate.
uint64_t state_cost(const State& s);

// Takes the next value of the process-wide stamp counter (starting at 1); thread-safe.
uint64_t take_stamp();

// Where the text editor's caret stood: the two ends of the text selection, in bytes.
struct CaretState {
  uint64_t anchor = 0;
  uint64_t focus = 0;
  friend bool operator==(const CaretState&, const CaretState&) = default;
};

// The text-editing position an entry restores: the edited element and the caret before its first
// and after its last edit.
struct TextSpot {
  doc::Id element;
  CaretState before;
  CaretState after;
  friend bool operator==(const TextSpot&, const TextSpot&) = default;
};

// The key under which later entries may merge into an entry.
struct Coalesce {
  struct Nudge {
    std::vector<doc::Id> ids;  // ascending
    friend bool operator==(const Nudge&, const Nudge&) = default;
  };
  struct TextEditing {
    doc::Id element;
    uint64_t editing_session = 0;
    friend bool operator==(const TextEditing&, const TextEditing&) = default;
  };
  std::variant<Nudge, TextEditing> v;
  friend bool operator==(const Coalesce&, const Coalesce&) = default;
};

struct Entry {
  std::string label;
  std::vector<Step> steps;
  std::vector<doc::Id> selection_before;
  std::vector<doc::Id> selection_after;
  std::optional<Coalesce> coalesce;
  Instant time{};
  std::optional<TextSpot> text_spot;
  uint64_t rev_before = 0;
  uint64_t rev_after = 0;
  uint64_t stamp = 0;
  uint64_t origin = 0;
  uint64_t size = 0;

  // The entry's estimated bytes: its record, label and selections, and each step's contents.
  static uint64_t estimate(const Entry& e);
};

struct Journal {
  // While set, entries whose `origin` is newer are never trimmed (an open agent batch).
  std::optional<uint64_t> mark;
  // Double-ended, so that trimming the oldest entry does not move the other 9,999.
  std::deque<Entry> undo_stack;  // oldest first
  std::deque<Entry> redo_stack;  // the last one is redone next
  uint64_t max_entries = 10'000;
  uint64_t max_bytes = 268'435'456;
  uint64_t bytes = 0;  // sum of `size` over both stacks

  // Stamps the entry and merges it into the top entry when their keys allow; otherwise clears
  // the redo stack, pushes it and trims. True when merged.
  bool record(Entry entry);
  // Drops the oldest entries beyond the count limit, then beyond the byte budget (never the
  // newest entry, never entries newer than `mark`).
  void trim();
  // After an undo (`undone`) or a redo moved an entry between the stacks, which can add the
  // after-states an undo captures: while over the byte budget, drops redo entries from the
  // bottom (the last to be redone), then the oldest undo entries (never those newer than
  // `mark`); the entry just moved always stays.
  void trim_moved(bool undone);
  // Ends merging into the current top entry.
  void seal();
  void push_undo(Entry entry);
  void push_redo(Entry entry);
  // Re-estimates the top entry after it changed and keeps `bytes` in step.
  void resize_top();
  // Changes the top entry's size by what was added to and removed from it, without walking it.
  void adjust_top(uint64_t added, uint64_t removed);
  // Removes the top undo entry, taking its size off `bytes`.
  std::optional<Entry> pop_undo();
  std::optional<Entry> pop_redo();
  // The sum of `size` over both stacks (what `bytes` must equal).
  uint64_t sum_of_sizes() const;

 private:
  void take_off(uint64_t size) { bytes = bytes >= size ? bytes - size : 0; }
};

// Whether `entry` may merge into `top` (both keyed alike, one States step each, timing allows).
bool can_merge(const Entry& top, const Entry& entry);

}  // namespace pelm::editor::session
