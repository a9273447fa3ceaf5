/*
 * Runs batches on real sessions and compares the printed page, the stack sizes and the journal's
 * byte total before and after. Random rows exercise savepoints, rollback, cancel and end together;
 * the smaller tests pin down the empty batch, the refusals, trimming, grouping, sealing and open
 * gestures. Comparing `bytes` with `sum_of_sizes()` catches a path that moves entries between
 * stacks without adjusting the total.
 */
#include "editor/session/batch.h"

#include <gtest/gtest.h>

#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

std::string message(const EditorError& e) {
  return e.message();
}

// Random rows (some failing and rolled back to their savepoint), then the batch ends as one entry
// whose undo prints the page as before the batch; a cancelled batch puts page and redo back.
TEST(Batch, RandomRowsEndAsOneEntryOrCancelWhole) {
  Rng r{21};
  for (int round = 0; round < 30; ++round) {
    Fixture f(page_of(r));
    Session& s = f.s;
    // Rounds whose page has duplicate ids or no nodes are skipped.
    if (!s.index.duplicates.empty() || s.index.nodes.empty()) continue;
    uint64_t fresh = 0;
    Instant now{};
    for (int k = 0; k < 3; ++k) (void)s.execute_at(random_command(r, s, fresh), now += 2s);
    if (!s.journal.undo_stack.empty()) {
      ASSERT_TRUE(s.undo());  // a redo entry to set aside
    }
    const std::string before = doc::bl::print(s.document);
    const uint64_t redo_before = s.journal.redo_stack.size();
    const uint64_t undo_before = s.journal.undo_stack.size();
    const uint64_t bytes_before = s.journal.bytes;
    ASSERT_TRUE(s.begin_batch());
    EXPECT_EQ(s.journal.mark, s.batch->since);
    for (int row = 0; row < 6; ++row) {
      const uint64_t sp = s.batch_savepoint().value();
      const std::string at_sp = doc::bl::print(s.document);
      bool failed = false;
      for (int c = 0; c < 3; ++c) {
        now += 100ms;
        // One failed command condemns the whole row, so the commands that succeeded beside it must
        // be undone too.
        if (!s.execute_at(random_command(r, s, fresh), now)) failed = true;
      }
      // Some rows without a failure are rolled back as well, so rollback is also tested on
      // complete rows.
      if (failed || r.chance(25)) {
        ASSERT_TRUE(s.rollback_batch(sp));
        EXPECT_EQ(doc::bl::print(s.document), at_sp);
        // The entry count is back at the savepoint, so the same number could be used for another
        // rollback.
        EXPECT_EQ(s.batch_savepoint().value(), sp);
        // Undoing normally leaves a redo entry; a rollback must drop it, or a rejected row could
        // be redone.
        EXPECT_TRUE(s.journal.redo_stack.empty());
      }
      ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
      f.check(row);
    }
    if (r.chance(50)) {
      ASSERT_TRUE(s.cancel_batch());
      EXPECT_EQ(doc::bl::print(s.document), before) << round;
      EXPECT_EQ(s.journal.redo_stack.size(), redo_before);
      EXPECT_EQ(s.journal.undo_stack.size(), undo_before);
      // The set-aside redo entries left the byte total when the batch began, so cancelling must
      // add exactly the same amount back.
      EXPECT_EQ(s.journal.bytes, bytes_before);
      EXPECT_FALSE(s.journal.mark);
      f.check(-1);
      continue;
    }
    const std::string after = doc::bl::print(s.document);
    auto ended = s.end_batch("Agent edit");
    ASSERT_TRUE(ended);
    ASSERT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
    EXPECT_FALSE(s.journal.mark);
    // False means that no entry survived the rollbacks, so the old redo entries must have
    // returned.
    if (!*ended) {
      EXPECT_EQ(s.journal.redo_stack.size(), redo_before);
      continue;
    }
    EXPECT_EQ(s.journal.undo_stack.size(), undo_before + 1);
    EXPECT_EQ(s.journal.undo_stack.back().label, "Agent edit");
    // The batch recorded edits, so the redo entries from before it are gone for good.
    EXPECT_TRUE(s.journal.redo_stack.empty());
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(doc::bl::print(s.document), before) << round;
    f.check(-2);
    // Redo must replay the merged steps in order to reach the page as the batch left it.
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(doc::bl::print(s.document), after) << round;
    f.check(-3);
  }
}

