/*
 * Checks that an index kept up to date in small steps equals one built afresh. Random pages, drawn
 * from generators with fixed seeds, are changed in batches and taken through `refresh`, `placed`,
 * or `patch_shape` followed by `refresh`; `same_nodes` then compares the result with
 * `SceneIndex::build` of the same page. The index is carried from batch to batch, so an error left
 * by one step can still surface in a later one. Small hand-made pages pin exact node numbers, bits
 * and matrices, with node numbers following pre-order.
 */
#include "editor/session/index.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ranges>

#include "base/stack_thread.h"
#include "doc/delta/payload.h"
#include "editor/session/index_patch.h"
#include "editor/session/test_support.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Rng;

// The pointers lead into the child vectors that hold the elements by value, so they are good only
// until some list of the page grows, shrinks or is reordered.
std::vector<Element*> all_elements(doc::Document& d) {
  std::vector<Element*> out;
  d.walk_mut([&](Element& e) { out.push_back(&e); });
  return out;
}

// Compares bit patterns, not values: a NaN equals the same NaN, and 0.0 differs from -0.0. With
// plain ==, a page holding a NaN could never match its own rebuild.
bool same_bits(const Matrix& a, const Matrix& b) {
  for (size_t i = 0; i < 6; ++i)
    if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
  return true;
}

// Property edits go through `refresh` and a whole new layout through `placed`; after each, the
// index must match a build of the same page. The tree keeps its shape throughout, as `refresh`
// requires.
TEST(SceneIndex, RefreshAndPlacedEqualAFreshBuild) {
  Rng r{21};
  int moves_seen = 0;
  for (int round = 0; round < 150; ++round) {
    auto page = doc::delta::testing::random_page(r, 30);
    SceneIndex index = SceneIndex::build(page.doc, page.layout);
    for (int batch = 0; batch < 4; ++batch) {
      // `refresh` works in place, so this copy is the only source of the old matrices and sizes
      // that `moved` is checked against below.
      const SceneIndex before = index;
      std::vector<uint64_t> dirty;
      auto els = all_elements(page.doc);
      for (uint32_t k = 0, n = 1 + r.below(4); k < n && !els.empty(); ++k) {
        Element* e = els[r.below(static_cast<uint32_t>(els.size()))];
        auto i = index.get(e->id);
        if (!i || index.element(page.doc, *i) != e) continue;  // a later copy of a repeated id
        testing::poke(r, *e, page.layout);
        // The same element may be drawn twice in a batch, so `dirty` can hold repeats in any
        // order; `refresh` sorts and clears them itself.
        dirty.push_back(*i);
      }
      const uint64_t gen = index.generation;
      Refreshed got = index.refresh(page.doc, page.layout, dirty);
      const SceneIndex fresh = SceneIndex::build(page.doc, page.layout);
      ASSERT_TRUE(index.same_nodes(fresh)) << "round " << round << " batch " << batch;
      // The pinned list is derived again from the node flags in ascending order, which checks both
      // the content and the order of the list that `refresh` maintains.
      std::vector<uint64_t> pinned;
      for (size_t i = 0; i < index.nodes.size(); ++i)
        if (index.nodes[i].pinned) pinned.push_back(i);
      EXPECT_EQ(index.pinned_nodes, pinned);
      EXPECT_EQ(index.pinned_count, pinned.size());
      // The generation must move exactly when a node changed: a stamp without a change fails here
      // just as a change without a stamp does.
      EXPECT_EQ(got.changed, gen != index.generation);
      // `moved` holds exactly the nodes whose matrix or size changed, with their old values.
      for (size_t i = 0; i < index.nodes.size(); ++i) {
        const Node& o = before.nodes[i];
        const Node& n = index.nodes[i];
        // Only the matrix and the size count as a move. A node whose flags alone changed must be
        // missing from `moved`, even though `changed` is true.
        const bool moved = !same_bits(o.world, n.world) ||
                           std::bit_cast<uint64_t>(o.width) != std::bit_cast<uint64_t>(n.width) ||
                           std::bit_cast<uint64_t>(o.height) != std::bit_cast<uint64_t>(n.height);
        auto it = got.moved.find(i);
        ASSERT_EQ(it != got.moved.end(), moved) << i;
        if (moved) {
          ++moves_seen;
          EXPECT_TRUE(same_bits(it->second.world, o.world));
          EXPECT_EQ(std::bit_cast<uint64_t>(it->second.width), std::bit_cast<uint64_t>(o.width));
        }
      }
    }
    // A relayout moves everything: `placed` agrees with a build.
    for (auto& [id, p] : page.layout.placed) p.local.x += 1.5, p.rotation += 90;
    // `placed` takes its index by value, so passing a copy keeps `index` and its older generation
    // for the comparison below.
    const SceneIndex placed = SceneIndex::placed(index, page.doc, page.layout);
    ASSERT_TRUE(placed.same_nodes(SceneIndex::build(page.doc, page.layout)));
    EXPECT_GT(placed.generation, index.generation);
  }
  // Guards against a hollow pass: if the random edits hardly ever moved a node, the checks of old
  // values above would prove nothing.
  EXPECT_GT(moves_seen, 100);
}

