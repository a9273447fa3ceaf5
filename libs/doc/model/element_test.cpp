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
// A braced argument such as `{rect(3)}` is copied into the by-value vector, which is then moved
// into the element.
Element frame(uint64_t id, std::vector<Element> children = {}) {
  Element e(Id{id}, ElementKind::Frame{});
  e.children = std::move(children);
  return e;
}

// Flattens a walk into the ids in visiting order, so one comparison checks both coverage and
// order.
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
  // Siblings are pushed last to first: popping 1 pushes 4 and then 2, so 2 and its child 3 come
  // out before 4, and root 5 waits at the bottom.
  EXPECT_EQ(walk_ids(roots), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST(ElementTree, MutableWalkDescendsIntoChildrenTheVisitorAdds) {
  Document doc;
  doc.roots.push_back(frame(1));
  doc.roots.push_back(rect(9));
  std::vector<uint64_t> seen;
  doc.walk_mut([&](Element& e) {
    seen.push_back(e.id.value);
    // Growing this list is allowed during the walk because the element's children are pushed only
    // after the visitor returns. Adding to `doc.roots` here could reallocate it and leave the
    // walk's stored pointers dangling.
    if (e.id == Id{1}) e.children.push_back(rect(2));
  });
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 9}));
}

TEST(ElementTree, FindReturnsTheFirstMatchInPreOrder) {
  Document doc;
  doc.roots.push_back(frame(1));
  doc.roots[0].children.push_back(rect(7));
  // Two elements share id 7, so the names tell which one was found. A level-by-level search would
  // reach the second root first.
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
  // Changes the deepest element of the copy, so a copy that shared any level with `a` would show
  // the rotation there too.
  b.children[1].children[0].rare.mut().rotation = 45.0;
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.children[1].children[0].rare->rotation.has_value());

  Element c = rect(9);
  c = a;  // copy assignment replaces the whole subtree
  EXPECT_EQ(c, a);
  // `c` is 1(2, 3(4)) here, so the source is owned by the target. Move assignment first takes the
  // source into a local and only then destroys the old subtree; the other order would destroy
  // element 3 before it was read.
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
  // Equality looks at the number of children, not at reserved capacity, so the two clones are
  // equal.
  EXPECT_EQ(reserved, bare);
  EXPECT_EQ(bare.name, "card");
}

TEST(ElementTree, EqualityCoversEveryFieldOfEveryLevel) {
  Element a = frame(1);
  a.children.push_back(rect(2));
  // New elements start with `edited` set, so it is cleared here to let the copy differ in this
  // flag alone.
  a.children[0].edited = false;
  Element b = a;
  b.children[0].edited = true;
  EXPECT_NE(a, b) << "the edited flag of a child counts";

  // Each case starts again from an exact copy of `a`, so a single difference must be enough to
  // break equality.
  b = a;
  b.rare.mut().comments_before.push_back("// note");
  EXPECT_NE(a, b) << "retained comments count";

  b = a;
  b.children.push_back(rect(3));
  EXPECT_NE(a, b) << "child count";

  Element n = rect(5);
  // With the built-in `==` a NaN differs from itself, and an element holding one would never equal
  // its own copy.
  n.rare.mut().rotation = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(n, Element(n)) << "NaN compares by bit pattern";
  Element z = rect(5), mz = rect(5);
  z.rare.mut().rotation = 0.0;
  mz.rare.mut().rotation = -0.0;
  // The built-in `==` calls 0.0 and -0.0 equal; their sign bits differ, so these elements do not
  // compare equal.
  EXPECT_NE(z, mz);
}

TEST(ElementTree, NewElementsAreEditedWithNothingElseSet) {
  Element e(Id{1}, ElementKind::Circle{});
  EXPECT_TRUE(e.edited);
  EXPECT_FALSE(e.source);
  EXPECT_EQ(e.flags, Flags{});
  EXPECT_EQ(*e.rare->component, ComponentProps{});
  EXPECT_EQ(e.kind.name(), "Circle");
}

TEST(ElementEditHook, MarksEditedAndDropsOnlyTheVerbatimText) {
  Element e = rect(1);
  // Puts the element in the state of an unedited row with retained text, so that each effect of
  // the hook is visible.
  e.edited = false;
  e.source = std::string("0000000000000001 r s(10,10) // keep");
  e.rare.mut().inner_lines = {"  // inner"};
  e.rare.mut().inner_line_pos = {0};
  e.keys = {"s"};
  e.rare.mut().comment = std::string("keep");
  e.rare.mut().comments_before = {"// above"};
  // The change does nothing, so whatever differs afterwards was done by the hook itself.
  e.edit([](Element&) {});
  EXPECT_TRUE(e.edited);
  EXPECT_FALSE(e.source);
  EXPECT_TRUE(e.rare->inner_lines.empty());
  EXPECT_TRUE(e.rare->inner_line_pos.empty());
  EXPECT_EQ(e.keys, (std::vector<std::string>{"s"}));
  EXPECT_EQ(*e.rare->comment, "keep");
  EXPECT_EQ(e.rare->comments_before.size(), 1u);

  Element fresh = rect(2);
  Element want = fresh;
  want.rare.mut().rotation = 10.0;
  // `fresh` is already marked edited and has no source or inner lines, so the hook's own steps
  // leave nothing behind and only the rotation remains.
  fresh.edit([](Element& x) { x.rare.mut().rotation = 10.0; });
  EXPECT_EQ(fresh, want) << "an in-memory element only gets the caller's change";
}

