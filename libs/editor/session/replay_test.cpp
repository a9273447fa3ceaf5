/*
 * Checks replay with random histories and with small pages that no longer fit their steps. The
 * random case records changes while making them, replays them backwards to the starting page and
 * then forwards to the final one. The fixed cases cover a lost parent, missing elements, the
 * styles hook and the edit counter.
 */
#include "editor/session/replay.h"

#include <gtest/gtest.h>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/session/test_support.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Rng;

// A trip through text gives the page the form that parsing yields, so later comparisons start from
// there. If parsing fails, the failure is recorded and the page is returned as it was.
doc::Document read_back(const doc::Document& page) {
  auto read = doc::bl::parse(doc::bl::print(page));
  EXPECT_TRUE(read.has_value());
  return read ? std::move(*read) : page;
}

// Makes one random recorded change to `page` and appends its step.
void change(Rng& r, doc::Document& page, std::vector<Step>& steps, uint64_t& fresh) {
  // Built anew for each change, since the one before may have altered the tree's shape.
  const SceneIndex index = SceneIndex::shape_of(page);
  const uint32_t n = static_cast<uint32_t>(index.nodes.size());
  // An empty page has nothing to edit or take out, so it gets an insertion.
  switch (n == 0 ? 2 : r.below(4)) {
    case 0: {  // property edits
      Step::States s;
      for (uint32_t k = 0, m = 1 + r.below(3); k < m; ++k) {
        Element* el = index.element_mut(page, r.below(n));
        // An element drawn twice is edited once; a second pass would record the first edit as its
        // earlier state. A step can therefore hold fewer states than `m`.
        if (!el || s.before.contains(el->id)) continue;
        enter(s.before, *el);
        el->name = "edit " + std::to_string(fresh++);
        el->rare.mut().rotation = double(r.below(360));
        enter(s.after, *el);
      }
      steps.push_back(Step{std::move(s)});
      break;
    }
    case 1: {  // take out a few subtrees
      std::vector<uint64_t> nodes;
      // The draw may repeat a node or pick one inside another; sorting that out is left to `take`.
      for (uint32_t k = 0, m = 1 + r.below(3); k < m; ++k) nodes.push_back(r.below(n));
      steps.push_back(Step{Step::Take{take(page, index, nodes)}});
      break;
    }
    case 2: {  // insert a new element
      Placed p;
      std::vector<Element>* list = &page.roots;
      if (n > 0 && r.chance(70)) {
        const Node& parent = index.nodes[r.below(n)];
        p.parent = parent.id;
        // The list is needed only for its size; the insertion itself goes through `put`.
        list = &index.element_mut(page, *index.get(parent.id))->children;
      }
      // The upper bound includes the size itself, so appending is possible: a list of 3 allows 0
      // to 3.
      p.index = r.below(static_cast<uint32_t>(list->size()) + 1);
      p.element = Element(Id{1'000'000 + fresh++}, ElementKind::Rect{});
      // Applied before the move into the step below, which empties `p`.
      EXPECT_TRUE(put(page, std::span(&p, 1)).empty());
      steps.push_back(Step{Step::Put{{std::move(p)}}});
      break;
    }
    default: {  // canvas header
      // Both sides start as the present header, so the step differs only by the entry added next.
      Step::Header h{page.header, page.header};
      h.after.extra.emplace_back("k" + std::to_string(fresh++), "v");
      page.header = h.after;
      steps.push_back(Step{std::move(h)});
    }
  }
}

TEST(Replay, BackwardsRestoresThePageAndForwardsRedoesIt) {
  Rng r{5};
  int rounds = 0;
  for (int round = 0; round < 200; ++round) {
    doc::Document page = read_back(doc::delta::testing::random_page(r, 30).doc);
    // Steps find elements by id, so a page with repeated ids cannot be replayed reliably.
    if (!SceneIndex::shape_of(page).duplicates.empty()) continue;
    ++rounds;
    const std::string start = doc::bl::print(page);
    std::vector<Step> steps;
    uint64_t fresh = 0;
    for (uint32_t k = 0, m = 1 + r.below(6); k < m; ++k) change(r, page, steps, fresh);
    const doc::Document end = page;
    const std::string end_text = doc::bl::print(page);
    uint64_t generation = 0;
    // Must come after the changes: replay expects the index to match the tree it starts from.
    const SceneIndex index = SceneIndex::shape_of(page);
    // Even rounds start with an index and odd ones without, which covers both ways of finding
    // elements.
    const bool use_index = round % 2 == 0;
    auto back =
        replay(page, steps, Direction::Backwards, use_index ? &index : nullptr, {}, generation);
    EXPECT_FALSE(back.misplaced);
    ASSERT_EQ(doc::bl::print(page), start) << round;
    auto fwd = replay(page, steps, Direction::Forwards, nullptr, {}, generation);
    EXPECT_FALSE(fwd.misplaced);
    ASSERT_EQ(page, end) << round;
    ASSERT_EQ(doc::bl::print(page), end_text) << round;
  }
  // Makes sure the skipped pages leave enough real rounds: more than 100 of the 200.
  EXPECT_GT(rounds, 100);
}

TEST(Replay, SubtreesWithoutTheirParentGoToTheEndOfThePage) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  // Parent 99 does not exist, so undoing the take has no place for rect 7 and puts it after rect
  // 1.
  Placed orphan{Id{99}, Element(Id{7}, ElementKind::Rect{}), 0};
  std::vector<Step> steps;
  steps.push_back(Step{Step::Take{{orphan}}});
  uint64_t generation = 0;
  auto out = replay(page, steps, Direction::Backwards, nullptr, {}, generation);
  EXPECT_TRUE(out.misplaced);
  ASSERT_EQ(page.roots.size(), 2u);
  EXPECT_EQ(page.roots[1].id, Id{7});
}

TEST(Replay, MissingElementsAreSkippedAndStylesGoThroughTheHook) {
  doc::Document page;
  page.roots.push_back(Element(Id{1}, ElementKind::Rect{}));
  const doc::Document start = page;
  Step::States s;
  Element gone(Id{5}, ElementKind::Rect{});
  // Only the earlier side gets a state, for an element the page lacks: forwards there is nothing
  // to write, and backwards the lookup finds nothing.
  enter(s.before, gone);
  StylesChange sc;
  sc.files.emplace_back("ui", "a", "b");
  std::vector<Step> steps;
  steps.push_back(Step{std::move(s)});
  steps.push_back(Step{Step::Styles{sc}});
  // Rect 8 is not on the page, so going forwards takes nothing out, while going backwards inserts
  // the step's copy.
  steps.push_back(Step{Step::Take{{Placed{std::nullopt, Element(Id{8}, ElementKind::Rect{}), 0}}}});
  std::vector<bool> sides;
  uint64_t generation = 0;
  const SceneIndex index = SceneIndex::shape_of(page);
  replay(
      page, steps, Direction::Forwards, &index,
      [&](const StylesChange&, bool after) { return sides.push_back(after), true; }, generation);
  // The hook refuses this time, yet the call still runs to its end.
  replay(
      page, steps, Direction::Backwards, nullptr,
      [&](const StylesChange&, bool after) { return sides.push_back(after), false; }, generation);
  EXPECT_EQ(sides, (std::vector<bool>{true, false}));
  EXPECT_EQ(page.roots.size(), 2u);  // the taken subtree went back on undo
  // Nothing was written through the index: the first run had no later states, and the second was
  // given no index.
  EXPECT_EQ(generation, 0u);
}

}  // namespace
}  // namespace pelm::editor::session