// Every child list of the page, the top-level list first.
std::vector<std::vector<Element>*> child_lists(doc::Document& d) {
  // The top-level list is there even for an empty page, so a caller that picks from the result
  // always has at least one list.
  std::vector<std::vector<Element>*> out{&d.roots};
  d.walk_mut([&](Element& e) { out.push_back(&e.children); });
  return out;
}

// One random change of the tree's shape: a subtree deleted, moved to another parent, a child
// list reordered, a new element put in, or a run of siblings wrapped in a new group.
void reshape(Rng& r, doc::Document& d, uint64_t& next_id) {
  auto lists = child_lists(d);
  // Only a list with elements can be a source; the draw of `at` below needs a size of at least
  // one.
  std::erase_if(lists, [](auto* l) { return l->empty(); });
  if (lists.empty()) return;
  std::vector<Element>& from = *lists[r.below(static_cast<uint32_t>(lists.size()))];
  const auto at = r.below(static_cast<uint32_t>(from.size()));
  // Collects the lists again at each call, because the erase in the move case shifts elements and
  // leaves the pointers in `lists` stale.
  const auto pick_list = [&] {
    auto all = child_lists(d);
    return all[r.below(static_cast<uint32_t>(all.size()))];
  };
  switch (r.below(5)) {
    case 0:
      from.erase(from.begin() + at);
      break;
    case 1: {
      // The subtree leaves the page before a target is picked, so it can't land inside itself. The
      // target may be the list it came from, which makes the move a reorder or no change at all.
      Element moving = std::move(from[at]);
      from.erase(from.begin() + at);
      std::vector<Element>& to = *pick_list();
      // The bound is size + 1, so the element can also go after the last one, and an empty list
      // gives position 0.
      to.insert(to.begin() + r.below(static_cast<uint32_t>(to.size() + 1)), std::move(moving));
      break;
    }
    case 2:
      // Rotating [a, b, c, d] with `at` = 1 gives [b, c, d, a]. With `at` = 0, or a single
      // element, the list stays as it was, so an unchanged shape is covered too.
      if (r.below(2))
        std::ranges::reverse(from);
      else
        std::rotate(from.begin(), from.begin() + at, from.end());
      break;
    case 3: {
      // Copies an existing element to get a realistic one, then drops its children and changes its
      // id. Either left in place would repeat ids on the page, and `patch_shape` would answer
      // none.
      Element fresh = from[at];
      fresh.children.clear();
      fresh.id = Id{next_id++};
      std::vector<Element>& to = *pick_list();
      to.insert(to.begin() + r.below(static_cast<uint32_t>(to.size() + 1)), std::move(fresh));
      break;
    }
    default: {
      Element group;
      group.id = Id{next_id++};
      group.kind = ElementKind::Group{};
      // The run holds at least one sibling and may reach the end of the list: with 5 siblings and
      // `at` = 2, `end` is 3, 4 or 5.
      const auto end = at + 1 + r.below(static_cast<uint32_t>(from.size() - at));
      for (auto k = at; k < end; ++k) group.children.push_back(std::move(from[k]));
      // Erases the moved-from shells before the group takes their place at the same position. The
      // siblings keep their order but are now one level deeper.
      from.erase(from.begin() + at, from.begin() + end);
      from.insert(from.begin() + at, std::move(group));
      break;
    }
  }
}

