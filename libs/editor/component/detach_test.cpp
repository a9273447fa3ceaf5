/*
 * Tests detaching, unlinking and freezing on instances that `embed` has filled from a small
 * master. After embedding, the tests change single fields or links and check which layers gain or
 * lose bookkeeping. The `before` maps are checked as well, since they must hold only layers that
 * really changed.
 */
#include "editor/component/detach.h"

#include <gtest/gtest.h>

#include "doc/layout/results.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"
#include "editor/component/embed.h"
#include "editor/component/instance_gen.h"
#include "editor/session/index.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::Element;
using doc::Id;
using K = doc::ElementKind;

Element embedded(const Element& inst, const Element& m) {
  // The index of an empty document, so the instance can be embedded without being placed on a
  // page.
  const session::SceneIndex none = session::SceneIndex::shape_of(doc::Document{});
  IdSet used;
  return embed(inst, m, none, used);
}

Element flow_master() {
  Element m = master(1, "Row", {rect(2, 0xff0000ff), slot(frame(3, {rect(4, 0)}))});
  // An auto layout, so that a head restored from the record cannot be mistaken for the plain frame
  // used when nothing was recorded.
  m.kind = K::AutoLayout{doc::Box<doc::AutoLayout>(doc::AutoLayout{})};
  return m;
}

TEST(DetachRoot, KindFromTheRecordedHead) {
  Element a = embedded(by_id(10, 1), flow_master());
  a.name = "Mine";
  a.rare.mut().component.mut().comp = true;
  with_overrides(a, Cats{Category::Fills});
  // Counted beforehand, because detaching changes `a` in place and must keep its children.
  const size_t kids = a.children.size();
  detach_root(a);
  EXPECT_TRUE(a.kind.is<K::AutoLayout>());
  EXPECT_EQ(std::string_view(*a.name), "Mine");
  EXPECT_EQ(a.children.size(), kids);
  EXPECT_TRUE(component_of(a).comp);
  EXPECT_FALSE(component_of(a).ov);

  Element bare = by_id(11, 1);  // never embedded: a frame
  bare.rare.mut().component.mut().at = std::vector<doc::AxisValue>{{"Size", "L"}};
  // "at" goes together with its property, while the unrelated "s" must stay.
  bare.keys = doc::KeyList{"at", "s"};
  detach_root(bare);
  EXPECT_TRUE(bare.kind.is<K::Frame>());
  EXPECT_FALSE(component_of(bare).at);
  EXPECT_EQ(bare.keys, std::vector<std::string>{"s"});
}

TEST(DetachRootEdit, ChangesAndRecordsOnlyWhenSomethingGoes) {
  doc::Document d = page({embedded(by_id(10, 1), flow_master()), rect(20, 0)});
  const session::SceneIndex index = session::SceneIndex::shape_of(d);
  session::StateMap before;
  // A plain rectangle has no kind to replace and no links to clear, so it counts as unchanged.
  EXPECT_FALSE(command::edit::detach_root(d, index, before, *index.get(Id{20})));
  EXPECT_TRUE(before.empty());
  ASSERT_TRUE(command::edit::detach_root(d, index, before, *index.get(Id{10})));
  // One entry: only the instance root is recorded, not its children.
  ASSERT_EQ(before.size(), 1u);
  // The map holds the state from before the edit, when the element was still an instance.
  EXPECT_TRUE(before.at(Id{10})->kind.is<K::Instance>());
  EXPECT_TRUE(d.roots[0].kind.is<K::AutoLayout>());
  EXPECT_EQ(d.roots[0].children.size(), 2u);
}

TEST(UnlinkPasted, MirrorsLoseLinksInstancesKeepTheirOwn) {
  // A copied mirror with overrides; a copied instance that is itself a mirror; a master layer made
  // in place (mref names its own id) keeps its mref but loses its overrides.
  Element mirror = rect(30, 0);
  mirror.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Id{Id{2}}}, std::vector<std::string>{}};
  with_overrides(mirror, Cats{Category::Fills});
  Element inst = embedded(by_id(31, 1), flow_master());
  inst.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Id{Id{9}}}, std::vector<std::string>{}};
  with_overrides(inst, Cats{Category::Opacity});
  Element self = rect(32, 0);
  self.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Id{Id{32}}}, std::vector<std::string>{}};
  with_overrides(self, Cats{Category::Fills});
  // The root has no links itself; the walk must still reach its children.
  Element root = frame(29, {mirror, inst, self});

  unlink_pasted(root);
  const Element& m = root.children[0];
  EXPECT_FALSE(component_of(m).mref);
  EXPECT_FALSE(component_of(m).ov);
  const Element& i = root.children[1];
  EXPECT_FALSE(component_of(i).mref);
  // A nested instance loses its `mref` but keeps its own overrides.
  EXPECT_EQ(overridden(i), Cats{Category::Opacity});
  EXPECT_TRUE(component_of(i.children[0]).mref);  // its content keeps its bookkeeping
  EXPECT_TRUE(component_of(i.children[1]).slot);
  const Element& s = root.children[2];
  EXPECT_TRUE(component_of(s).mref);
  EXPECT_FALSE(component_of(s).ov);
}

