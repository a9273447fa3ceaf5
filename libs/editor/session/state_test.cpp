/*
 * Checks the element-state helpers in three ways: hand-built elements for copying and writing
 * back, single-field changes with known answers for the comparisons, and random pages whose layout
 * and scene index are computed before and after an edit. The random test shows one direction only:
 * equal inputs must give equal results, while differing inputs may still give the same result.
 * Byte counts are written with `sizeof`, so they follow the types as these grow.
 */
#include "editor/session/state.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/stack_thread.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/session/index.h"
#include "editor/session/test_support.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using doc::Pin;
using testing::Rng;

// Fills the retained row source and adds a child, so a copy or comparison that treats them wrongly
// has something to show.
Element sample() {
  Element e(Id{1}, ElementKind::Rect{});
  e.name = "card";
  e.source = std::string("r 0000000000000001 \"card\"");
  e.rare.mut().inner_lines.push_back("  // kept");
  e.rare.mut().inner_line_pos.push_back(3);
  // Must be false here, because a later check sets it to true and expects the content to stay the
  // same.
  e.edited = false;
  e.children.emplace_back(Id{2}, ElementKind::Circle{});
  return e;
}

TEST(ElementState, ShallowWriteAndUnsourced) {
  const Element e = sample();
  const Element s = shallow(e);
  EXPECT_TRUE(s.children.empty());
  EXPECT_TRUE(same_content(e, s));
  // The plain copy keeps the row source; only `shallow_unsourced` drops it.
  EXPECT_TRUE(s.source);

  const Element u = shallow_unsourced(e);
  EXPECT_FALSE(u.source);
  EXPECT_TRUE(u.rare->inner_lines.empty() && u.rare->inner_line_pos.empty());
  EXPECT_FALSE(u.edited);  // the mark is copied
  EXPECT_EQ(u.name, e.name);

  // A state carrying children does not replace the target's.
  Element target(Id{1}, ElementKind::Rect{});
  // The target's child is 5 and the state's is 2, so the ids tell whose children survived.
  target.children.emplace_back(Id{5}, ElementKind::Rect{});
  Element state = sample();
  state.rare.mut().rotation = 30;
  write(target, state);
  ASSERT_EQ(target.children.size(), 1u);
  EXPECT_EQ(target.children[0].id, Id{5});
  EXPECT_EQ(target.rare->rotation, 30);
  EXPECT_EQ(target.name, "card");

  StateMap map;
  EXPECT_TRUE(enter(map, e));
  // Same id as `e` but another name, so the name in the map shows which state was kept.
  Element later = e;
  later.name = "other";
  EXPECT_FALSE(enter(map, later));
  EXPECT_EQ(map.at(Id{1})->name, "card");
  EXPECT_TRUE(map.at(Id{1})->children.empty());
}

TEST(ElementState, SameContentIgnoresExactlyTheRowSourceAndEditedMark) {
  // Each own field changed alone: only the last four leave the content the same.
  Rng r{3};
  const Element base = sample();
  size_t ignored = 0, differing = 0;
  // Each call starts from a fresh copy of `base`, so the changes never add up.
  auto check = [&](auto set, bool ignored_field) {
    Element e = base;
    set(e);
    EXPECT_EQ(same_content(base, e), ignored_field);
    (ignored_field ? ignored : differing) += 1;
  };
  check([](Element& e) { e.source = std::string("x"); }, true);
  check([](Element& e) { e.source.reset(); }, true);
  check([](Element& e) { e.rare.mut().inner_lines.push_back("y"); }, true);
  check([](Element& e) { e.rare.mut().inner_line_pos.push_back(9); }, true);
  check([](Element& e) { e.edited = true; }, true);
  // The children are not among the own fields at all, yet clearing them belongs with the changes
  // that must go unnoticed.
  check([](Element& e) { e.children.clear(); }, true);
  check([](Element& e) { e.id = Id{3}; }, false);
  check([](Element& e) { e.name = "x"; }, false);
  // The base has no rotation, and an explicit zero, of either sign, is not the same as none.
  check([](Element& e) { e.rare.mut().rotation = 0.0; }, false);
  check([](Element& e) { e.rare.mut().rotation = -0.0; }, false);
  check([](Element& e) { e.keys.push_back("p"); }, false);
  check([](Element& e) { e.rare.mut().comments_before.push_back("// a"); }, false);
  check([](Element& e) { e.rare.mut().continuation_comments.push_back("// b"); }, false);
  check([](Element& e) { e.rare.mut().empty_parens = true; }, false);
  check([](Element& e) { e.rare.mut().flags_off.clip = true; }, false);
  check([](Element& e) { e.rare.mut().component.mut().slot = true; }, false);
  // Two changes to the source, two to the continuation lines, one to the mark and one to the
  // children.
  EXPECT_EQ(ignored, 6u);

  // NaN compares by its bits: an element holding one is never "changed" by itself.
  Element nan = base;
  nan.rare.mut().rotation = std::numeric_limits<double>::quiet_NaN();
  // A second NaN sits inside a bound value, so the bitwise comparison has to reach into nested
  // fields too.
  nan.opacity = doc::Bound<double>{std::numeric_limits<double>::quiet_NaN(), std::string("o/half")};
  const Element copy = nan;
  EXPECT_TRUE(same_content(nan, copy));
  EXPECT_TRUE(same_layout_inputs(nan, copy));
  EXPECT_TRUE(same_index_inputs(nan, copy));
}