TEST(Batch, EmptyBatchKeepsTheRedoStack) {
  Rng r{5};
  Fixture f(page_of(r));
  Session& s = f.s;
  const Id id = s.index.nodes.at(0).id;
  ASSERT_TRUE(s.execute_at(set_rotation(id, 5), Instant{}));
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.begin_batch());
  EXPECT_TRUE(s.journal.redo_stack.empty());
  // This comparison needs a successful result holding false; an error would not equal it.
  EXPECT_EQ(s.end_batch("Agent edit"), false);
  EXPECT_EQ(s.journal.redo_stack.size(), 1u);
  EXPECT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
}

TEST(Batch, Refusals) {
  Rng r{6};
  Fixture f(page_of(r));
  Session& s = f.s;
  EXPECT_EQ(message(s.batch_savepoint().error()),
            "a savepoint outside a batch is not available here");
  EXPECT_EQ(message(s.rollback_batch(0).error()),
            "rolling back a batch that is not open is not available here");
  EXPECT_EQ(message(s.cancel_batch().error()),
            "cancelling a batch that is not open is not available here");
  EXPECT_EQ(message(s.end_batch("x").error()),
            "ending a batch that is not open is not available here");
  // The open transaction is reported even though no batch is open.
  ASSERT_TRUE(s.begin("Move"));
  EXPECT_EQ(message(s.begin_batch().error()), "a transaction is open");
  EXPECT_EQ(message(s.group_since(0, "x").error()), "a transaction is open");
  ASSERT_TRUE(s.cancel());
  ASSERT_TRUE(s.begin_batch());
  const uint64_t since = s.batch->since;
  EXPECT_EQ(message(s.begin_batch().error()), "a batch inside a batch is not available here");
  // The refused call must not replace the stamp, or entries already in the outer batch would stop
  // counting as its own.
  EXPECT_EQ(s.batch->since, since);
  EXPECT_EQ(message(s.group_since(0, "x").error()),
            "grouping while a batch is open is not available here");
}