TEST(ElementStorage, RareFieldsLiveInOneBlockMadeOnTheFirstWrite) {
  Element plain = rect(1);
  EXPECT_FALSE(plain.rare.stored());
  EXPECT_FALSE(plain.rare->handle) << "an absent block reads as all unset";
  EXPECT_FALSE(plain.rare.stored()) << "reading does not make the block";
  // `blend` is stored in the element itself, and the hook tests `stored()` before it calls
  // `mut()`, so neither step creates the block.
  plain.edit([](Element& x) { x.blend = BlendMode::Multiply; });
  EXPECT_FALSE(plain.rare.stored()) << "the edit hook makes no block to clear inner lines";

  // A block whose fields are all unset equals an absent one, both ways, at any depth.
  Element emptied = rect(1);
  emptied.blend = BlendMode::Multiply;
  emptied.rare.mut().handle = std::string("h");
  // Resetting the field leaves the block in place with nothing set, which is the state compared
  // with an absent block below.
  emptied.rare.mut().handle.reset();
  EXPECT_TRUE(emptied.rare.stored());
  EXPECT_EQ(plain, emptied);
  EXPECT_EQ(emptied, plain);
  EXPECT_EQ(frame(9, {plain}), frame(9, {emptied}));

  // Copies carry the block, deep: changing the copy's rare fields leaves the original alone.
  Element a = frame(2, {rect(3)});
  a.children[0].rare.mut().dash_comment = std::string("note");
  a.children[0].rare.mut().placements.push_back(Placement{});
  Element b = a;
  EXPECT_EQ(a, b);
  b.children[0].rare.mut().dash_comment = std::string("other");
  EXPECT_EQ(*a.children[0].rare->dash_comment, "note");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.children[0].shallow_clone().rare->placements.size(), 1u);

  // The diagnostic text lists the rare fields in their usual places, set or not.
  EXPECT_EQ(debug_text(plain), debug_text(emptied));
  EXPECT_NE(debug_text(plain).find("name: None, handle: None, position: None"), std::string::npos);
  EXPECT_NE(debug_text(a.children[0]).find("dash_comment: Some(\"note\")"), std::string::npos);
}

TEST(ElementStorage, RetainedRowTextIsOneBlock) {
  OptText none;
  OptText empty(std::string_view{});
  OptText row("0000000000000001 r \"a\"");
  EXPECT_FALSE(none);
  EXPECT_TRUE(empty) << "an empty text is present";
  EXPECT_NE(none, empty);
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(*row, "0000000000000001 r \"a\"");
  // Sixteen digits, a space, `r`, another space and the three characters of the quoted name: 16 +
  // 1 + 1 + 1 + 3 = 22.
  EXPECT_EQ(row->size(), 22u);

  OptText copy = row;
  EXPECT_EQ(copy, row);
  EXPECT_NE(copy.block(), row.block()) << "copies are deep";
  OptText moved = std::move(copy);
  EXPECT_EQ(moved, row);
  copy = moved;
  // Self-assignment must keep the text; releasing the old block before reading the source would
  // lose it.
  copy = copy;
  EXPECT_EQ(copy, row);
  copy = none;
  EXPECT_FALSE(copy);
  copy = std::nullopt;
  EXPECT_FALSE(copy);

  std::string shown;
  describe(shown, row);
  EXPECT_EQ(shown, "Some(\"0000000000000001 r \\\"a\\\"\")");
}

TEST(ElementTree, MovesDoNotThrow) {
  // Checked at compile time. When a vector grows, it moves its items only if their move
  // constructor cannot throw; otherwise it copies copyable ones, which here would mean a deep copy
  // of each subtree.
  static_assert(std::is_nothrow_move_constructible_v<Element>);
  static_assert(std::is_nothrow_move_assignable_v<Element>);
  static_assert(std::is_nothrow_move_constructible_v<Document>);
}


TEST(ElementTree, AMillionLevelChainNeedsNoDeepStack) {
  static constexpr uint64_t DEPTH = 1'000'000;
  // 256 * 1024 is 262,144 bytes for 1,000,000 levels, about a quarter of a byte per level, so one
  // call frame per level could not fit.
  ASSERT_TRUE(base::run_with_stack(256 * 1024, [] {
    Document doc;
    doc.roots.push_back(rect(0));
    Element* tip = &doc.roots[0];
    for (uint64_t i = 1; i < DEPTH; ++i) {
      tip->children.push_back(rect(i));
      // Each `children` vector receives exactly one element and is never reallocated afterwards,
      // so `tip` stays valid, also for the rename further down.
      tip = &tip->children[0];
    }
    EXPECT_EQ(doc.element_count(), DEPTH);
    uint64_t visited = 0;
    doc.walk([&](const Element&) { ++visited; });
    EXPECT_EQ(visited, DEPTH);
    // Ids run from 0 to 999,999, so this one is the deepest element and the search has to go
    // through the whole chain.
    EXPECT_NE(doc.find(Id{DEPTH - 1}), nullptr);

    Document copy = doc;
    EXPECT_EQ(copy, doc);
    // Only the last level differs now, so the comparison must descend all the way before it can
    // report inequality.
    tip->name = "changed";
    EXPECT_NE(copy, doc);
    doc = Document{};  // releases one chain; `copy` goes at the end of the scope
  }));
}

}  // namespace
}  // namespace pelm::doc
