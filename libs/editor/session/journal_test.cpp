/*
 * Checks when journal entries merge, which ones are trimmed and whether the byte total stays true.
 * Two helpers build the entries: one gives a merge key and a single States step, the other gives
 * neither, so its entries are pushed on their own. Times are offsets from a fixed instant, which
 * tests the merge window without waiting. The last test runs a random mix of operations and checks
 * the total after each one.
 */
#include "editor/session/journal.h"

#include <gtest/gtest.h>

#include "editor/session/test_support.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using namespace std::chrono_literals;

const Instant T0{};

// One "Nudge" entry of the given ids at `t`, holding a before-state of each id.
Entry nudge(std::vector<uint64_t> ids, Instant t, double x = 0) {
  // The rotation x marks which nudge a stored state came from. The key takes the ids in the order
  // given, so callers pass them ascending; the after-states stay empty.
  Entry e;
  e.label = "Nudge";
  Step::States s;
  Coalesce::Nudge key;
  for (uint64_t i : ids) {
    Element el(Id{i}, ElementKind::Rect{});
    el.rare.mut().rotation = x;
    s.before.emplace(Id{i}, boxed(el));
    key.ids.push_back(Id{i});
  }
  e.steps.push_back(Step{std::move(s)});
  e.coalesce = Coalesce{key};
  e.time = t;
  return e;
}

// The estimate counts the label byte by byte, so name_bytes lets a test choose how heavy an entry
// is.
Entry plain(std::string label, size_t name_bytes = 0) {
  Entry e;
  e.label = std::move(label) + std::string(name_bytes, 'x');
  return e;
}

TEST(Journal, NudgeMergeTiming) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds gap;
    bool merges;
  };
  // The cases sit on both edges of the window: gaps of 0 and exactly 1 s merge, while one
  // nanosecond outside either edge starts a second entry.
  const Case cases[] = {{"0.4 s", 400ms, true},
                        {"exactly 1 s", 1s, true},
                        {"1 s and 1 ns", 1s + 1ns, false},
                        {"same instant", 0ns, true},
                        {"earlier", -1ns, false}};
  for (const Case& c : cases) {
    Journal j;
    EXPECT_FALSE(j.record(nudge({1, 2}, T0)));
    EXPECT_EQ(j.record(nudge({1, 2}, T0 + c.gap)), c.merges) << c.what;
    EXPECT_EQ(j.undo_stack.size(), c.merges ? 1u : 2u) << c.what;
    EXPECT_EQ(j.bytes, j.sum_of_sizes()) << c.what;
  }
}

TEST(Journal, MergingKeepsTheOldestStateAndFollowsTheLastNudge) {
  Journal j;
  j.record(nudge({1}, T0, 10));
  j.record(nudge({1}, T0 + 400ms, 20));
  j.record(nudge({1}, T0 + 800ms, 30));
  ASSERT_EQ(j.undo_stack.size(), 1u);
  const Entry& top = j.undo_stack.back();
  // Three nudges stored 10, 20 and 30; the first before-state must survive both merges.
  EXPECT_EQ(std::get<Step::States>(top.steps[0].v).before.at(Id{1})->rare->rotation, 10);
  EXPECT_EQ(top.time, T0 + 800ms);
  // The window runs from the last merged nudge: 1.2 s after the third starts a new entry.
  EXPECT_FALSE(j.record(nudge({1}, T0 + 2000ms)));
  // Another selection starts a new entry at once.
  EXPECT_FALSE(j.record(nudge({2}, T0 + 2001ms)));
  EXPECT_EQ(j.undo_stack.size(), 3u);
  // Stamps come from a counter shared by the whole process, so their order is checked rather than
  // exact values.
  EXPECT_GT(j.undo_stack[0].stamp, 0u);
  EXPECT_LT(j.undo_stack[1].stamp, j.undo_stack[2].stamp);
  EXPECT_EQ(j.bytes, j.sum_of_sizes());
}

TEST(Journal, NoMergeOverARedoSideOrASeal) {
  // A nudge after an undo does not merge into the entry below the undone one.
  Journal j;
  j.record(nudge({1}, T0));
  j.record(plain("Set opacity"));
  // Moving the entry by hand leaves the first nudge on top again, with matching ids and a gap of
  // 100 ms. The redo entry is then the one thing that prevents a merge.
  j.push_redo(*j.pop_undo());
  EXPECT_FALSE(j.record(nudge({1}, T0 + 100ms)));
  EXPECT_EQ(j.undo_stack.size(), 2u);
  EXPECT_TRUE(j.redo_stack.empty());
  EXPECT_EQ(j.bytes, j.sum_of_sizes());
  Journal k;
  k.record(nudge({1}, T0));
  k.push_redo(nudge({9}, T0));
  EXPECT_FALSE(k.record(nudge({1}, T0 + 1ms)));
  EXPECT_TRUE(k.redo_stack.empty());
  EXPECT_EQ(k.bytes, k.sum_of_sizes());
  // Ids and timing would still allow a merge 1 ms later, so the refusal below comes from the seal.
  k.seal();
  EXPECT_FALSE(k.record(nudge({1}, T0 + 2ms)));
  EXPECT_EQ(k.undo_stack.size(), 3u);
}

