/*
 * Runs a session through commands, undo, redo, gestures and selection changes, then compares what
 * it holds with copies taken earlier: printed page, header, design-system files, selection,
 * revision clock and journal byte count. Two tests draw pages and commands from a generator with a
 * fixed seed, so a failing round comes back on the next run. The others build small pages by hand
 * where exact revisions, messages or journal sizes matter. Times are mostly passed in through
 * `execute_at`, which keeps the merging of nearby edits independent of the real clock.
 */
#include "editor/session/session.h"

#include <gtest/gtest.h>

#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using namespace std::chrono_literals;
using namespace testing;

TEST(Session, UndoAllRestoresThePageAndRedoAllReplaysIt) {
  Rng r{3};
  for (int round = 0; round < 40; ++round) {
    Fixture f(page_of(r));
    // Selections and commands address elements by id, so a page with repeated ids has no single
    // right answer and is passed over.
    if (!f.s.index.duplicates.empty()) continue;
    Session& s = f.s;
    const std::string start = doc::bl::print(s.document);
    const auto start_header = s.document.header;
    const auto start_ds = s.design_systems.files;
    Instant now{};
    uint64_t fresh = 0;
    std::vector<Id> start_sel;  // the selection before the oldest entry
    for (int k = 0; k < 25; ++k) {
      // Each step moves the time on by less than 1.5 s, so neighbouring edits land both close
      // together and well apart.
      now += std::chrono::milliseconds(r.below(1500));
      if (r.chance(6)) {
        const auto j = s.journal.bytes;
        f.park_and_unpark();
        // A trip through parking must bring back the same byte count, or later trimming would work
        // from a wrong total.
        ASSERT_EQ(s.journal.bytes, j);
        f.check(k);
        continue;
      }
      if (r.chance(20) && s.index.nodes.size() > 1) {
        std::vector<Id> pick{s.index.nodes[r.below(uint32_t(s.index.nodes.size()))].id};
        ASSERT_TRUE(s.execute_at(select(pick), now));
        continue;
      }
      const bool first = s.journal.undo_stack.empty();
      const std::vector<Id> sel = s.selection.ids;
      (void)s.execute_at(random_command(r, s, fresh), now);
      // Selection steps do not touch `start_sel`, so a full undo is expected to return to the
      // selection held just before the first recorded edit. The undo stack can run empty again
      // when merged edits cancel out; the next entry recorded then sets `start_sel` anew.
      if (first && !s.journal.undo_stack.empty()) start_sel = sel;
      ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
      if (!s.journal.undo_stack.empty()) {
        // A later command can be merged into the newest entry, so its stored size has to match a
        // fresh estimate after each step.
        ASSERT_EQ(s.journal.undo_stack.back().size, Entry::estimate(s.journal.undo_stack.back()));
      }
      f.check(k);
    }
    const std::string end = doc::bl::print(s.document);
    const auto end_sel = s.selection.ids;
    while (!s.journal.undo_stack.empty()) {
      ASSERT_TRUE(s.undo());
      f.check(-1);
      ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
    }
    EXPECT_EQ(doc::bl::print(s.document), start) << round;
    EXPECT_EQ(s.document.header, start_header);
    EXPECT_EQ(s.design_systems.files, start_ds);
    EXPECT_EQ(s.clock.rev, 0u);
    EXPECT_EQ(s.selection.ids, start_sel);
    // In some rounds the session is parked with the whole history on the redo stack, which must
    // survive as well.
    if (r.chance(30)) f.park_and_unpark();
    while (!s.journal.redo_stack.empty()) ASSERT_TRUE(s.redo());
    EXPECT_EQ(doc::bl::print(s.document), end) << round;
    f.check(-2);
  }
}

