/*
 * Exercises the three element-edit helpers on small hand-built trees. The edit test runs three
 * edits on one element with a shared state map, so each step relies on what the previous one left
 * behind. The depth and layer-id tests build their own input and need nothing from each other.
 */
#include "editor/session/edit.h"

#include <gtest/gtest.h>

#include <span>

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

TEST(ElementEdit, KeepsTheCopyOnlyWhenContentChanges) {
  Element el(Id{1}, ElementKind::Rect{});
  el.source = std::string("r 0000000000000001 rot=10");
  el.rare.mut().rotation = 10;
  el.edited = false;
  el.children.emplace_back(Id{2}, ElementKind::Rect{});
  StateMap touched;

  // An edit that ends where it began changes nothing and records nothing.
  EXPECT_FALSE(edit(el, touched, [](Element& e) { e.rare.mut().rotation = 10.0; }));
  EXPECT_TRUE(touched.empty());
  EXPECT_TRUE(el.source);
  EXPECT_FALSE(el.edited);

  EXPECT_TRUE(edit(el, touched, [](Element& e) { e.rare.mut().rotation = 20.0; }));
  EXPECT_EQ(el.rare->rotation, 20.0);
  EXPECT_TRUE(el.edited);
  EXPECT_FALSE(el.source);  // prints canonically now
  ASSERT_EQ(el.children.size(), 1u);
  // The first state keeps the row text as read, for undo.
  ASSERT_TRUE(touched.contains(Id{1}));
  EXPECT_EQ(touched.at(Id{1})->rare->rotation, 10.0);
  EXPECT_TRUE(touched.at(Id{1})->source);
  // edit moves the children into the copy before the old element is entered, so the recorded state
  // has none.
  EXPECT_TRUE(touched.at(Id{1})->children.empty());

  // The live rotation is 20 by now; entering the element a second time must not replace the
  // recorded 10.
  EXPECT_TRUE(edit(el, touched, [](Element& e) { e.rare.mut().rotation = 30.0; }));
  EXPECT_EQ(touched.at(Id{1})->rare->rotation, 10.0);  // the first state is kept
}

TEST(ElementEdit, CheckDepth) {
  doc::Document page;
  page.roots.emplace_back(Id{1}, ElementKind::Group{});
  Element* at = &page.roots[0];
  // Each children vector gets a single element before `at` steps into it, so no later growth can
  // leave the pointer dangling.
  for (uint64_t i = 2; i <= 10; ++i) {
    at->children.emplace_back(Id{i}, ElementKind::Group{});
    at = &at->children.back();
  }
  EXPECT_TRUE(check_depth(0, page.roots));     // 10 levels
  // Roots count at start + 1, so ten levels from 1014 end at exactly 1024, which still passes.
  EXPECT_TRUE(check_depth(1014, page.roots));  // the deepest at 1024
  auto r = check_depth(1015, page.roots);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "element nested 1025 levels deep; at most 1024");
  EXPECT_TRUE(check_depth(5000, std::span<const Element>()));
}

TEST(ElementEdit, EachLayerId) {
  Element el(Id{1}, ElementKind::Vector{doc::VectorNetwork{}});
  doc::FillLayer f1, f2;
  f1.id = Id{10};
  el.fills = {f1, f2};  // the second carries no id
  doc::StrokeLayer s;
  s.id = Id{11};
  el.strokes.push_back(s);
  doc::FillLayer region;
  region.id = Id{12};
  el.kind.get_if<ElementKind::Vector>()->network->region_fills.push_back({0, {region}});
  doc::EffectParams p;
  p.id = Id{13};
  // ElementBlur has no branch in each_layer_id and adds nothing. Shadow and LayerBlur share the id
  // 13, which is visited twice because ids are not deduplicated.
  el.effects = {doc::Effect::Shadow{p}, doc::Effect::ElementBlur{2},
                doc::Effect::LayerBlur{std::nullopt, p}};
  std::vector<uint64_t> seen;
  each_layer_id(el, [&](Id id) { seen.push_back(id.value); });
  EXPECT_EQ(seen, (std::vector<uint64_t>{10, 11, 12, 13, 13}));
}

}  // namespace
}  // namespace pelm::editor::session