// Patches the index after random changes of shape and refreshes the nodes the patch lists; the two
// steps together must equal a build.
TEST(SceneIndex, PatchingTheShapeEqualsAFreshBuild) {
  Rng r{41};
  // Counts on through all rounds and is never reset, so no two elements made by `reshape` share an
  // id.
  uint64_t next_id = 0xF000000000;
  for (int round = 0; round < 200; ++round) {
    auto page = doc::delta::testing::random_page(r, 40);
    SceneIndex index = SceneIndex::build(page.doc, page.layout);
    // `patch_shape` may only be given an index built without repeated ids.
    ASSERT_TRUE(index.duplicates.empty());
    for (int batch = 0; batch < 4; ++batch) {
      std::vector<Id> ids_before;
      for (const Node& n : index.nodes) ids_before.push_back(n.id);
      // Up to three changes pile up before one patch, so an element can be moved, wrapped and
      // deleted between two states of the index.
      for (uint32_t k = 0, n = 1 + r.below(3); k < n; ++k) reshape(r, page.doc, next_id);
      const SceneIndex fresh = SceneIndex::build(page.doc, page.layout);
      std::optional<Reshape> got = patch_shape(index, page.doc, page.layout);
      ASSERT_TRUE(got) << "round " << round;
      (void)index.refresh(page.doc, page.layout, got->dirty);
      // Compared only after the refresh, since patching alone leaves stale geometry and derived
      // flags on the nodes in `dirty`.
      ASSERT_TRUE(index.same_nodes(fresh)) << "round " << round << " batch " << batch;
      // What left: every id no longer indexed, in old tree order; one Delete per removed subtree.
      std::vector<Id> removed;
      for (Id id : ids_before)
        if (!fresh.by_id.contains(id)) removed.push_back(id);
      EXPECT_EQ(got->removed, removed);
      // Only an upper bound: each removed subtree gives one topmost id, which is itself among the
      // removed ones.
      EXPECT_LE(got->deleted.size(), removed.size());
      for (Id id : got->fresh | std::views::transform([&](uint64_t i) { return index.nodes[i].id; }))
        EXPECT_EQ(std::ranges::count(ids_before, id), 0);
    }
  }
}

TEST(SceneIndex, PatchingRefusesARepeatedIdAndLeavesTheIndex) {
  Rng r{7};
  auto page = doc::delta::testing::random_page(r, 20);
  SceneIndex index = SceneIndex::build(page.doc, page.layout);
  const SceneIndex before = index;
  // The copy brings its whole subtree, so every id under the first root now occurs twice as well.
  Element copy = page.doc.roots.front();
  page.doc.roots.push_back(std::move(copy));
  EXPECT_FALSE(patch_shape(index, page.doc, page.layout));
  EXPECT_TRUE(index.same_nodes(before));
  // `same_nodes` ignores the generation, so an index that was stamped but otherwise untouched
  // would slip past the line above.
  EXPECT_EQ(index.generation, before.generation);
}