TEST(Session, AFailedCommandChangesNothing) {
  Rng r{9};
  for (int round = 0; round < 30; ++round) {
    Fixture f(page_of(r));
    Session& s = f.s;
    if (s.index.nodes.size() < 2 || !s.index.duplicates.empty()) continue;
    uint64_t fresh = 0;
    // Results are dropped because a random command may be refused; the aim is only to give the
    // journal and the clock some history before the snapshot.
    for (int k = 0; k < 4; ++k) (void)s.execute_at(random_command(r, s, fresh), Instant{});
    s.selection.set(std::vector<Id>{s.index.nodes[0].id});
    const doc::Document before = s.document;
    const std::string text = doc::bl::print(s.document);
    const auto sel = s.selection.ids;
    const uint64_t bytes = s.journal.bytes, entries = s.journal.undo_stack.size();
    const uint64_t rev = s.clock.rev, next = s.clock.next_rev;
    const auto dirty = s.clock.dirty_since;
    const Id victim = s.index.nodes[r.below(uint32_t(s.index.nodes.size()))].id;
    for (const Command& c : {command(17, "Set opacity", FailBefore{}),
                             command(21, "Delete", FailAfterTake{victim, victim}, true)}) {
      // The earlier commands ran at time zero, so a failing command that restamped `dirty_since`
      // ten seconds later would show.
      auto u = s.execute_at(c, Instant{} + 10s);
      ASSERT_FALSE(u);
      EXPECT_EQ(s.document, before) << round;
      EXPECT_EQ(doc::bl::print(s.document), text);
      EXPECT_EQ(s.selection.ids, sel);
      EXPECT_EQ(s.journal.bytes, bytes);
      EXPECT_EQ(s.journal.undo_stack.size(), entries);
      EXPECT_EQ(s.clock.rev, rev);
      // A refused command must not use up a revision number either.
      EXPECT_EQ(s.clock.next_rev, next);
      EXPECT_EQ(s.clock.dirty_since, dirty);
    }
  }
}

TEST(Session, NudgesRightThenLeftLeaveASavedPageClean) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  page.roots.back().rare.mut().rotation = 0;
  Fixture f(std::move(page));
  Session& s = f.s;
  s.selection.set(Id{1});
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{}));
  EXPECT_EQ(s.clock.rev, 1u);
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{} + 400ms));
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  // The nudges come 400 ms apart and merge into one entry: 1 + 1 - 2 = 0. An entry with no net
  // effect is dropped, and the revision falls back to the saved one.
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{-2}), Instant{} + 800ms));
  EXPECT_TRUE(s.journal.undo_stack.empty());
  EXPECT_EQ(s.clock.rev, s.clock.saved_rev);
  EXPECT_FALSE(s.clock.dirty_since);
  EXPECT_EQ(s.journal.bytes, 0u);
}