// More than 10,000 commands in one batch are all kept (the mark holds trimming off) and then
// become one entry.
TEST(Batch, MoreThanTheEntryLimitStayUntilTheEnd) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  // This rotation of 1 is the state that undoing the whole batch must return to.
  ASSERT_TRUE(s.execute_at(set_rotation(Id{1}, 1), Instant{}));
  ASSERT_TRUE(s.begin_batch());
  // The values run from 0 to 6 and repeat, so each command changes the rotation, the first one
  // from 1 to 0.
  for (int k = 0; k < 10'050; ++k)
    ASSERT_TRUE(s.execute_at(set_rotation(Id{1}, double(k % 7)), Instant{}));
  // Only the entry from before the batch could be trimmed.
  EXPECT_EQ(s.journal.undo_stack.size(), 10'050u);
  ASSERT_EQ(s.end_batch("Agent edit"), true);
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  // Merging keeps one step per command and does not collapse the repeated changes to one node.
  EXPECT_EQ(s.journal.undo_stack.back().steps.size(), 10'050u);
  EXPECT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(find(s, Id{1})->rare->rotation, 1);
}

// Two batches after a mark group into one entry, their steps in order; entries without
// after-states in the middle of the run are refused.
TEST(Batch, GroupSinceMergesBatchesInOrder) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  page.roots.push_back(Element(Id{2}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  const std::string start = doc::bl::print(s.document);
  // Nothing was recorded after this mark, so there is nothing to group and the result is false,
  // not an error.
  EXPECT_EQ(s.group_since(s.history_mark(), "Turn"), false);
  const uint64_t mark = s.history_mark();
  // Each batch touches a different node, so the order of the merged steps can be told from their
  // ids.
  for (Id id : {Id{1}, Id{2}}) {
    ASSERT_TRUE(s.begin_batch());
    ASSERT_TRUE(s.execute_at(set_rotation(id, 30), Instant{}));
    ASSERT_EQ(s.end_batch("Agent edit"), true);
  }
  ASSERT_EQ(s.group_since(mark, "Agent turn"), true);
  ASSERT_EQ(s.journal.undo_stack.size(), 1u);
  const Entry& e = s.journal.undo_stack.back();
  EXPECT_EQ(e.label, "Agent turn");
  ASSERT_EQ(e.steps.size(), 2u);
  EXPECT_TRUE(std::get<Step::States>(e.steps[0].v).before.contains(Id{1}));
  EXPECT_TRUE(std::get<Step::States>(e.steps[1].v).before.contains(Id{2}));
  EXPECT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(doc::bl::print(s.document), start);
  ASSERT_TRUE(s.redo());

  const uint64_t outside = s.history_mark();
  ASSERT_TRUE(s.execute_at(set_rotation(Id{1}, 60), Instant{}));
  // The second edit is needed for the refusal: `group_since` does not check the newest entry, so
  // the rotation of node 1 is the one it rejects.
  ASSERT_TRUE(s.execute_at(set_rotation(Id{2}, 60), Instant{}));
  const uint64_t entries = s.journal.undo_stack.size(), bytes = s.journal.bytes;
  EXPECT_EQ(message(s.group_since(outside, "x").error()),
            "grouping steps recorded outside a batch is not available here");
  // Unchanged counts show that the refusal came before any entry was popped.
  EXPECT_EQ(s.journal.undo_stack.size(), entries);
  EXPECT_EQ(s.journal.bytes, bytes);
}

TEST(Batch, SavepointsSealSoNudgesStartANewEntry) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  s.selection.set(Id{1});
  ASSERT_TRUE(s.begin_batch());
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{}));
  EXPECT_EQ(s.batch_savepoint(), 1u);
  // Only 100 ms after the first nudge, so the seal made by the savepoint is what keeps this one in
  // a separate entry.
  ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{} + 100ms));
  EXPECT_EQ(s.batch_savepoint(), 2u);
  // Two entries are recorded and 5 is not below 2, so the call succeeds without undoing anything.
  ASSERT_TRUE(s.rollback_batch(5));  // beyond what was recorded: nothing
  EXPECT_EQ(s.batch_savepoint(), 2u);
}

// Rolling back or cancelling replays journal entries: an open gesture is cancelled first, so its
// base states cannot go stale. Parking cancels an open batch, so its redo entries come back and
// the journal's mark does not stay set.
TEST(Batch, GesturesAndParkingGiveWayToRollbacks) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  Fixture f(std::move(page));
  Session& s = f.s;
  const std::string start = doc::bl::print(s.document);
  ASSERT_TRUE(s.execute_at(set_rotation(Id{1}, 9), Instant{}));
  // Leaves the rotation to 9 as a redo entry for `begin_batch` to set aside.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.begin_batch());
  ASSERT_TRUE(s.execute_at(set_rotation(Id{1}, 30), Instant{}));
  ASSERT_TRUE(s.begin("Move"));
  ASSERT_TRUE(s.preview(move({Id{1}}, 10, 0)));
  // Savepoint 0 keeps no entries: the previewed move is cancelled first, then the rotation to 30
  // is undone.
  ASSERT_TRUE(s.rollback_batch(0));
  EXPECT_FALSE(s.txn);
  EXPECT_EQ(doc::bl::print(s.document), start);
  f.check(0);
  // The batch is still open after the rollback, so this edit belongs to it and parking has to undo
  // it.
  ASSERT_TRUE(s.execute_at(set_rotation(Id{1}, 40), Instant{}));
  // `s` is moved from here, so the checks below read only the parked result.
  Parked p = park(std::move(s));
  EXPECT_EQ(p.text, start);
  EXPECT_FALSE(p.journal.mark);
  // The one entry is the rotation to 9 from before the batch; the rotation to 40 is not kept for
  // redo.
  EXPECT_EQ(p.journal.redo_stack.size(), 1u);
  EXPECT_EQ(p.journal.bytes, p.journal.sum_of_sizes());
}

}  // namespace
}  // namespace pelm::editor::session
