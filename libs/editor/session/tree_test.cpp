/*
 * Checks subtree insertion, removal and restoration, and the summaries drawn from step lists,
 * using small hand-made pages and seeded random ones. Hand-made cases pin exact positions and
 * skipped or unplaced items. Random cases compare against a simpler route to the same answer:
 * inserting one item at a time, the page as it was before the take, or a flat list of element
 * sightings scanned directly. The last test repeats the work on a very deep tree with a small
 * stack.
 */
#include "editor/session/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/stack_thread.h"
#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/session/test_support.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Rng;

Element rect(uint64_t id) {
  return Element(Id{id}, ElementKind::Rect{});
}

std::vector<uint64_t> ids_of(const std::vector<Element>& list) {
  std::vector<uint64_t> out;
  for (const Element& e : list) out.push_back(e.id.value);
  return out;
}

Placed placed_at(uint64_t id, uint64_t index, std::optional<Id> parent = std::nullopt) {
  return Placed{parent, rect(id), index};
}

TEST(TreeSurgery, InsertAllCases) {
  auto list_of = [](std::initializer_list<uint64_t> ids) {
    std::vector<Element> out;
    for (uint64_t i : ids) out.push_back(rect(i));
    return out;
  };
  // Index 7 into three appends as the fourth child.
  auto l = list_of({1, 2, 3});
  Placed seven = placed_at(9, 7);
  insert_all(l, std::span<const Placed>(&seven, 1));
  EXPECT_EQ(ids_of(l), (std::vector<uint64_t>{1, 2, 3, 9}));
  // Indices 3 then 1 (not ascending): each in turn at min(index, length).
  l = list_of({1, 2, 3});
  // Traced: 8 goes in at min(3, 3) to give 1, 2, 3, 8, then 9 at 1 pushes the rest right. Sorting
  // the items first would give another list, so the order given has to be kept.
  std::vector<Placed> items{placed_at(8, 3), placed_at(9, 1)};
  insert_all(l, items);
  EXPECT_EQ(ids_of(l), (std::vector<uint64_t>{1, 9, 2, 3, 8}));
  // Ascending batches agree with one-by-one insertion.
  Rng r{4};
  for (int round = 0; round < 500; ++round) {
    const uint32_t len = r.below(8), n = 2 + r.below(5);
    std::vector<Placed> batch;
    uint64_t at = r.below(3);
    // Indices are strictly ascending but may run past the end of the list, so batches that fit and
    // batches that do not both occur. For example, indices 1, 2, 5 into a list of two give 1, 100,
    // 101, 2, 102, the last one clamped to length 4.
    for (uint32_t k = 0; k < n; ++k, at += 1 + r.below(3)) batch.push_back(placed_at(100 + k, at));
    std::vector<Element> merged, single;
    for (uint32_t i = 0; i < len; ++i) merged.push_back(rect(i + 1)), single.push_back(rect(i + 1));
    insert_all(merged, batch);
    for (const Placed& p : batch) insert_all(single, std::span<const Placed>(&p, 1));
    ASSERT_EQ(ids_of(merged), ids_of(single)) << round;
  }
}

TEST(TreeSurgery, TakeThenPutRestoresThePage) {
  // Taking children 1 and 3 of five, then putting them back.
  doc::Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  for (uint64_t i = 10; i < 15; ++i) frame.children.push_back(rect(i));
  page.roots.push_back(frame);
  const doc::Document original = page;
  SceneIndex index = SceneIndex::shape_of(page);
  // Passed in reverse on purpose: the result must come back in document order. The recorded
  // indices are those before anything was removed, so 13 keeps index 3 rather than 2, and
  // ascending re-insertion lands each one exactly.
  std::vector<uint64_t> nodes{*index.get(Id{13}), *index.get(Id{11})};
  auto out = take(page, index, nodes);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].index, 1u);
  EXPECT_EQ(out[1].index, 3u);
  EXPECT_EQ(out[0].parent, Id{1});
  EXPECT_EQ(ids_of(page.roots[0].children), (std::vector<uint64_t>{10, 12, 14}));
  EXPECT_TRUE(put(page, out).empty());
  EXPECT_EQ(page, original);
  ASSERT_EQ(out.size(), 2u);  // the items are kept for the next replay

  // A frame and one of its children in one call: the frame once, with the child inside.
  index = SceneIndex::shape_of(page);
  // Node 0 is the frame, listed twice and after its own child, so this covers duplicates and
  // nesting as well as order.
  nodes = {*index.get(Id{12}), 0, 0};
  out = take(page, index, nodes);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].element.children.size(), 5u);
  EXPECT_FALSE(out[0].parent);
  EXPECT_TRUE(page.roots.empty());
}

