/*
 * Tests the category sets and the bookkeeping built on them: which categories an element
 * overrides, how names enter and leave its "ov" list, and how the kept key order follows. It also
 * fixes which category stands for a change of kind and which head an element gives its children as
 * parent.
 */
#include "editor/component/cats.h"

#include <gtest/gtest.h>

#include "doc/bl/kind.h"
#include "editor/component/test_support.h"

namespace pelm::editor::component {
namespace {

using doc::Element;
using K = doc::ElementKind;

std::vector<std::string> keys_of(const Element& e) { return {e.keys.begin(), e.keys.end()}; }

TEST(Cats, MembersInCategoryOrderAndTheRootMask) {
  // Built out of order on purpose: `iter` must give category order, not the order of insertion.
  const Cats c = Cats(Category::Name) | Category::Fills | Category::DesignSystem;
  EXPECT_EQ(c.iter(), (std::vector{Category::Fills, Category::Name, Category::DesignSystem}));
  for (Category gone : {Category::Rotation, Category::FlipH, Category::FlipV, Category::Visible, Category::Name})
    EXPECT_FALSE(ROOT_MASK.has(gone));
  // Adding back exactly these five gives the full set, so the root mask lacks no other category.
  EXPECT_EQ(ROOT_MASK | Category::Rotation | Category::FlipH | Category::FlipV | Category::Visible | Category::Name,
            ALL_CATS);
}

TEST(Cats, OverriddenReadsOvThenMrefAndSkipsUnknownNames) {
  Element e = testing::frame(1);
  auto& c = e.rare.mut().component.mut();
  c.ov = {{"Fills", "isVisible", "nonsense"}};  // the declaration name protects nothing
  c.mref = std::pair{doc::Target{doc::Target::Id{doc::Id{2}}}, std::vector<std::string>{"opacity"}};
  // The result joins both lists: visibility from "isVisible" in `ov`, opacity from the names kept
  // beside the `mref` target.
  EXPECT_EQ(overridden(e), Cats(Category::Visible) | Category::Opacity);
}

TEST(Cats, WithOverridesAppendsOnceAndListsOvAfterMref) {
  // "ov" goes right after "mref", or to the front when there is no "mref". A key already present
  // stays where it is.
  struct Case {
    std::vector<std::string> keys, want;
  } cases[] = {
      {{"s", "mref", "f"}, {"s", "mref", "ov", "f"}},
      {{"s", "f"}, {"ov", "s", "f"}},
      {{"ov", "mref"}, {"ov", "mref"}},
      {{}, {}},  // no kept key order: left so
  };
  for (const Case& k : cases) {
    Element e = testing::frame(1);
    e.keys = doc::KeyList(k.keys);
    e.rare.mut().component.mut().ov = {{"fills"}};
    // The list starts with "fills", which must not be doubled. The new names follow as "name",
    // "opacity", although the call gives them the other way round.
    with_overrides(e, Cats(Category::Fills) | Category::Opacity | Category::Name);
    const auto once = e;
    // Both categories are recorded by now, so this call must change nothing.
    with_overrides(e, Cats(Category::Fills) | Category::Opacity);
    EXPECT_EQ(e, once);
    EXPECT_EQ(keys_of(e), k.want);
    EXPECT_EQ(*e.rare->component->ov, (std::vector<std::string>{"fills", "name", "opacity"}));
  }
}

TEST(Cats, WithoutOverridesKeepsUnknownNames) {
  // "Fills" is not a category name, so removing the fills category leaves it in place.
  EXPECT_EQ(without_overrides({"fills", "Fills", "opacity", "name"}, Cats(Category::Fills) | Category::Name),
            (std::vector<std::string>{"Fills", "opacity"}));
}

TEST(Cats, MirrorKeyFollowsTheMaster) {
  // Row one puts "f" after "s", its neighbour in the master. In row two the layer has none of the
  // keys before "f", so it goes last. In row three the master has no "f", so both copies go.
  struct Case {
    std::vector<std::string> master, layer, want;
  } cases[] = {
      {{"s", "f", "st"}, {"s", "st"}, {"s", "f", "st"}},
      {{"a", "b", "c", "f"}, {"s"}, {"s", "f"}},
      {{"s"}, {"f", "s", "f"}, {"s"}},
      {{"f"}, {"f"}, {"f"}},
  };
  for (const Case& c : cases) {
    Element e = testing::frame(1);
    e.keys = doc::KeyList(c.layer);
    mirror_key(e, doc::KeyList(c.master), "f");
    EXPECT_EQ(keys_of(e), c.want);
  }
}

TEST(Cats, KindCategoryAndParentSpec) {
  const K frame = K::Frame{}, rect = K::Rect{}, circle = K::Circle{}, text = K::Text{}, line = K::Line{};
  EXPECT_EQ(kind_category(rect, circle), Category::ParentData);  // neither side decides
  EXPECT_EQ(kind_category(rect, text), Category::TextData);      // the instance layer decides
  EXPECT_EQ(kind_category(text, frame), Category::TextData);     // the master decides first
  EXPECT_EQ(kind_category(line, rect), Category::VectorPath);
  EXPECT_EQ(kind_category(frame, text), Category::ParentData);

  EXPECT_EQ(parent_spec(frame), "fr");
  EXPECT_EQ(parent_spec(K::Group{}), doc::bl::fmt_kind(K::Group{}, false));
  EXPECT_EQ(parent_spec(rect), "fr");
  doc::Instance inst{.master = doc::Target::Word{"M"}};
  EXPECT_EQ(parent_spec(K::Instance{doc::Box<doc::Instance>(inst)}), "fr");
  // The first entry is the head that counts, so "gr" replaces the "fr" given when none is
  // recorded.
  inst.embed_extra = {{"gr"}, {"x"}};
  EXPECT_EQ(parent_spec(K::Instance{doc::Box<doc::Instance>(inst)}), "gr");
}

}  // namespace
}  // namespace pelm::editor::component
