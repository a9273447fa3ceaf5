// Incremental relayout: the boundary rules, the give-up cases, and the property that relayout
// after random edits equals a fresh layout.
#include "doc/layout/relayout.h"

#include <set>

#include <gtest/gtest.h>

#include "base/splitmix64.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"

namespace pelm::doc::layout {
namespace {

using namespace testing;

// A row flow holding a fixed free card (the boundary) that holds a text, beside a hug frame.
Document card_page() {
  Element card = with_children(make(3, ElementKind::Frame{}, fixed(400, 300)), {text(4, "Title")});
  Element hug = with_children(make(5, ElementKind::Group{}), {rect(6, 20, 20, std::pair{3.0, 4.0})});
  return page_of({flow(1, AutoLayout{.direction = Axis::Horizontal}, std::nullopt, {card, hug}), rect(2, 10, 10)});
}

std::set<uint64_t> ids_of(const IdMap<std::optional<Placement>>& m) {
  std::set<uint64_t> s;
  for (const auto& [id, _] : m) s.insert(id.value);
  return s;
}

TEST(LayoutRelayout, StartsBelowTheNearestFixedFreeAncestor) {
  FakeMeasurer m;
  Document page = card_page();
  auto [layout, w] = compute_resumable(page, m);
  page.roots[0].children[0].children[0].kind.get_if<ElementKind::Text>()->style->content = "Longer title";
  auto prev = relayout(page, m, layout, {{0, 0, 0}}, {});
  ASSERT_TRUE(prev);
  EXPECT_EQ(ids_of(*prev), (std::set<uint64_t>{4}));
  EXPECT_EQ(layout.get(Id{4})->world.w, 96);

  // A child of a hug frame walks past it to the top-level element; so does a child of a flow.
  prev = relayout(page, m, layout, {{0, 1, 0}}, {});
  ASSERT_TRUE(prev);
  EXPECT_EQ(ids_of(*prev), (std::set<uint64_t>{1, 3, 4, 5, 6}));
}

TEST(LayoutRelayout, MergesStartsAndHandlesRemovals) {
  FakeMeasurer m;
  Document page = card_page();
  auto [layout, w] = compute_resumable(page, m);
  auto prev = relayout(page, m, layout, {{0, 0, 0}, {0, 0, 0}, {0}}, {Id{99}});
  ASSERT_TRUE(prev);
  EXPECT_EQ(ids_of(*prev), (std::set<uint64_t>{1, 3, 4, 5, 6, 99}));
  EXPECT_EQ(prev->at(Id{99}), std::nullopt);

  auto empty = relayout(page, m, layout, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(LayoutRelayout, GivesUpOnStaleInput) {
  FakeMeasurer m;
  Document page = card_page();
  auto [layout, w] = compute_resumable(page, m);
  const Layout before = layout.placements();
  EXPECT_FALSE(relayout(page, m, layout, {{0, 0, 5}}, {}));
  EXPECT_FALSE(relayout(page, m, layout, {{}}, {}));
  EXPECT_FALSE(relayout(page, m, layout, {{7}}, {}));
  EXPECT_EQ(layout.placed, before.placed);
  EXPECT_TRUE(layout.contexts);

  Layout plain = compute(page, m);
  EXPECT_FALSE(relayout(page, m, plain, {{0}}, {})) << "a layout from compute is not resumable";

  page.roots[0].children[0].children.push_back(text(4, "twin"));
  EXPECT_FALSE(relayout(page, m, layout, {{0, 0}}, {})) << "both twins lie in the started subtree";
  EXPECT_EQ(layout.placed, before.placed) << "placements restored after a double placement";
  EXPECT_EQ(layout.hug_offsets, before.hug_offsets);
  EXPECT_EQ(layout.hug_offsets.at(Id{5}), (std::pair{3.0, 4.0}));
  EXPECT_FALSE(layout.contexts);
}

// A redone element that takes the id of an element outside the redone subtree: a full layout sees
// the repeated id and is not resumable, so the relayout gives up rather than answer with the new
// element's box for the other's id. A true move (the old parent placed again) still succeeds.
TEST(LayoutRelayout, GivesUpWhenAnIdIsTakenFromOutsideTheSubtree) {
  FakeMeasurer m;
  struct Case {
    const char* what;
    uint64_t id;
  };
  for (const Case& c : {Case{"a top-level element's id", 2}, Case{"a sibling's id", 4},
                        Case{"an id in another subtree", 6}}) {
    Document page = card_page();
    auto [layout, w] = compute_resumable(page, m);
    page.roots[0].children[0].children.push_back(rect(c.id, 5, 5));
    const auto [fresh, fw] = compute_resumable(page, m);
    EXPECT_FALSE(fresh.resumable()) << c.what;
    EXPECT_FALSE(relayout(page, m, layout, {{0, 0, 1}}, {})) << c.what;
    EXPECT_EQ(layout.get(Id{c.id})->world, compute(card_page(), m).get(Id{c.id})->world) << c.what;
  }

  Document page = card_page();
  auto [layout, w] = compute_resumable(page, m);
  Element moved = std::move(page.roots[0].children[1].children[0]);
  page.roots[0].children[1].children.clear();
  page.roots[0].children[0].children.push_back(std::move(moved));
  ASSERT_TRUE(relayout(page, m, layout, {{0, 0, 1}, {0, 1}}, {}));
  const auto [fresh, fw] = compute_resumable(page, m);
  EXPECT_EQ(layout.placed, fresh.placed);
}

TEST(LayoutRelayout, TopLevelFillCountsAsFixedOnlyWithExt) {
  FakeMeasurer m;
  Element top = with_children(make(1, ElementKind::Frame{}, Size{.w = Dim::Fill{}, .h = Dim::Fill{}, .ext = std::pair{300.0, 200.0}}),
                              {with_children(make(2, ElementKind::Frame{}), {text(3, "a")})});
  Document page = page_of({top});
  auto [layout, w] = compute_resumable(page, m);
  auto prev = relayout(page, m, layout, {{0, 0, 0}}, {});
  ASSERT_TRUE(prev);
  EXPECT_EQ(ids_of(*prev), (std::set<uint64_t>{2, 3}));

  page.roots[0].size->ext.reset();
  std::tie(layout, w) = compute_resumable(page, m);
  prev = relayout(page, m, layout, {{0, 0, 0}}, {});
  ASSERT_TRUE(prev);
  EXPECT_EQ(ids_of(*prev), (std::set<uint64_t>{1, 2, 3}));
}

// ---- Relayout equals a fresh layout after random edits ----------------------------------------

class RandomPages {
 public:
  explicit RandomPages(uint64_t seed) : rng_{seed} {}

  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_.next() % n); }

  Dim dim() {
    switch (pick(4)) {
      case 0: return Dim::Fixed{static_cast<double>(pick(200))};
      case 1: return Dim::Fill{};
      case 2: return Dim::Hug{};
      default: return Dim::Fixed{static_cast<double>(10 + pick(50))};
    }
  }

  Element element(uint32_t depth) {
    Element e(Id{next_id_++}, ElementKind::Rect{});
    const uint32_t k = depth >= 4 ? pick(2) : pick(6);
    if (k == 1) e.kind = ElementKind::Text{TextStyle{.content = std::string(1 + pick(20), 'x')}};
    if (k == 2 || k == 3) {
      AutoLayout al{.direction = pick(2) ? Axis::Horizontal : Axis::Vertical};
      if (pick(2)) al.gap = num(pick(12));
      if (pick(2)) al.padding = pad(pick(8), pick(8), pick(8), pick(8));
      if (pick(3) == 0) al.wrap = true;
      if (pick(2)) al.align_x = static_cast<Align>(pick(6));
      if (pick(2)) al.align_y = static_cast<Align>(pick(6));
      e.kind = ElementKind::AutoLayout{al};
    }
    if (k == 4) e.kind = ElementKind::Frame{};
    if (k == 5) e.kind = ElementKind::Group{};
    if (pick(5)) e.size = Size{.w = dim(), .h = dim()};
    if (pick(2)) e.position = Position{Coord::Value{static_cast<double>(pick(100)) - 20}, Coord::Value{static_cast<double>(pick(100))}};
    if (pick(8) == 0) e.flags.abs = true;
    if (k >= 2) {
      const uint32_t n = pick(4);
      for (uint32_t i = 0; i < n; ++i) e.children.push_back(element(depth + 1));
    }
    return e;
  }

  // Applies one random edit somewhere in the page; returns the dirty path and removed ids.
  // Adds, somewhere in the page, a child that takes an id already in use (or, rarely, a fresh one).
  void reuse_id(Document& page, std::vector<Path>& dirty) {
    Path path{pick(static_cast<uint32_t>(page.roots.size()))};
    Element* e = &page.roots[path[0]];
    while (!e->children.empty() && pick(2)) {
      path.push_back(pick(static_cast<uint32_t>(e->children.size())));
      e = &e->children[path.back()];
    }
    e->children.emplace_back(Id{1 + rng_.next() % next_id_}, ElementKind::Rect{});
    path.push_back(e->children.size() - 1);
    dirty.push_back(path);
  }

  void edit(Document& page, std::vector<Path>& dirty, std::vector<Id>& removed) {
    Path path{pick(static_cast<uint32_t>(page.roots.size()))};
    Element* e = &page.roots[path[0]];
    while (!e->children.empty() && pick(3)) {
      path.push_back(pick(static_cast<uint32_t>(e->children.size())));
      e = &e->children[path.back()];
    }
    switch (pick(7)) {
      case 0: e->size = Size{.w = dim(), .h = dim()}; break;
      case 1: e->position = Position{Coord::Value{static_cast<double>(pick(50))}, Coord::Value{3}}; break;
      case 2:
        if (auto* al = e->kind.get_if<ElementKind::AutoLayout>()) {
          al->layout->gap = num(pick(20));
          al->layout->wrap = !al->layout->wrap;
        }
        break;
      case 3:
        if (auto* t = e->kind.get_if<ElementKind::Text>()) t->style->content += "yy";
        break;
      case 4:  // insert a child
        e->children.push_back(element(4));
        path.push_back(e->children.size() - 1);
        break;
      case 5:  // delete a child
        if (!e->children.empty()) {
          const size_t i = pick(static_cast<uint32_t>(e->children.size()));
          e->children[i].walk([&](const Element& gone) { removed.push_back(gone.id); });
          e->children.erase(e->children.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      default:  // reorder children
        if (e->children.size() >= 2) std::swap(e->children.front(), e->children.back());
        break;
    }
    dirty.push_back(path);
  }

 private:
  base::SplitMix64 rng_;
  uint64_t next_id_ = 1;
};

TEST(LayoutRelayout, EqualsAFreshLayoutAfterRandomEdits) {
  uint64_t rounds = 0, succeeded = 0, taken_ids = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    RandomPages gen(seed);
    Document page;
    for (int i = 0; i < 3; ++i) page.roots.push_back(gen.element(0));
    FakeMeasurer m;
    auto [layout, w] = compute_resumable(page, m);
    ASSERT_TRUE(w.empty());
    for (int step = 0; step < 25; ++step) {
      std::vector<Path> dirty;
      std::vector<Id> removed;
      const uint32_t edits = 1 + gen.pick(3);
      for (uint32_t i = 0; i < edits; ++i) gen.edit(page, dirty, removed);
      // Now and then a new element takes an id in use; the page then keeps the repeated id, so
      // this is the seed's last round.
      const bool reuse = gen.pick(20) == 0;
      if (reuse) gen.reuse_id(page, dirty);
      auto [fresh, fw] = compute_resumable(page, m);
      ++rounds;
      const bool ok = relayout(page, m, layout, dirty, removed).has_value();
      if (!fresh.resumable()) {
        ASSERT_FALSE(ok) << "seed " << seed << " step " << step << ": a repeated id went unnoticed";
        ++taken_ids;
        break;
      }
      if (!ok) {
        layout = std::move(fresh);
        if (reuse) break;
        continue;
      }
      ++succeeded;
      ASSERT_EQ(layout.placed, fresh.placed) << "seed " << seed << " step " << step;
      ASSERT_EQ(layout.hug_offsets, fresh.hug_offsets) << "seed " << seed << " step " << step;
      ASSERT_EQ(*layout.contexts, *fresh.contexts) << "seed " << seed << " step " << step;
      if (reuse) break;
    }
  }
  // Giving up is always allowed but must stay the exception, or the property says little.
  EXPECT_GT(succeeded * 10, rounds * 8) << succeeded << " of " << rounds;
  EXPECT_GT(taken_ids, 10u);
}

}  // namespace
}  // namespace pelm::doc::layout