TEST(Session, GestureRefusalsAndTokenUpdatesKeepTheRevision) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  ASSERT_TRUE(s.begin("Drag"));
  auto refused = s.execute_at(delete_ids({Id{1}}), Instant{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a transaction is open");
  // Undo is refused too while the transaction is open; `cancel` ends it and commands are accepted
  // again.
  EXPECT_FALSE(s.undo());
  ASSERT_TRUE(s.cancel());
  ASSERT_TRUE(s.execute_at(command(62, "Update tokens", Tokens{"brand", "x: oklch(1, 0.1, 0)\n"}),
                           Instant{}));
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  // The token update can be undone, having left an entry, yet it does not count as a change of the
  // page.
  EXPECT_EQ(s.clock.rev, 0u);
  auto bad = s.execute_at(command(62, "Update tokens", Tokens{"brand", "x: oklch(\n"}), Instant{});
  ASSERT_FALSE(bad);
  // `rfind` with position 0 matches only at the start, so this tests for a prefix naming the token
  // file.
  EXPECT_EQ(bad.error().message().rfind("brand.ds: ", 0), 0u) << bad.error().message();
}

TEST(Session, SelectionFollowsEnteredAndRevealsRows) {
  doc::Document page;
  Element group(Id{1}, ElementKind::Frame{});
  Element inner(Id{2}, ElementKind::Frame{});
  inner.children.push_back(Element(Id{3}, ElementKind::Rect{}));
  group.children.push_back(std::move(inner));
  page.roots.push_back(std::move(group));
  page.roots.push_back(Element(Id{4}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  // The tree is 1 > 2 > 3, with 4 beside 1 at the top level.
  s.entered = Id{1};
  s.selection.set(Id{3});
  s.after_select();
  EXPECT_EQ(s.entered, Id{1});
  EXPECT_TRUE(s.expanded.contains(Id{1}) && s.expanded.contains(Id{2}));
  // Both ancestors of 3 are opened in one step, so the generation rises once; revealing 3 again
  // finds them open and reports no change.
  EXPECT_EQ(s.expansion_generation, 1u);
  EXPECT_FALSE(s.reveal(Id{3}));
  EXPECT_FALSE(s.reveal(Id{4}));  // top level: nothing to expand
  s.selection.set(Id{4});
  s.after_select();
  EXPECT_FALSE(s.entered);
  // No element has id 9, so `prune` must drop it from the selection and the hover while keeping 4.
  s.selection.set(std::vector<Id>{Id{9}, Id{4}});
  s.hovered = Id{9};
  s.prune();
  EXPECT_EQ(s.selection.ids, std::vector<Id>{Id{4}});
  EXPECT_FALSE(s.hovered);
}

// Undo captures each entry's after-states, so an undo can grow the journal: it is trimmed after
// undo and redo as after recording, down to its budget plus the entry just moved.
TEST(Session, UndoAndRedoKeepTheJournalWithinItsBudget) {
  doc::Document page;
  page.roots.emplace_back(Id{1}, ElementKind::Rect{});
  Fixture f(std::move(page));
  Session& s = f.s;
  // Forty names of 64 KiB come to 2.5 MiB of text against a budget of 1 MiB, enough to force
  // trimming.
  s.journal.max_bytes = 1 << 20;
  constexpr int EDITS = 40;
  constexpr size_t NAME = 64 << 10;
  for (int k = 0; k < EDITS; ++k) {
    // Consecutive names use different letters, so each rename is a real change.
    std::string name(NAME, static_cast<char>('a' + k % 26));
    ASSERT_TRUE(s.execute(command::wrap(command::Command{command::Rename{name, Id{1}}})));
  }
  const auto biggest = [&] {
    uint64_t most = 0;
    for (const auto* stack : {&s.journal.undo_stack, &s.journal.redo_stack})
      for (const Entry& e : *stack) most = std::max(most, e.size);
    return most;
  };
  const auto within_budget = [&](const char* what, int k) {
    // An `ASSERT` in here leaves the lambda, not the test.
    ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes()) << what << k;
    ASSERT_LE(s.journal.bytes, s.journal.max_bytes + biggest()) << what << k;
  };
  int undone = 0;
  for (; !s.journal.undo_stack.empty(); ++undone) {
    const std::string top = s.journal.undo_stack.back().label;
    ASSERT_TRUE(s.undo());
    // Trimming must not discard the entry that was just moved.
    ASSERT_FALSE(s.journal.redo_stack.empty());
    EXPECT_EQ(s.journal.redo_stack.back().label, top);
    within_budget("undo ", undone);
  }
  // Guards against an empty pass: with hardly any entries left, the budget checks would prove
  // little.
  EXPECT_GT(undone, 4);
  for (int k = 0; !s.journal.redo_stack.empty(); ++k) {
    // Read before `redo`, which takes the entry off this stack.
    const uint64_t rev = s.journal.redo_stack.back().rev_after;
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.clock.rev, rev);
    ASSERT_FALSE(s.journal.undo_stack.empty());
    within_budget("redo ", k);
  }
  f.check(0);
}

}  // namespace
}  // namespace pelm::editor::session