TEST(Journal, TypingMergesPerElementAndEditingSession) {
  auto typing = [](uint64_t el, uint64_t session, Instant t) {
    // Borrows the nudge's single States step, which merging requires, and replaces its key.
    Entry e = nudge({el}, t);
    e.label = "Edit text";
    e.coalesce = Coalesce{Coalesce::TextEditing{Id{el}, session}};
    return e;
  };
  Journal j;
  j.record(typing(5, 1, T0));
  EXPECT_TRUE(j.record(typing(5, 1, T0 + 3600s)));  // no time limit
  EXPECT_FALSE(j.record(typing(5, 2, T0 + 3601s)));
  EXPECT_FALSE(j.record(typing(6, 2, T0 + 3602s)));
  // A nudge never merges into typing.
  EXPECT_FALSE(j.record(nudge({6}, T0 + 3602s)));
  // Five records leave four entries, as the second joined the first.
  EXPECT_EQ(j.undo_stack.size(), 4u);
}

TEST(Journal, CountLimitAndMark) {
  Journal j;
  j.max_entries = 10'000;
  for (int i = 0; i < 10'000; ++i) j.record(plain("e"));
  const uint64_t first = j.undo_stack.front().stamp;
  j.record(plain("e"));
  EXPECT_EQ(j.undo_stack.size(), 10'000u);
  EXPECT_GT(j.undo_stack.front().stamp, first);
  EXPECT_EQ(j.bytes, j.sum_of_sizes());
  // With a batch open since the start, entries recorded during it stay beyond the limit.
  Journal k;
  // Taken from the same counter as the entries' stamps, so whatever is recorded next has a newer
  // origin than the mark.
  k.mark = take_stamp();
  for (int i = 0; i < 10'005; ++i) k.record(plain("e"));
  EXPECT_EQ(k.undo_stack.size(), 10'005u);
  k.mark.reset();
  // This makes 10,006 entries with no mark, so one record trims the six oldest at once.
  k.record(plain("e"));
  EXPECT_EQ(k.undo_stack.size(), 10'000u);
  EXPECT_EQ(k.bytes, k.sum_of_sizes());
}

TEST(Journal, OversizedEntryStaysWhileNewest) {
  Journal j;
  j.max_bytes = 1'000;
  j.record(plain("small"));
  // Dropping the small entry still leaves the total over budget, but trimming stops when one entry
  // remains.
  j.record(plain("big", 5'000));
  ASSERT_EQ(j.undo_stack.size(), 1u);  // the small one went for the budget, the big one stays
  EXPECT_GT(j.bytes, j.max_bytes);
  j.record(plain("next"));
  ASSERT_EQ(j.undo_stack.size(), 1u);
  EXPECT_EQ(j.undo_stack[0].label, "next");
  EXPECT_EQ(j.bytes, j.sum_of_sizes());
}

TEST(Journal, EstimateCountsEachPart) {
  Entry e = plain("abc");
  const uint64_t base = Entry::estimate(e);
  e.selection_before = {Id{1}, Id{2}};
  e.selection_after = {Id{1}};
  // Three selected ids at 8 bytes each give 24.
  EXPECT_EQ(Entry::estimate(e), base + 24);
  Step::Header h;
  h.before.extra = {{"a", "b"}};
  h.after.extra = {{"a", "b"}, {"c", "d"}};
  e.steps.push_back(Step{std::move(h)});
  // One extra pair before and two after, at 64 bytes each, give 192.
  EXPECT_EQ(Entry::estimate(e), base + 24 + sizeof(Step) + 192);
  StylesChange sc;
  sc.files.emplace_back("ui", std::nullopt, std::string("12345"));
  e.steps.push_back(Step{Step::Styles{sc}});
  // The name "ui" adds 2, the missing before-text 0 and the after-text 5, which makes 7.
  EXPECT_EQ(Entry::estimate(e), base + 24 + 2 * sizeof(Step) + 192 + 7);
}

TEST(Journal, BytesMatchSizesThroughRandomOperations) {
  testing::Rng r(7);
  Journal j;
  // Limits this tight bring trimming by count and by bytes into the run.
  j.max_entries = 20;
  j.max_bytes = 20'000;
  Instant t = T0;
  for (int i = 0; i < 3'000; ++i) {
    // Steps of up to about 1.5 s put some nudges inside the merge window and others outside it.
    t += std::chrono::milliseconds(r.below(1500));
    switch (r.below(6)) {
      case 0:
        // Drawing from just two ids makes neighbouring nudges share a key often enough to merge.
        j.record(nudge({1 + r.below(2)}, t, double(i)));
        break;
      case 1: {  // with after-states, which a merge replaces
        Entry e = nudge({1 + r.below(2)}, t, double(i));
        auto& st = std::get<Step::States>(e.steps[0].v);
        for (const auto& [id, el] : st.before) {
          Element after(id, ElementKind::Rect{});
          // Names of varying length give the old and new after-states different costs, so a merge
          // that forgot to subtract the replaced one would show up in the total.
          after.name = std::string(r.below(40), 'n');
          st.after.emplace(id, boxed(after));
        }
        j.record(std::move(e));
        break;
      }
      case 2:
        j.record(plain("x", r.below(3000)));
        break;
      case 3:
        // Moves an entry as an undo would, without changing a document; the size must leave the
        // total on the pop and return on the push.
        if (auto e = j.pop_undo()) j.push_redo(std::move(*e));
        break;
      case 4:
        if (auto e = j.pop_redo()) j.push_undo(std::move(*e));
        break;
      case 5:
        j.seal();
        break;
    }
    ASSERT_EQ(j.bytes, j.sum_of_sizes()) << i;
    // Merges re-estimate only what they change; the size still equals a full estimate.
    if (!j.undo_stack.empty()) {
      // Catches a merge whose added and removed amounts drift from the real contents, which the
      // sum above would miss because adjust_top changes the total and the entry's size together.
      ASSERT_EQ(j.undo_stack.back().size, Entry::estimate(j.undo_stack.back())) << i;
    }
  }
}

}  // namespace
}  // namespace pelm::editor::session