TEST(SceneIndex, RefreshCases) {
  // A group of three rects inside a frame.
  doc::Document page;
  // In pre-order, id n becomes node n - 1: the frame is node 0, the group node 1, its rects nodes
  // 2 to 4 and the last rect node 5.
  Element frame(Id{1}, ElementKind::Frame{});
  Element group(Id{2}, ElementKind::Group{});
  for (uint64_t i = 3; i <= 5; ++i) group.children.emplace_back(Id{i}, ElementKind::Rect{});
  frame.children.push_back(std::move(group));
  frame.children.emplace_back(Id{6}, ElementKind::Rect{});
  page.roots.push_back(std::move(frame));
  doc::layout::Layout layout;
  for (uint64_t i = 1; i <= 6; ++i) layout.placed[Id{i}] = {{}, {double(i), 0, 10, 10}, 0};
  SceneIndex index = SceneIndex::build(page, layout);
  ASSERT_EQ(index.nodes.size(), 6u);
  // The group is node 1 and its subtree is the range [1, 5), so `end` is the first node after its
  // last rect.
  EXPECT_EQ(index.nodes[1].end, 5u);

  // Dirty [5, 2, 5]: processed 2 then 5 once each, and the list is left sorted without repeats.
  std::vector<uint64_t> dirty{5, 2, 5};
  const uint64_t gen = index.generation;
  Refreshed r = index.refresh(page, layout, dirty);
  EXPECT_EQ(dirty, (std::vector<uint64_t>{2, 5}));
  EXPECT_EQ(r.visited, (std::vector<uint64_t>{2, 5}));
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(index.generation, gen);

  // A fill change alone changes no node.
  page.roots[0].children[1].fills.clear();
  dirty = {5};
  EXPECT_FALSE(index.refresh(page, layout, dirty).changed);
}