TEST(ElementState, ComparisonCases) {
  const Element plain(Id{1}, ElementKind::Frame{});
  auto with = [&](auto set) {
    Element e = plain;
    set(e);
    return e;
  };
  struct Case {
    const char* what;
    Element a, b;
    // The answers expected from the three comparisons, where true means the two elements count as
    // the same.
    bool content, layout, index;
  };
  const Case cases[] = {
      {"pin (l, t) vs none", with([](Element& e) {
         // `is_pinned` treats (leading, leading) like no pin, so the content differs while the
         // index inputs do not.
         e.pin = std::pair{Pin::Leading, Pin::Leading};
       }),
       plain, false, true, true},
      {"pin (lr, t) vs none", with([](Element& e) {
         // One side other than leading is enough to count as pinned, which the index has to know
         // about.
         e.pin = std::pair{Pin::Both, Pin::Leading};
       }),
       plain, false, true, false},
      {"two oriented boxes", with([](Element& e) { e.rare.mut().obb = std::array<double, 8>{}; }),
       with([](Element& e) { e.rare.mut().obb = std::array<double, 8>{1}; }), false, true, true},
      {"oriented box vs none", with([](Element& e) { e.rare.mut().obb = std::array<double, 8>{}; }), plain,
       false, true, false},
      {"variant absent vs empty", plain,
       with([](Element& e) { e.rare.mut().component.mut().variant = std::vector<doc::AxisValue>{}; }), false,
       false, false},
      {"variant values differ", with([](Element& e) {
         // Both sides have variant values, so only the index comparison, which looks at the
         // values, sees the change. Absent against empty, the case above, differs for layout as
         // well.
         e.rare.mut().component.mut().variant = {{{"a", "1"}}};
       }),
       with([](Element& e) {
         e.rare.mut().component.mut().variant = {{{"a", "2"}}};
       }),
       false, true, false},
      {"fill colour", plain, with([](Element& e) { e.fills.push_back(doc::FillLayer{}); }), false,
       true, true},
      {"rotation", plain, with([](Element& e) { e.rare.mut().rotation = 45.0; }), false, false, true},
      {"name", plain, with([](Element& e) { e.name = "n"; }), false, true, true},
      {"axes declared", with([](Element& e) { e.rare.mut().component.mut().comp = true; }),
       with([](Element& e) {
         // `comp` is set on both sides, so the declared axes are the only difference.
         e.rare.mut().component.mut().comp = true, e.rare.mut().component.mut().axes = {{doc::AxisDecl{}}};
       }),
       false, false, true},
      {"ov names parentData on an instance", Element(Id{1}, ElementKind::Instance{}),
       [] {
         Element e(Id{1}, ElementKind::Instance{});
         // `same_layout_inputs` does not compare `ov` itself; the difference reaches it through
         // the component bits.
         e.rare.mut().component.mut().ov = {{"parentData"}};
         return e;
       }(),
       false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_content(c.a, c.b), c.content) << c.what;
    EXPECT_EQ(same_layout_inputs(c.a, c.b), c.layout) << c.what;
    EXPECT_EQ(same_index_inputs(c.a, c.b), c.index) << c.what;
  }

  // A master that gains VARIANT_SET only through a child's variant values keeps its layout inputs.
  Element master = with([](Element& e) { e.rare.mut().component.mut().comp = true; });
  Element grown = master;
  grown.children.push_back(with([](Element& e) { e.rare.mut().component.mut().variant = {{{"a", "1"}}}; }));
  // The bits really do differ, so the equality that follows rests on VARIANT_SET being masked out.
  EXPECT_NE(Comp::of(master).bits, Comp::of(grown).bits);
  EXPECT_TRUE(same_layout_inputs(master, grown));
}

