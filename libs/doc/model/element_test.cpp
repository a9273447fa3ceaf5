// Tree operations of elements and documents: walks, search, counting, copying, comparing and
// release, including trees far deeper than a thread's stack could recurse through.
#include "doc/model/element.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/stack_thread.h"

#include "doc/model/document.h"

namespace pelm::doc {
namespace {

Element rect(uint64_t id) { return Element(Id{id}, ElementKind::Rect{}); }
Element frame(uint64_t id, std::vector<Element> children = {}) {
  Element e(Id{id}, ElementKind::Frame{});
  e.children = std::move(children);
  return e;
}

std::vector<uint64_t> walk_ids(std::span<const Element> roots) {
  std::vector<uint64_t> ids;
  walk_all(roots, [&](const Element& e) { ids.push_back(e.id.value); });
  return ids;
}

TEST(ElementTree, WalksInPreOrder) {
  EXPECT_TRUE(walk_ids({}).empty());
  std::vector<Element> one;
  one.push_back(rect(1));
  EXPECT_EQ(walk_ids(one), (std::vector<uint64_t>{1}));

  std::vector<Element> roots;
  roots.push_back(frame(1, {}));
  roots[0].children.push_back(frame(2, {}));
  roots[0].children[0].children.push_back(rect(3));
  roots[0].children.push_back(rect(4));
  roots.push_back(rect(5));
  EXPECT_EQ(walk_ids(roots), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST(ElementTree, MutableWalkDescendsIntoChildrenTheVisitorAdds) {
  Document doc;
  doc.roots.push_back(frame(1));
  doc.roots.push_back(rect(9));
  std::vector<uint64_t> seen;
  doc.walk_mut([&](Element& e) {
    seen.push_back(e.id.value);
    if (e.id == Id{1}) e.children.push_back(rect(2));
  });
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 9}));
}

TEST(ElementTree, FindReturnsTheFirstMatchInPreOrder) {
  Document doc;
  doc.roots.push_back(frame(1));
  doc.roots[0].children.push_back(rect(7));
  doc.roots[0].children[0].name = "deep";
  doc.roots.push_back(rect(7));
  doc.roots[1].name = "later sibling";
  ASSERT_NE(doc.find(Id{7}), nullptr);
  EXPECT_EQ(doc.find(Id{7})->name, "deep");

  Element parent = frame(3);
  parent.children.push_back(frame(3));
  EXPECT_EQ(find_in(std::span<const Element>(&parent, 1), Id{3}), &parent) << "parent before descendant";
  EXPECT_EQ(doc.find(Id{42}), nullptr);
}

TEST(ElementTree, CountsElementsAtAllLevels) {
  Document doc;
  EXPECT_EQ(doc.element_count(), 0u);
  doc.roots.push_back(frame(1));
  doc.roots[0].children.push_back(rect(2));
  doc.roots[0].children.push_back(frame(3));
  doc.roots[0].children[1].children.push_back(rect(4));
  doc.roots.push_back(rect(5));
  EXPECT_EQ(doc.element_count(), 5u);
}

TEST(ElementTree, CopiesAreDeepAndKeepChildOrder) {
  Element a = frame(1);
  a.children.push_back(rect(2));
  a.children.push_back(frame(3));
  a.children[1].children.push_back(rect(4));
  Element b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(walk_ids(std::span<const Element>(&b, 1)), (std::vector<uint64_t>{1, 2, 3, 4}));
  b.children[1].children[0].rotation = 45.0;
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.children[1].children[0].rotation.has_value());

  Element c = rect(9);
  c = a;  // copy assignment replaces the whole subtree
  EXPECT_EQ(c, a);
  c = std::move(c.children[1]);  // moving a descendant over its ancestor
  EXPECT_EQ(c.id, Id{3});
  ASSERT_EQ(c.children.size(), 1u);
  EXPECT_EQ(c.children[0].id, Id{4});
}