TEST(Freeze, RecordsDifferencesOnceAndStopsAtTheFirstUnmatched) {
  const Element m = master(1, "M", {rect(2, 0x111111ff), rect(3, 0x222222ff), rect(4, 0x333333ff)});
  Element a = embedded(by_id(10, 1), m);
  // The throwaway rectangle serves only as a source for a fill that differs from the master's.
  a.children[0].fills = rect(0, 0xabcdefff).fills;
  a.children[2].fills = rect(0, 0xabcdefff).fills;
  std::swap(a.children[1], a.children[2]);  // 2, 4, 3: after 4 matches, 3 is not found further on
  session::StateMap before;
  freeze(a, m, false, before);
  EXPECT_EQ(overridden(a.children[0]), Cats{Category::Fills});
  EXPECT_EQ(overridden(a.children[1]), Cats{Category::Fills});
  // Only the two recoloured mirrors are recorded. The top element and the untouched layer have no
  // differences and so no entry.
  EXPECT_EQ(before.size(), 2u);
  // Changed after the first freeze, so this layer now differs from its source. It must still gain
  // no override, because the walk stops at it.
  a.children[2].fills = rect(0, 0x999999ff).fills;
  const Element frozen = a;
  freeze(a, m, false, before);
  EXPECT_EQ(a, frozen);  // again: nothing new, and the unmatched mirror stays as it is
  EXPECT_TRUE(overridden(a.children[2]).empty());
}

TEST(Freeze, DeepChainWithoutRecursion) {
  Element m = master(1, "Deep");
  Element* p = &m;
  for (uint64_t i = 2; i < 5000; ++i) {
    p->children.push_back(frame(i));
    // The pointer stays valid because each child list gets a single element and does not grow
    // again.
    p = &p->children.back();
  }
  Element a = embedded(by_id(10000, 1), m);
  // Walks down to the deepest of the 4998 nested frames, the only layer that is changed.
  Element* q = &a;
  while (!q->children.empty()) q = &q->children[0];
  q->rare.mut().rotation = 10.0;
  session::StateMap before;
  freeze(a, m, false, before);
  EXPECT_EQ(overridden(*q), Cats{Category::Rotation});
}

TEST(NestedIn, ContentAtAnyDepthButNotSlotContent) {
  Element inner = by_id(21, 1);
  // The children are set by hand; only the shape of the tree matters here, not mirrored data.
  inner.children = {by_id(22, 1)};
  Element in_slot = by_id(24, 1);
  Element outer = by_id(20, 1);
  outer.children = {inner, slot(frame(23, {in_slot}))};
  doc::Document d = page({outer});
  const session::SceneIndex index = session::SceneIndex::shape_of(d);
  // 22 counts although it lies inside another instance, while 24 is left out because slot 23
  // stands above it.
  EXPECT_EQ(nested_in(index, *index.get(Id{20})), (std::vector<Id>{Id{21}, Id{22}}));
}

TEST(FreezeNested, SkipsMissingAndUnresolved) {
  const Element m = master(1, "M", {rect(2, 0x111111ff)});
  Element a = embedded(by_id(10, 1), m);
  a.children[0].fills = rect(0, 0xabcdefff).fills;
  Element lost = by_id(11, 99);  // master not on the page
  doc::Document d = page({m, a, lost});
  const doc::layout::Layout layout;
  session::StateMap before;
  // The missing id and the instance without a master come first, so the test fails if a skipped id
  // ends the loop.
  const std::vector<Id> ids{Id{12345}, Id{11}, Id{10}};
  freeze_nested(d, layout, ids, before);
  // `roots[1]` is the instance `a` as stored in the page; the local variable is not changed.
  EXPECT_EQ(overridden(d.roots[1].children[0]), Cats{Category::Fills});
  EXPECT_EQ(before.size(), 1u);
}

}  // namespace
}  // namespace pelm::editor::component