// Random single-field edits: equal layout inputs give the same placements, and equal layout and
// index inputs give the same index.
TEST(ElementState, ComparisonsMeanWhatSettlingReliesOn) {
  Rng r{17};
  doc::layout::testing::FakeMeasurer measurer;
  int layout_same = 0, index_same = 0, layout_differs = 0;
  for (int round = 0; round < 300; ++round) {
    auto page = doc::delta::testing::random_page(r, 12);
    std::vector<Element*> els;
    // The pointers lead into the page itself, so the chosen element is edited in place between the
    // two layouts.
    page.doc.walk_mut([&](Element& e) { els.push_back(&e); });
    Element& el = *els[r.below(static_cast<uint32_t>(els.size()))];
    // Taken before the edit. A copy without children is enough, since the comparisons of the
    // element's own fields are what is on trial.
    const Element before = shallow(el);
    auto [layout_before, w1] = doc::layout::compute_resumable(page.doc, measurer);
    const SceneIndex index_before = SceneIndex::build(page.doc, layout_before);
    using doc::delta::testing::randomize;
    // Draws 0 to 14 rewrite one field each; 15 falls through to `poke`.
    switch (r.below(16)) {
      case 0:
        randomize(r, el.name);
        break;
      case 1:
        randomize(r, el.position);
        break;
      case 2:
        randomize(r, el.size);
        break;
      case 3:
        randomize(r, el.rare.mut().rotation);
        break;
      case 4:
        randomize(r, el.flip);
        break;
      case 5:
        randomize(r, el.pin);
        break;
      case 6:
        randomize(r, el.flags);
        break;
      case 7:
        randomize(r, el.fills);
        break;
      case 8:
        randomize(r, el.rare.mut().obb);
        break;
      case 9:
        randomize(r, el.rare.mut().component.mut());
        break;
      case 10:
        randomize(r, el.rare.mut().al_patch);
        break;
      case 11:
        randomize(r, el.rare.mut().min);
        break;
      case 12:
        randomize(r, el.opacity);
        break;
      case 13:
        randomize(r, el.rare.mut().skew);
        break;
      case 14:
        randomize(r, el.radius);
        break;
      default:
        testing::poke(r, el, page.layout);
        break;
    }
    auto [layout_after, w2] = doc::layout::compute_resumable(page.doc, measurer);
    // Nothing can be asserted here: an edit may change an input and still leave the placements
    // alone. The round is only counted.
    if (!same_layout_inputs(before, el)) {
      ++layout_differs;
      continue;
    }
    ++layout_same;
    ASSERT_TRUE(layout_before.placed == layout_after.placed) << round;
    // The index is built from the layout, so its inputs are worth comparing only once the layout
    // inputs agree.
    if (!same_index_inputs(before, el)) continue;
    ++index_same;
    ASSERT_TRUE(SceneIndex::build(page.doc, layout_after).same_nodes(index_before)) << round;
  }
  // Every finished round is counted as either the same or different for layout, 300 in all. The
  // lower bounds keep the test from passing on draws that hardly reach the assertions.
  EXPECT_GT(layout_same, 50);
  EXPECT_GT(index_same, 30);
  EXPECT_GT(layout_differs, 50);
}

TEST(ElementState, ElementBytes) {
  Element e(Id{1}, ElementKind::Rect{});
  const uint64_t bare = element_bytes(e);
  // A new element has no stored rare block and owns no text or lists, so its own size is the whole
  // count.
  EXPECT_EQ(bare, sizeof(Element));
  e.name = "";
  EXPECT_EQ(element_bytes(e), bare);  // empty texts count nothing
  e.name = std::string(20, 'n');
  EXPECT_EQ(element_bytes(e), bare + 8 + 20 + 16);  // a long name has a block with its length
  e.name = "abcd";
  EXPECT_EQ(element_bytes(e), bare);  // a short name sits in place
  Element parent(Id{2}, ElementKind::Frame{});
  parent.children.push_back(e);
  // The child appears as a slot in the parent's list, with 16 bytes for the block, and again
  // through its own count.
  EXPECT_EQ(element_bytes(parent), bare + sizeof(Element) + 16 + element_bytes(e));
  doc::FillLayer grad;
  grad.paint = doc::Paint::Linear{.stops = {doc::Stop{}, doc::Stop{}}};
  e.fills.push_back(grad);
  // Two blocks: the layer list of the element and, inside the paint, the list of two stops. The
  // short name still adds nothing.
  EXPECT_EQ(element_bytes(e), bare + sizeof(doc::FillLayer) + 16 + 2 * sizeof(doc::Stop) + 16);
}

TEST(ElementState, DeepTreesNeedNoRecursion) {
  const doc::Document page = testing::deep_page(10'000);
  const doc::Document other = page;
  // A stack of 256 KiB leaves about 26 bytes for each of the 10,000 levels, too little for a call
  // per level, so a recursive walk would overflow.
  bool ok = base::run_with_stack(256 << 10, [&] {
    // Each of the 10,000 elements counts its own size, and the 9,999 with a child add one list
    // slot and 16 bytes.
    EXPECT_EQ(element_bytes(page.roots[0]),
              10'000 * sizeof(Element) + 9'999 * (sizeof(Element) + 16));
    // The comparisons look at the root's own fields and do not go down the tree.
    EXPECT_TRUE(same_content(page.roots[0], other.roots[0]));
    EXPECT_TRUE(same_layout_inputs(page.roots[0], other.roots[0]));
    EXPECT_TRUE(same_index_inputs(page.roots[0], other.roots[0]));
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace pelm::editor::session