TEST(ElementTree, ShallowClonesDropChildren) {
  Element a = frame(1);
  a.name = "card";
  a.children.push_back(rect(2));
  a.children.push_back(rect(3));
  Element reserved = a.clone_shallow();
  Element bare = a.shallow_clone();
  EXPECT_TRUE(reserved.children.empty());
  EXPECT_GE(reserved.children.capacity(), 2u);
  EXPECT_TRUE(bare.children.empty());
  EXPECT_EQ(reserved, bare);
  EXPECT_EQ(bare.name, "card");
}

TEST(ElementTree, EqualityCoversEveryFieldOfEveryLevel) {
  Element a = frame(1);
  a.children.push_back(rect(2));
  a.children[0].edited = false;
  Element b = a;
  b.children[0].edited = true;
  EXPECT_NE(a, b) << "the edited flag of a child counts";

  b = a;
  b.comments_before.push_back("// note");
  EXPECT_NE(a, b) << "retained comments count";

  b = a;
  b.children.push_back(rect(3));
  EXPECT_NE(a, b) << "child count";

  Element n = rect(5);
  n.rotation = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(n, Element(n)) << "NaN compares by bit pattern";
  Element z = rect(5), mz = rect(5);
  z.rotation = 0.0;
  mz.rotation = -0.0;
  EXPECT_NE(z, mz);
}

TEST(ElementTree, NewElementsAreEditedWithNothingElseSet) {
  Element e(Id{1}, ElementKind::Circle{});
  EXPECT_TRUE(e.edited);
  EXPECT_FALSE(e.source);
  EXPECT_EQ(e.flags, Flags{});
  EXPECT_EQ(*e.component, ComponentProps{});
  EXPECT_EQ(e.kind.name(), "Circle");
}

TEST(ElementEditHook, MarksEditedAndDropsOnlyTheVerbatimText) {
  Element e = rect(1);
  e.edited = false;
  e.source = std::string("0000000000000001 r s(10,10) // keep");
  e.inner_lines = {"  // inner"};
  e.inner_line_pos = {0};
  e.keys = {"s"};
  e.comment = std::string("keep");
  e.comments_before = {"// above"};
  e.edit([](Element&) {});
  EXPECT_TRUE(e.edited);
  EXPECT_FALSE(e.source);
  EXPECT_TRUE(e.inner_lines.empty());
  EXPECT_TRUE(e.inner_line_pos.empty());
  EXPECT_EQ(e.keys, (std::vector<std::string>{"s"}));
  EXPECT_EQ(*e.comment, "keep");
  EXPECT_EQ(e.comments_before.size(), 1u);

  Element fresh = rect(2);
  Element want = fresh;
  want.rotation = 10.0;
  fresh.edit([](Element& x) { x.rotation = 10.0; });
  EXPECT_EQ(fresh, want) << "an in-memory element only gets the caller's change";
}

TEST(ElementTree, MovesDoNotThrow) {
  static_assert(std::is_nothrow_move_constructible_v<Element>);
  static_assert(std::is_nothrow_move_assignable_v<Element>);
  static_assert(std::is_nothrow_move_constructible_v<Document>);
}


TEST(ElementTree, AMillionLevelChainNeedsNoDeepStack) {
  static constexpr uint64_t DEPTH = 1'000'000;
  ASSERT_TRUE(base::run_with_stack(256 * 1024, [] {
    Document doc;
    doc.roots.push_back(rect(0));
    Element* tip = &doc.roots[0];
    for (uint64_t i = 1; i < DEPTH; ++i) {
      tip->children.push_back(rect(i));
      tip = &tip->children[0];
    }
    EXPECT_EQ(doc.element_count(), DEPTH);
    uint64_t visited = 0;
    doc.walk([&](const Element&) { ++visited; });
    EXPECT_EQ(visited, DEPTH);
    EXPECT_NE(doc.find(Id{DEPTH - 1}), nullptr);

    Document copy = doc;
    EXPECT_EQ(copy, doc);
    tip->name = "changed";
    EXPECT_NE(copy, doc);
    doc = Document{};  // releases one chain; `copy` goes at the end of the scope
  }));
}

}  // namespace
}  // namespace pelm::doc
