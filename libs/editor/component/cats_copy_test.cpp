/*
 * Tests `copy` and `differing` against each other. Seeded random pairs of elements check that
 * categories copied from a master no longer differ and that id, children and most component data
 * stay as they were. A table of small hand-built pairs then fixes the rules that random data would
 * not explain. The last argument of both functions says whether the layer lies inside an instance
 * (true) or is its top element (false).
 */
#include <gtest/gtest.h>

#include "doc/delta/testing/gen.h"
#include "editor/component/cats.h"
#include "editor/component/test_support.h"

namespace pelm::editor::component {
namespace {

using doc::Element;
using doc::delta::testing::Rng;
using K = doc::ElementKind;

// A random set of categories, sometimes all of them.
Cats random_cats(Rng& r) {
  // The mask below drops bits outside ALL_CATS, so a random set names existing categories only.
  if (r.chance(20)) return ALL_CATS;
  return Cats(static_cast<uint32_t>(r.next()) & ALL_CATS.bits);
}

// Component data and the children that `copy` must leave alone.
void give_component_data(Rng& r, Element& e) {
  auto& c = e.rare.mut().component.mut();
  c.comp = r.chance(50), c.slot = r.chance(50);
  if (r.chance(50)) c.ov = {{"fills", r.text()}};
  if (r.chance(50)) c.variant = {{{r.text(), r.text()}}};
  // Set in each call, unlike the optional parts around it, so every compared round has a link that
  // `copy` could damage.
  c.mref = std::pair{doc::Target{doc::Target::Id{doc::Id{r.next()}}}, std::vector<std::string>{}};
  if (r.chance(50)) e.children.push_back(testing::frame(r.next()));
}

TEST(CategoryCopy, CopiedCategoriesNoLongerDiffer) {
  Rng r(63);
  int same_kind = 0;
  for (int round = 0; round < 6000; ++round) {
    Element a = doc::delta::testing::random_element(r, doc::Id{1});
    Element m = doc::delta::testing::random_element(r, doc::Id{2});
    if (r.chance(60)) m.kind = a.kind;  // same case, sometimes the same payload
    give_component_data(r, a);
    const bool inside = r.chance(60);
    Cats cats = random_cats(r);
    // `index()` compares which alternative the kind holds, not its payload: two rectangles with
    // different data count as the same kind.
    const bool kinds = a.kind.index() != m.kind.index();
    if (kinds) {
      if (!inside) continue;  // the top element never changes kind
      // A kind moves only with the category that stands for it, as the rectangle-to-ellipse rule
      // below shows. Adding that category makes each round with two kinds one in which the kind is
      // replaced. The master's kind is the first argument, since it decides first.
      cats |= kind_category(m.kind, a.kind);
    } else {
      ++same_kind;
    }
    // Taken before the call because `copy` changes `a` in place.
    const Element before = a;
    copy(a, m, cats, inside);
    // Masked with `cats`, because categories that were not copied may still differ.
    const Cats left = differing(a, m, inside) & cats;
    ASSERT_TRUE(left.empty()) << "round " << round << " left " << left.bits << " cats " << cats.bits
                              << " inside " << inside << "\n" << before << "\n" << m;
    // Never touched: id, children, component data other than "at".
    EXPECT_EQ(a.id, before.id);
    EXPECT_EQ(a.children, before.children);
    const auto &ca = *a.rare->component, &cb = *before.rare->component;
    EXPECT_TRUE(doc::same(ca.mref, cb.mref) && ca.ov == cb.ov && ca.comp == cb.comp && ca.slot == cb.slot &&
                doc::same(ca.axes, cb.axes) && doc::same(ca.variant, cb.variant));
  }
  // Guards the test itself: if the generator seldom gave equal kinds, copying between payloads of
  // one kind would go almost untested while the loop still passed.
  EXPECT_GT(same_kind, 1000);
}

TEST(CategoryCopy, CopyingEverythingLeavesNothingDiffering) {
  Rng r(64);
  for (int round = 0; round < 2000; ++round) {
    Element a = doc::delta::testing::random_element(r, doc::Id{1});
    Element m = doc::delta::testing::random_element(r, doc::Id{2});
    const bool inside = r.chance(50);
    // The top element keeps its kind, so it has to be an instance before it is compared with a
    // random master.
    if (!inside) a = testing::instance(1, doc::Target::Word{"M"});
    copy(a, m, inside ? ALL_CATS : ROOT_MASK, inside);
    // ROOT_MASK leaves out rotation, both flips, visibility and name. An empty result here
    // therefore also shows that `differing` does not report those for a top element.
    ASSERT_TRUE(differing(a, m, inside).empty()) << round << " " << differing(a, m, inside).bits;
  }
}

// Sets nothing but id and kind, so each rule below differs only in the fields it assigns itself.
Element rect(uint64_t id) { return Element(doc::Id{id}, K::Rect{}); }

TEST(CategoryCopy, Rules) {
  using C = Category;
  struct Case {
    const char* what;
    std::function<bool()> holds;
  } cases[] = {
      {"flip: FlipV alone onto no flip from a vertically flipped master", [] {
         Element a = rect(1), m = rect(2);
         // The second value is the vertical axis. Copying FlipV alone onto an absent flip takes
         // true for it and false for the horizontal one, giving {false, true}.
         m.flip = std::pair{true, true};
         copy(a, m, C::FlipV, true);
         return a.flip == std::pair{false, true};
       }},
      {"flip: from an unflipped master the flip stays absent", [] {
         Element a = rect(1), m = rect(2);
         // The merged result would be {false, false}; it has to remain absent instead of becoming
         // an explicit pair.
         m.flip = std::pair{false, false};
         copy(a, m, C::FlipV, true);
         return !a.flip;
       }},
      {"flip: both axes copy the master's flip as it is", [] {
         Element a = rect(1), m = rect(2);
         a.flip = std::pair{true, true};
         // With both axes in the set the master's optional is taken whole: {true, true} becomes
         // absent, as in `m`.
         copy(a, m, Cats(C::FlipH) | C::FlipV, true);
         return !a.flip;
       }},
      {"fill extent: kept under a fill dimension, cleared without one", [] {
         Element a = rect(1), m = rect(2);
         a.size = doc::Size{doc::Dim::Fixed{5}, doc::Dim::Fixed{5}, std::pair{7.0, 8.0}};
         m.size = doc::Size{doc::Dim::Fill{}, doc::Dim::Fixed{9}, std::pair{1.0, 1.0}};
         // Taken before the first copy, so both halves start from the same extent {7, 8}.
         Element b = a;
         copy(a, m, C::LayoutBehavior, true);
         // The first copy saw a fill width and kept the layer's own {7, 8}, not the master's {1,
         // 1}. With both dimensions fixed, the second must clear the extent.
         m.size->w = doc::Dim::Fixed{3};
         copy(b, m, C::LayoutBehavior, true);
         return a.size->ext == std::pair{7.0, 8.0} && !b.size->ext && b.size->h.is<doc::Dim::Fixed>();
       }},
      {"an explicit empty fill stack differs from none", [] {
         Element a = rect(1), m = rect(2);
         // Neither element has fills; only the kept key "f" tells an explicit empty stack from a
         // missing one.
         m.keys = doc::KeyList{"f"};
         return differing(a, m, true).has(C::Fills);
       }},
      {"a rectangle master that becomes an ellipse is a ParentData change", [] {
         Element a = rect(1), m(doc::Id{2}, K::Circle{});
         // Evaluated before the copies, which change `a`.
         const bool pd = differing(a, m, true).has(C::ParentData);
         copy(a, m, C::RectangleData, true);  // without ParentData the kind stays
         const bool kept = a.kind.is<K::Rect>();
         copy(a, m, C::ParentData, true);
         return pd && kept && a.kind.is<K::Circle>();
       }},
      {"a corner radius is ParentData on a frame, RectangleData on a rectangle", [] {
         Element f1 = testing::frame(1), f2 = testing::frame(2), r1 = rect(3), r2 = rect(4);
         f2.radius = doc::CornerRadius{};
         r2.radius = doc::CornerRadius{};
         // Equality, not `has`, so that no second category may be reported for the same radius.
         return differing(f1, f2, true) == Cats(C::ParentData) && differing(r1, r2, true) == Cats(C::RectangleData);
       }},
      {"the top element: embedded head compared, position and name not", [] {
         Element a = testing::instance(1, doc::Target::Word{"M"}), m = testing::frame(2);
         m.position = doc::Position{doc::Coord::Value{4}, doc::Coord::Value{4}};
         m.name = "M";
         // Only the head differs, although `m` also has a position and a name that `a` lacks.
         const bool head = differing(a, m, false) == Cats(C::ParentData);
         copy(a, m, ROOT_MASK, false);
         // Relies on the copy leaving the kind an instance; the master's frame is recorded as the
         // head "fr" in its payload.
         const auto& inst = *a.kind.get_if<K::Instance>()->instance;
         return head && inst.embedded && inst.embed_extra.size() == 1 && inst.embed_extra[0].text == "fr" &&
                !a.position && !a.name && differing(a, m, false).empty();
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

}  // namespace
}  // namespace pelm::editor::component