TEST(SceneIndex, MovingAGroupRedoesItsSubtree) {
  doc::Document page;
  Element group(Id{2}, ElementKind::Group{});
  for (uint64_t i = 3; i <= 5; ++i) group.children.emplace_back(Id{i}, ElementKind::Rect{});
  page.roots.push_back(std::move(group));
  doc::layout::Layout layout;
  for (uint64_t i = 2; i <= 5; ++i) layout.placed[Id{i}] = {{}, {double(i), 0, 10, 10}, 0};
  SceneIndex index = SceneIndex::build(page, layout);
  layout.placed[Id{2}].local.x = 40;
  std::vector<uint64_t> dirty{0};
  Refreshed r = index.refresh(page, layout, dirty);
  EXPECT_TRUE(r.changed);
  // The children are not in `dirty`; they are visited because the matrix they inherit changed.
  EXPECT_EQ(r.visited, (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(r.moved.size(), 4u);
  // The group's x of 40 plus the rect's own 5: node 3 is id 5, placed at x = 5.
  EXPECT_EQ(index.nodes[3].world[4], 45.0);
  r = index.refresh(page, layout, dirty);
  EXPECT_FALSE(r.changed);
  // With nothing changed since the last call, the group is derived again but the walk doesn't
  // descend.
  EXPECT_EQ(r.visited, (std::vector<uint64_t>{0}));

  // Hiding the group hides every descendant.
  page.roots[0].flags.hidden = true;
  r = index.refresh(page, layout, dirty);
  for (const Node& n : index.nodes) EXPECT_TRUE(n.hidden);
  EXPECT_FALSE(index.nodes[1].in_flow);
}

// Pins the number of each kind and the component bits derived from an element, so reordering the
// enum or altering a rule shows up here.
TEST(SceneIndex, KindNumbersAndComponentBits) {
  const std::pair<ElementKind, int> kinds[] = {
      {ElementKind::Frame{}, 0},   {ElementKind::Group{}, 1},  {ElementKind::AutoLayout{}, 2},
      {ElementKind::Rect{}, 3},    {ElementKind::Circle{}, 4}, {ElementKind::Text{}, 5},
      {ElementKind::Vector{}, 6},  {ElementKind::Svg{}, 7},    {ElementKind::Mask{}, 8},
      {ElementKind::Boolean{}, 9}, {ElementKind::Line{}, 10},  {ElementKind::Instance{}, 11},
      {ElementKind::Clone{}, 12},  {ElementKind::Other{}, 13}, {ElementKind::Directive{}, 14}};
  for (const auto& [k, n] : kinds) EXPECT_EQ(static_cast<int>(kind_of(Element(Id{1}, k))), n) << n;

  using C = Comp;
  // Builds an element of kind `k` and lets `set` fill its component properties. The element is
  // passed too, so that a case can add children.
  auto with = [](ElementKind k, auto set) {
    Element e(Id{1}, std::move(k));
    set(e.rare.mut().component.mut(), e);
    return e;
  };
  using doc::ComponentProps;
  const std::pair<Element, uint8_t> table[] = {
      {Element(Id{1}, ElementKind::Frame{}), 0},
      {with(ElementKind::Frame{}, [](ComponentProps& c, Element&) { c.comp = true; }), C::MASTER},
      {with(ElementKind::Instance{}, [](ComponentProps& c, Element&) { c.comp = true; }),
       C::INSTANCE},
      {with(ElementKind::Frame{},
            [](ComponentProps& c, Element&) { c.comp = true, c.axes = {{doc::AxisDecl{}}}; }),
       C::MASTER | C::VARIANT_SET},
      {with(ElementKind::Frame{},
            [](ComponentProps& c, Element&) {
              // A list of axes that is present but empty doesn't make a variant set.
              c.comp = true, c.axes = std::vector<doc::AxisDecl>{};
            }),
       C::MASTER},
      {with(ElementKind::Frame{},
            [](ComponentProps& c, Element& e) {
              c.comp = true;
              e.children.emplace_back(Id{2}, ElementKind::Frame{});
              // Unlike the axes, an empty variant list on a child is enough: its presence alone
              // gives the parent VARIANT_SET.
              e.children.back().rare.mut().component.mut().variant = std::vector<doc::AxisValue>{};
            }),
       C::MASTER | C::VARIANT_SET},
      {with(ElementKind::Rect{},
            [](ComponentProps& c, Element&) {
              c.variant = {{{"a", "b"}}}, c.slot = true;
            }),
       C::VARIANT | C::SLOT},
      {with(ElementKind::Instance{},
            [](ComponentProps& c, Element&) {
              c.ov = {{"fills", "parentData"}};
            }),
       C::INSTANCE | C::PARENT_DATA_OVERRIDE},
      {with(ElementKind::Instance{},
            [](ComponentProps& c, Element&) {
              // The override bit can also come from the names held in `mref`, with `ov` unset. The
              // cases after this show that the name is case-sensitive and counts only on an
              // instance.
              c.mref = {doc::Target{}, {"parentData"}};
            }),
       C::INSTANCE | C::MREF | C::PARENT_DATA_OVERRIDE},
      {with(ElementKind::Instance{}, [](ComponentProps& c, Element&) { c.ov = {{"ParentData"}}; }),
       C::INSTANCE},
      {with(ElementKind::Rect{}, [](ComponentProps& c, Element&) { c.ov = {{"parentData"}}; }), 0},
  };
  for (size_t i = 0; i < std::size(table); ++i)
    EXPECT_EQ(Comp::of(table[i].first).bits, table[i].second) << i;
}

// The index holds ids 7, 8, 9 and 10 as nodes 0 to 3. The later copies of 7 are skipped with their
// children, so the repeated 8 is never reached and isn't listed as a duplicate.
TEST(SceneIndex, DuplicatesIndexTheFirstOccurrenceOnly) {
  doc::Document page;
  Element a(Id{7}, ElementKind::Frame{});
  a.children.emplace_back(Id{8}, ElementKind::Rect{});
  page.roots.push_back(a);
  Element b(Id{9}, ElementKind::Frame{});
  b.children.push_back(a);  // a second 7 with its child 8
  b.children.emplace_back(Id{10}, ElementKind::Rect{});
  page.roots.push_back(std::move(b));
  page.roots.push_back(a);  // a third 7
  const SceneIndex index = SceneIndex::shape_of(page);
  ASSERT_EQ(index.nodes.size(), 4u);
  EXPECT_EQ(index.duplicates.size(), 1u);
  EXPECT_TRUE(index.duplicates.contains(Id{7}));
  const Node& ten = *index.node_of(Id{10});
  // `slot` is the position in the element's real child list, where the skipped copy of 7 still
  // takes place 0; `order` counts indexed siblings only. Finding the element again depends on
  // `slot`.
  EXPECT_EQ(ten.slot, 1u);
  EXPECT_EQ(ten.order, 0u);
  EXPECT_EQ(index.roots, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(index.nodes[2].slot, 1u);
}

TEST(SceneIndex, MatricesAreThePayloadMatrices) {
  Rng r{5};
  for (int round = 0; round < 100; ++round) {
    auto page = doc::delta::testing::random_page(r, 40, round % 3 == 0);
    const SceneIndex index = SceneIndex::build(page.doc, page.layout);
    for (size_t i = 0; i < index.nodes.size(); ++i) {
      const Element* el = index.element(page.doc, i);
      ASSERT_NE(el, nullptr);
      // The payload's parent matrix comes from the payload of the parent element.
      Matrix parent = doc::delta::IDENTITY;
      if (auto p = index.nodes[i].parent) {
        const Element* pe = index.element(page.doc, *p);
        // Takes the parent's matrix from its payload and not from its node, so the expected value
        // for this node doesn't rest on the stored `world` of its parent.
        parent =
            doc::delta::ElementPayload::build(*pe, page.layout.get(pe->id), index.parent_matrix(*p))
                .matrix;
      }
      const auto payload = doc::delta::ElementPayload::build(*el, page.layout.get(el->id), parent);
      ASSERT_TRUE(same_bits(payload.matrix, index.nodes[i].world)) << round << " " << i;
    }
  }
}

TEST(SceneIndex, QuarterTurnsAreExactAndBadMatricesHaveNoInverse) {
  for (double turn : {90.0, -270.0, 450.0}) {
    doc::Document page;
    page.roots.emplace_back(Id{1}, ElementKind::Rect{});
    doc::layout::Layout layout;
    layout.placed[Id{1}] = {{}, {10, 20, 100, 50}, turn};
    const SceneIndex built = SceneIndex::build(page, layout);
    const Node& n = built.nodes[0];
    // All three angles are the same quarter turn about the box's centre (60, 45). The local centre
    // (50, 25) maps to (-25 + 85, 50 - 5) = (60, 45). The zeros must be exact, with no rounding
    // residue from sine or cosine.
    EXPECT_TRUE(same_bits(n.world, Matrix{0, 1, -1, 0, 85, -5})) << turn;
    ASSERT_TRUE(n.inverse);
    // The angle is kept as given: -270 is not folded into 90.
    EXPECT_EQ(n.rotation, turn);
  }
  // Without a placement: no size, turned by its own rotation about the parent's origin.
  doc::Document page;
  page.roots.emplace_back(Id{1}, ElementKind::Rect{});
  page.roots[0].rare.mut().rotation = 180;
  const Node n = SceneIndex::shape_of(page).nodes[0];
  // Either sign of zero is accepted in the third entry, which `same_bits` would otherwise tell
  // apart.
  EXPECT_TRUE(same_bits(n.world, Matrix{-1, 0, -0.0, -1, 0, 0}) ||
              same_bits(n.world, Matrix{-1, 0, 0, -1, 0, 0}));
  EXPECT_EQ(n.width, 0);

  doc::layout::Layout layout;
  layout.placed[Id{1}] = {{}, {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}, 0};
  EXPECT_FALSE(SceneIndex::build(page, layout).nodes[0].inverse);
  layout.placed[Id{1}] = {{}, {0, 0, 1, 1}, std::numeric_limits<double>::infinity()};
  EXPECT_FALSE(SceneIndex::build(page, layout).nodes[0].inverse);
}

TEST(SceneIndex, Queries) {
  doc::Document page;
  Element mask(Id{1}, ElementKind::Mask{});
  Element g(Id{2}, ElementKind::Group{});
  g.children.emplace_back(Id{3}, ElementKind::Rect{});
  mask.children.push_back(std::move(g));
  page.roots.emplace_back(Id{9}, ElementKind::Rect{});
  page.roots.push_back(std::move(mask));
  SceneIndex index = SceneIndex::shape_of(page);
  const uint64_t three = *index.get(Id{3});
  // Read from the node upwards: the rect is at slot 0 of the group, the group at slot 0 of the
  // mask, and the mask at slot 1 of the top level.
  EXPECT_EQ(index.slot_path(three), (std::vector<uint64_t>{0, 0, 1}));
  EXPECT_EQ(index.ancestors(three), (std::vector<uint64_t>{2, 1}));
  EXPECT_TRUE(index.in_mask_or_boolean(three));
  EXPECT_TRUE(index.in_mask_or_boolean(2));
  // The mask itself doesn't count as being in a mask; only its descendants do.
  EXPECT_FALSE(index.in_mask_or_boolean(1));
  auto chain = index.element_chain(page, three);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->size(), 3u);
  EXPECT_EQ(chain->back()->id, Id{3});
  EXPECT_EQ(index.element(page, three)->id, Id{3});
  // Replaced or deleted elements are not found.
  page.roots[1].children[0].children[0].id = Id{4};
  // The path still leads to an element, but its id is now 4, so the id check turns it down.
  EXPECT_EQ(index.element(page, three), nullptr);
  EXPECT_FALSE(index.element_chain(page, three));
  page.roots[1].children.clear();
  EXPECT_EQ(index.element(page, three), nullptr);
  // Slot 0 no longer exists in the emptied list, so the lookup must check the bounds at each step.
  EXPECT_EQ(index.element(page, 2), nullptr);
  EXPECT_FALSE(index.get(Id{77}));
}

TEST(SceneIndex, DeepPagesNeedNoRecursion) {
  doc::Document page = testing::deep_page(10'000);
  // 256 KiB shared by 10,000 nested levels leaves about 26 bytes a level, so a walk that recursed
  // once per level would overflow the stack.
  bool ok = base::run_with_stack(256 << 10, [&] {
    doc::layout::Layout layout;
    SceneIndex index = SceneIndex::build(page, layout);
    ASSERT_EQ(index.nodes.size(), 10'000u);
    EXPECT_EQ(index.nodes[0].end, 10'000u);
    const SlotPath p = index.path(9'999);
    EXPECT_EQ(p.size(), 10'000u);
    EXPECT_TRUE(p.spilled());
    // Node 31 has a path of 32 entries, which just fills the inline array; node 32 needs a 33rd,
    // which goes to the heap.
    EXPECT_FALSE(index.path(31).spilled());
    EXPECT_TRUE(index.path(32).spilled());
    EXPECT_EQ(index.element(page, 9'999)->id, Id{10'000});
    layout.placed[Id{1}] = {{}, {5, 5, 10, 10}, 0};
    std::vector<uint64_t> dirty{0};
    Refreshed r = index.refresh(page, layout, dirty);
    // Placing the root changes the matrix that the whole chain inherits, so one dirty node leads
    // to a visit of every node.
    EXPECT_EQ(r.visited.size(), 10'000u);
    index = SceneIndex::placed(std::move(index), page, layout);
    EXPECT_TRUE(index.same_nodes(SceneIndex::build(page, layout)));
    EXPECT_EQ(SceneIndex::shape_of(page).nodes.size(), 10'000u);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace pelm::editor::session