TEST(TreeSurgery, PutReportsGroupsWithoutAParent) {
  doc::Document page;
  page.roots.push_back(rect(1));
  // The two items for the absent parent 99 surround one for the top level. The result must name
  // their positions in this list, 0 and 2, and the item between them must still be placed.
  std::vector<Placed> items{placed_at(5, 0, Id{99}), placed_at(6, 0), placed_at(7, 0, Id{99})};
  EXPECT_EQ(put(page, items), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(ids_of(page.roots), (std::vector<uint64_t>{6, 1}));
}

doc::Document round_trip_page(Rng& r) {
  // Printed and read back, so that every row keeps its text as read.
  auto page = doc::delta::testing::random_page(r, 40);
  auto read = doc::bl::parse(doc::bl::print(page.doc));
  EXPECT_TRUE(read.has_value());
  // A failed parse is recorded as a test failure, and the generated page is still returned so the
  // caller has something to work on.
  return read ? std::move(*read) : std::move(page.doc);
}

TEST(TreeSurgery, RandomTakesAndPutsAreExact) {
  Rng r{11};
  int nested = 0;
  for (int round = 0; round < 300; ++round) {
    doc::Document page = round_trip_page(r);
    const doc::Document original = page;
    const std::string text = doc::bl::print(page);
    const SceneIndex index = SceneIndex::shape_of(page);
    // An empty page has no node to draw, and the picks below need a non-zero bound.
    if (index.nodes.empty()) continue;
    std::vector<uint64_t> nodes;
    const uint32_t pick = 1 + r.below(8);
    const uint32_t n = static_cast<uint32_t>(index.nodes.size());
    switch (round % 3) {
      case 0:  // scattered
        // The same node may be drawn more than once, and one draw may lie inside another.
        for (uint32_t k = 0; k < pick; ++k) nodes.push_back(r.below(n));
        break;
      case 1: {  // siblings of one parent
        const Node& p = index.nodes[r.below(n)];
        for (uint64_t c : p.children)
          if (r.chance(50)) nodes.push_back(c);
        break;
      }
      default:  // top level and nested together
        for (uint64_t root : index.roots)
          if (r.chance(40)) nodes.push_back(root);
        for (uint32_t k = 0; k < pick; ++k) nodes.push_back(r.below(n));
    }
    auto out = take(page, index, nodes);
    // Counting from the second item means only calls that took several subtrees add to the total.
    // The check after the loop then fails if the random picks stop producing such cases.
    for (size_t k = 1; k < out.size(); ++k) nested += out[k].parent.has_value();
    EXPECT_TRUE(put(page, out).empty());
    ASSERT_EQ(page, original) << round;
    // The printed text is compared as well as the model, so row text kept from reading must
    // survive the round trip too.
    ASSERT_EQ(doc::bl::print(page), text) << round;
  }
  EXPECT_GT(nested, 50);
}

// States, puts and takes over a small pool of elements, checked against direct recomputation.
TEST(TreeSurgery, StepSummariesAgreeWithBruteForce) {
  Rng r{8};
  for (int round = 0; round < 400; ++round) {
    std::vector<Step> steps;
    for (uint32_t k = 0, n = 1 + r.below(5); k < n; ++k) {
      auto el = [&] {
        // Only six ids exist, so the same element keeps turning up across steps, and a child may
        // even share its parent's id.
        Element e = rect(1 + r.below(6));
        if (r.chance(50)) e.name = r.chance(50) ? "a" : "b";
        if (r.chance(30)) e.children.push_back(rect(1 + r.below(6)));
        return e;
      };
      switch (r.below(4)) {
        case 0: {
          Step::States s;
          for (int i = 0; i < 2; ++i) enter(s.before, el());
          steps.push_back({std::move(s)});
          break;
        }
        case 1:
          steps.push_back({Step::Put{{Placed{std::nullopt, el(), 0}}}});
          break;
        case 2:
          steps.push_back({Step::Take{{Placed{Id{7}, el(), 1}}}});
          break;
        default:
          steps.push_back({Step::Header{}});
          break;
      }
    }
    // Every element each step touches, in order, with the side it was met on.
    struct Seen {
      // Points into the steps, which therefore must not change while the list is in use.
      const Element* el;
      int side;  // 0 state, 1 put, 2 take
    };
    std::vector<Seen> seen;
    bool any_put = false, any_take = false;
    for (const Step& s : steps) {
      // Map order within one step does not matter, since an id occurs once per map and the checks
      // look at one id at a time.
      if (auto* st = std::get_if<Step::States>(&s.v))
        for (auto& [id, e] : st->before) seen.push_back({e.get(), 0});
      for (int side : {1, 2}) {
        const std::vector<Placed>* items = nullptr;
        if (side == 1)
          if (auto* p = std::get_if<Step::Put>(&s.v)) items = &p->items, any_put = true;
        if (side == 2)
          if (auto* t = std::get_if<Step::Take>(&s.v)) items = &t->items, any_take = true;
        if (items)
          for (const Placed& pl : *items)
            pl.element.walk([&](const Element& e) { seen.push_back({&e, side}); });
      }
    }
    // first_states
    const StateMap firsts = first_states(steps);
    std::set<uint64_t> ids;
    for (const Seen& s : seen) ids.insert(s.el->id.value);
    ASSERT_EQ(firsts.size(), ids.size());
    for (uint64_t id : ids) {
      // Sightings are in step order, so the first match is the earliest state.
      auto it = std::find_if(seen.begin(), seen.end(),
                             [&](const Seen& s) { return s.el->id.value == id; });
      ASSERT_TRUE(same_content(*firsts.at(Id{id}), *it->el));
      EXPECT_TRUE(firsts.at(Id{id})->children.empty());
    }
    // rewritten
    std::vector<Id> want;
    // Both kinds must be present, but either may come first. The set iterates ascending, which
    // gives the order the result must have.
    if (any_put && any_take)
      for (uint64_t id : ids) {
        auto on = [&](int side) {
          return std::any_of(seen.begin(), seen.end(),
                             [&](const Seen& s) { return s.el->id.value == id && s.side == side; });
        };
        if (on(1) && on(2)) want.push_back(Id{id});
      }
    ASSERT_EQ(rewritten(steps), want);
    // rewritten_states, with a presence test and a touched map
    StateMap touched;
    if (r.chance(50)) enter(touched, rect(1 + r.below(6)));
    // Ids 3 and 6 count as absent from the page, the other four as present.
    auto present = [](Id id) { return id.value % 3 != 0; };
    const StateMap got = rewritten_states(steps, present, touched);
    std::map<uint64_t, const Element*> expect;
    if (any_put && any_take)
      for (uint64_t id : ids) {
        const Element* first = nullptr;
        const Element* last_put = nullptr;
        bool state = false, removed = false;
        for (const Seen& s : seen) {
          if (s.el->id.value != id) continue;
          if (!first) first = s.el;
          state = state || s.side == 0;
          if (s.side == 1) last_put = s.el;
          removed = removed || s.side == 2;
        }
        if (!last_put) continue;
        // A state step counts as a change by itself; otherwise the first sighting must differ from
        // the last put. Taking id 2 with content A and putting it with content B expects A. If the
        // touched map holds id 2 with content other than B, it is left out.
        const bool changed = state || !same_content(*first, *last_put);
        auto t = touched.find(Id{id});
        const bool qualifies =
            t != touched.end() ? changed && same_content(*t->second, *last_put) : changed;
        if (qualifies && removed && present(Id{id})) expect[id] = first;
      }
    ASSERT_EQ(got.size(), expect.size()) << round;
    for (auto& [id, e] : expect) EXPECT_TRUE(same_content(*got.at(Id{id}), *e));
  }
}

TEST(TreeSurgery, ShapeRootIdsAndTakeIds) {
  doc::Document page;
  for (uint64_t i = 1; i <= 4; ++i) page.roots.push_back(rect(i));
  page.roots[1].children.push_back(rect(9));
  // Id 77 is not on the page and is skipped. Id 9 comes before 3 because its parent, 2, precedes 3
  // in the document.
  auto out = take_ids(page, IdSet{Id{9}, Id{3}, Id{77}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].element.id, Id{9});
  EXPECT_EQ(out[1].index, 2u);
  EXPECT_TRUE(take_ids(page, {}).empty());
  EXPECT_EQ(root_ids(out), (IdSet{Id{9}, Id{3}}));
  std::vector<Step> steps;
  steps.push_back({Step::Take{out}});
  steps.push_back({Step::Header{}});
  steps.push_back({Step::Put{{out[1]}}});
  const std::vector<ShapeEntry> want{
      {Id{2}, Id{9}, false, 0}, {std::nullopt, Id{3}, false, 2}, {std::nullopt, Id{3}, true, 2}};
  EXPECT_EQ(shape(steps), want);
  // Only takes: nothing was rewritten.
  EXPECT_TRUE(rewritten(std::span(steps).first(1)).empty());
  // Id 9 was taken but never put back, so only 3 counts.
  EXPECT_EQ(rewritten(steps), (std::vector<Id>{Id{3}}));
  StylesChange styles{{{"base", std::nullopt, "x"}}};
  EXPECT_EQ(styles.texts(true)[0].second, "x");
  EXPECT_FALSE(styles.texts(false)[0].second);
}

TEST(TreeSurgery, DeepTreesNeedNoRecursion) {
  doc::Document page = testing::deep_page(10'000);
  const doc::Document original = page;
  // The stack is 256 KiB, about 26 bytes for each of the 10,000 levels, so a call per level would
  // overflow it.
  bool ok = base::run_with_stack(256 << 10, [&] {
    const SceneIndex index = SceneIndex::shape_of(page);
    // Node 9,999 lies inside node 5,000, so one subtree comes out, holding nodes 5,000 to 9,999:
    // the 5,000 elements counted below.
    std::vector<uint64_t> nodes{9'999, 5'000};
    auto out = take(page, index, nodes);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(put(page, out).empty());
    EXPECT_TRUE(page == original);
    std::vector<Step> steps;
    steps.push_back({Step::Take{out}});
    steps.push_back({Step::Put{out}});
    EXPECT_EQ(first_states(steps).size(), 5'000u);
    EXPECT_EQ(rewritten(steps).size(), 5'000u);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace pelm::editor::session
