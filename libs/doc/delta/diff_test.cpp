/*
 * Pins the exact delta lists that diff gives for small hand-built pages, then checks its general
 * promise on random ones. The structural cases compare pages under an empty layout, so that only
 * order and parentage can differ. The random test applies each diff to a mirror of the old scene
 * and requires the same entries that a full scene of the new page would give. Snapshots of
 * repeated ids and the Slots counter are tested on their own.
 */
#include "doc/delta/diff.h"

#include <gtest/gtest.h>

#include "doc/delta/slots.h"
#include "doc/delta/testing/gen.h"
#include "doc/delta/testing/mirror.h"

namespace pelm::doc::delta {
namespace {

using testing::SceneMirror;

Element rect(uint64_t id, std::vector<Element> kids = {}) {
  Element e(Id{id}, ElementKind::Rect{});
  e.children = std::move(kids);
  return e;
}

Document page(std::vector<Element> roots) {
  Document d;
  d.roots = std::move(roots);
  return d;
}

// Without placements these unrotated elements all get the identity matrix, so a change of parent
// or order never adds a Transform to the expected lists.
const layout::Layout NO_LAYOUT;

std::vector<Delta> diff_pages(const Document& a, const Document& b) {
  return diff(a, NO_LAYOUT, b, NO_LAYOUT);
}

Delta reparent(uint64_t id, std::optional<uint64_t> parent, uint32_t index) {
  return Delta::Reparent{Id{id}, parent ? std::optional<Id>(Id{*parent}) : std::nullopt, index};
}

// Under parent 10: the old children 1, 2, 3 (4) reordered.
TEST(DeltaDiff, ReorderingsMoveAsFewAsPossible) {
  // Each index is read after the moved child has left its old position. In the reversal no run of
  // survivors is longer than one, so 1 stays and three moves follow: 1 2 3 4 becomes 4 1 2 3, then
  // 4 3 1 2, then 4 3 2 1.
  struct Case {
    const char* what;
    std::vector<uint64_t> before, after;
    std::vector<Delta> want;
  } cases[] = {
      {"same order", {1, 2, 3}, {1, 2, 3}, {}},
      {"C, A, B", {1, 2, 3}, {3, 1, 2}, {reparent(3, 10, 0)}},
      {"B, C, A", {1, 2, 3}, {2, 3, 1}, {reparent(1, 10, 2)}},
      {"reversal keeps A",
       {1, 2, 3, 4},
       {4, 3, 2, 1},
       {reparent(4, 10, 0), reparent(3, 10, 1), reparent(2, 10, 2)}},
  };
  for (const Case& c : cases) {
    auto kids = [](const std::vector<uint64_t>& ids) {
      std::vector<Element> out;
      for (uint64_t id : ids) out.push_back(rect(id));
      return out;
    };
    const Document a = page({rect(10, kids(c.before))});
    const Document b = page({rect(10, kids(c.after))});
    EXPECT_EQ(diff_pages(a, b), c.want) << c.what;
  }
}

TEST(DeltaDiff, DeletesComeFirstOnePerSubtree) {
  const Document a = page({rect(1, {rect(2, {rect(3)})}), rect(4)});
  // Elements 2 and 3 go with their root 1, and 4 slides from index 1 to 0 without a delta of its
  // own.
  EXPECT_EQ(diff_pages(a, page({rect(4)})), std::vector<Delta>{Delta::Delete{Id{1}}});
  // Moving an element out of a group deleted in the same step recreates it.
  auto moved_out = diff_pages(a, page({rect(4), rect(3)}));
  ASSERT_EQ(moved_out.size(), 2u);
  EXPECT_EQ(moved_out[0], Delta(Delta::Delete{Id{1}}));
  const auto* up = moved_out[1].get_if<Delta::Upsert>();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->id, Id{3});
  EXPECT_EQ(up->parent, std::nullopt);
  // The index counts what the receiver holds after the Delete: only 4 is left, so 3 goes in at 1.
  EXPECT_EQ(up->index, 1u);
}

TEST(DeltaDiff, AppearanceAndGeometryChanges) {
  layout::Layout before;
  auto place = [](layout::Layout& l, uint64_t id, double x, double w) {
    layout::Placement p;
    p.world = p.local = layout::Rect{x, 0, w, 50};
    l.placed[Id{id}] = p;
  };
  place(before, 1, 0, 100);
  place(before, 2, 0, 10);
  // Element 5 has no placement; it occupies index 0 so that the Upsert of 1 must carry a nonzero
  // index.
  const Document a = page({rect(5), rect(1, {rect(2)})});

  {  // A fill change replaces the element at its current index.
    Document b = a;
    b.roots[1].fills.push_back(FillLayer{.paint = Paint::Glass{}});
    auto d = diff(a, before, b, before);
    ASSERT_EQ(d.size(), 1u);
    const auto* up = d[0].get_if<Delta::Upsert>();
    ASSERT_TRUE(up);
    EXPECT_EQ(up->index, 1u);
    EXPECT_EQ(up->payload->fills.size(), 1u);
  }
  // Child 2 keeps its own box throughout, so it changes only through its parent's world matrix. A
  // move by 10 shifts that matrix and both elements need a Transform. For an unrotated box the
  // width cancels out of the matrix (50.5 - 50.5 = 0), so widening touches 1 alone. With x = -0.0
  // the sum x + w / 2 is still 50, so only the bits of the box differ.
  struct Case {
    const char* what;
    double x, w;
    std::vector<const char*> want;  // delta kinds in order
  } cases[] = {
      {"moved by 10: the element and its child", 10, 100, {"Transform", "Transform"}},
      {"wider by 1", 0, 101, {"Upsert"}},
      {"0 to -0: the box moves, the matrices do not", -0.0, 100, {"Transform"}},
  };
  for (const Case& c : cases) {
    layout::Layout after = before.placements();
    place(after, 1, c.x, c.w);
    auto d = diff(a, before, a, after);
    std::vector<const char*> kinds;
    for (const Delta& x : d)
      kinds.push_back(
          std::visit([](const auto& v) { return std::decay_t<decltype(v)>::NAME.data(); }, x.v));
    // The loop below indexes the expected list by position, so unequal lengths have to end the
    // test here.
    ASSERT_EQ(kinds.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_STREQ(kinds[i], c.want[i]) << c.what;
  }
}

TEST(DeltaDiff, SnapshotsKeepTheFirstOfRepeatedIds) {
  const Document a = page({rect(1, {rect(2)}), rect(3), rect(1, {rect(9)})});
  auto entries = snapshot(a, NO_LAYOUT);
  // The second element 1 is dropped together with its child 9, which leaves 1, 2 and 3 in
  // pre-order.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].id, Id{3});
  EXPECT_EQ(entries[2].index, 1u);
  EXPECT_EQ(entries[1].parent, Id{1});
  EXPECT_EQ(full_scene(page({}), NO_LAYOUT), std::vector<Delta>{Delta::Clear{}});
  const auto scene = full_scene(a, NO_LAYOUT);
  ASSERT_EQ(scene.size(), 4u);
  EXPECT_EQ(scene[1], upsert(entries[0], 0));
}

TEST(DeltaDiff, SlotsCountTheReceiversChildren) {
  // Keys rank by their first number, then their second. A planned key counts only once it has been
  // added: {0, 2} follows {0, 0} alone, so its rank is 1, while {-1, 1} precedes all the others.
  Slots s({{0, 0}, {1, 0}, {2, 0}, {-1, 1}, {0, 2}});
  s.add({0, 0}, 1);
  s.add({1, 0}, 1);
  s.add({2, 0}, 1);
  EXPECT_EQ(s.rank_before({-1, 1}), 0u);
  EXPECT_EQ(s.rank_before({0, 2}), 1u);
  EXPECT_EQ(s.rank_before({2, 0}), 2u);
  s.add({0, 0}, -1);
  EXPECT_EQ(s.rank_before({2, 0}), 1u);
  EXPECT_DEATH(s.add({5, 5}, 1), "delta diff: unplanned key");
}

// Mirroring the full scene of the old state and then the diff gives the full scene of the new
// state, for random pages and edits.
TEST(DeltaDiff, DiffIsWhatAReceiverNeeds) {
  // The fixed seed repeats the same pages on each run, so a reported round number can be
  // reproduced.
  testing::Rng rng{2024};
  std::array<int, 8> seen{};  // deltas of each kind
  for (int round = 0; round < 400; ++round) {
    const testing::Page before = testing::random_page(rng, 2 + rng.below(25), rng.chance(20));
    const testing::Page after = testing::edit_page(rng, before, 1 + rng.below(6));
    SceneMirror m = SceneMirror::of(full_scene(before.doc, before.layout));
    const auto step = diff(before.doc, before.layout, after.doc, after.layout);
    for (const Delta& d : step) ++seen[d.index()];
    auto applied = m.apply(step);
    ASSERT_TRUE(applied) << "round " << round << ": " << applied.error();
    const auto want = SceneMirror::of(full_scene(after.doc, after.layout)).entries();
    ASSERT_EQ(m.entries(), want) << "round " << round;
    // Comparing a state with itself must yield nothing, which catches needless deltas that the
    // mirror would accept.
    EXPECT_TRUE(diff(after.doc, after.layout, after.doc, after.layout).empty());
  }
  // Every kind of change the diff makes was exercised: Upsert, Delete, Reparent, Transform.
  for (size_t kind = 0; kind < 4; ++kind) EXPECT_GT(seen[kind], 20) << "delta kind " << kind;
}

}  // namespace
}  // namespace pelm::doc::delta
