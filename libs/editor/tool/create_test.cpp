/*
 * Checks how a shape and a dragged box are built into a document element, and how default names
 * are numbered. Most tests go through `make`, which calls `build` with a fixed id, name and mint
 * seed, and then inspect position, size, paint and vector network. The remaining tests cover the
 * repeatability of layer ids, the default text style and the search for the next free number in a
 * page.
 */
#include "editor/tool/create.h"

#include <gtest/gtest.h>

#include <limits>

#include "editor/session/index.h"

namespace pelm::editor::create {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

// The page is empty, so no existing layer ids can influence the mint, and the fixed seed keeps
// results repeatable.
Element make(const Shape& shape, Box box, bool in_flow = false) {
  doc::Document page;
  const session::SceneIndex index = session::SceneIndex::shape_of(page);
  session::Mint mint(7, index);
  return build(shape, Id{42}, box, in_flow, std::string("N"), mint);
}

// Requires a position with plain values on both axes. Elements built for a flow have none, so
// tests check `has_value` on those instead.
std::pair<double, double> pos(const Element& e) {
  return {e.position->x.get_if<doc::Coord::Value>()->value,
          e.position->y.get_if<doc::Coord::Value>()->value};
}
// Requires fixed dimensions on both axes; a text box hugs its height and an auto-sized text has no
// size, so neither can be passed here.
std::pair<double, double> fixed_size(const Element& e) {
  return {e.size->w.get_if<doc::Dim::Fixed>()->value, e.size->h.get_if<doc::Dim::Fixed>()->value};
}

TEST(Create, BoxShapesNormaliseTheDrag) {
  // Negative extents move the origin: 100 - 60 = 40 and 100 - 40 = 60, leaving a size of 60 by 40.
  const Element r = make(Shape{Shape::Rectangle{}}, {100, 100, -60, -40});
  EXPECT_TRUE(r.kind.is<ElementKind::Rect>());
  EXPECT_EQ(pos(r), std::pair(40.0, 60.0));
  EXPECT_EQ(fixed_size(r), std::pair(60.0, 40.0));
  ASSERT_EQ(r.fills.size(), 1u);
  EXPECT_EQ(r.fills[0].paint.get_if<doc::Paint::Solid>()->color,
            doc::ColorSpec(doc::ColorSpec::Hex{doc::Color{0xD9, 0xD9, 0xD9, 255}}));
  EXPECT_TRUE(r.fills[0].id.has_value());
  EXPECT_EQ(r.name, "N");
  EXPECT_TRUE(r.strokes.empty());

  // Coordinates and sizes are rounded to four decimals: 0.123456 becomes 0.1235 and 10.00004
  // becomes 10.
  const Element f = make(Shape{Shape::Frame{}}, {0.123456, 0, 10.00004, 20});
  EXPECT_TRUE(f.kind.is<ElementKind::Frame>());
  EXPECT_TRUE(f.flags.clip);
  EXPECT_EQ(pos(f), std::pair(0.1235, 0.0));
  EXPECT_EQ(fixed_size(f), std::pair(10.0, 20.0));
  EXPECT_EQ(f.fills[0].paint.get_if<doc::Paint::Solid>()->color,
            doc::ColorSpec(doc::ColorSpec::Hex{doc::Color{255, 255, 255, 255}}));

  // In a flow the parent places the element, so the position is left out while the size is kept.
  const Element e = make(Shape{Shape::Ellipse{}}, {5, 5, 10, 10}, /*in_flow=*/true);
  EXPECT_TRUE(e.kind.is<ElementKind::Circle>());
  EXPECT_FALSE(e.position.has_value());
  EXPECT_EQ(fixed_size(e), std::pair(10.0, 10.0));

  // Only the width of the drag counts. It is normalised, moving x to -50, while the dragged height
  // of 30 is dropped in favour of hugging the content.
  const Element tb = make(Shape{Shape::TextBox{"hi"}}, {0, 0, -50, 30});
  EXPECT_EQ(pos(tb), std::pair(-50.0, 0.0));
  EXPECT_TRUE(tb.size->h.is<doc::Dim::Hug>());
  EXPECT_EQ(tb.kind.get_if<ElementKind::Text>()->style->content, "hi");

  const Element t = make(Shape{Shape::Text{"x"}}, {-3, -4, -50, -30});
  EXPECT_EQ(pos(t), std::pair(-3.0, -4.0));  // the box origin, not normalised
  EXPECT_FALSE(t.size.has_value());
  EXPECT_EQ(t.fills[0].paint.get_if<doc::Paint::Solid>()->color,
            doc::ColorSpec(doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}));
}

TEST(Create, LineAndArrowGeometry) {
  struct Case {
    Box box;
    double length;
    std::pair<double, double> p;
    std::optional<double> rot;
  };
  // A line is a flat box of its length, rotated about its centre. For (30, 40) the length is 50
  // and the centre (15, 20), so the unrotated box starts at x 15 - 25 = -10 and y 20, with
  // atan2(40, 30) = 53.1301 degrees. Angles run from 0 up to 360, so straight up is 270, not -90.
  const Case cases[] = {
      {{0, 0, 30, 40}, 50, {-10, 20}, 53.1301},
      {{0, 0, 100, 0}, 100, {0, 0}, std::nullopt},  // a click: horizontal, no rotation
      {{0, 0, -100, 0}, 100, {-100, 0}, 180},       // drawn to the left
      {{0, 0, 0, -100}, 100, {-50, -50}, 270},      // drawn straight up
      {{7, 8, 0, 0}, 0, {7, 8}, std::nullopt},      // zero extent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.w);
    const Element line = make(Shape{Shape::Line{}}, c.box);
    const auto* v = line.kind.get_if<ElementKind::Vector>();
    ASSERT_NE(v, nullptr);
    const doc::VectorNetwork& n = *v->network;
    ASSERT_EQ(n.nodes.size(), 2u);
    // The network runs along the local x axis in every case; the direction of the drag lives only
    // in the rotation.
    EXPECT_EQ(n.nodes[1].x, c.length);
    EXPECT_EQ(n.nodes[1].y, 0);
    EXPECT_FALSE(n.nodes[1].cap.has_value());
    ASSERT_EQ(n.edges.size(), 1u);
    EXPECT_TRUE(n.edges[0].implicit_handles);
    EXPECT_TRUE(n.no_regions);
    EXPECT_FALSE(n.closed);
    EXPECT_EQ(pos(line), c.p);
    EXPECT_EQ(fixed_size(line), std::pair(c.length, 0.0));
    // A horizontal or zero-length line must leave the rotation unset, which is not the same as
    // storing 0.
    EXPECT_EQ(line.rare->rotation, c.rot);
    EXPECT_TRUE(line.fills.empty());
    ASSERT_EQ(line.strokes.size(), 1u);
  }
  const Element arrow = make(Shape{Shape::Arrow{}}, {0, 0, 30, 40});
  // The cap sits on the second node, the end where the drag finishes.
  EXPECT_EQ(arrow.kind.get_if<ElementKind::Vector>()->network->nodes[1].cap, "ar");
  const Element in_flow = make(Shape{Shape::Line{}}, {0, 0, 30, 40}, true);
  EXPECT_FALSE(in_flow.position.has_value());
  // Leaving out the position in a flow must not lose the rotation, or the line would turn
  // horizontal.
  EXPECT_EQ(in_flow.rare->rotation, 53.1301);
}

TEST(Create, VectorShapeKeepsTheNetwork) {
  doc::VectorNetwork net;
  net.nodes.push_back(doc::VNode{0, 1, 2, std::nullopt, std::nullopt});
  net.closed = true;
  const Element v = make(Shape{Shape::Vector{net}}, {1, 2, 3, 4});
  EXPECT_TRUE(doc::same(*v.kind.get_if<ElementKind::Vector>()->network, net));
  EXPECT_EQ(v.strokes.size(), 1u);
  // Equality compares the network's content, so two shapes holding separate copies are equal, and
  // a single differing flag makes them unequal.
  EXPECT_EQ(Shape{Shape::Vector{net}}, Shape{Shape::Vector{net}});
  doc::VectorNetwork other = net;
  other.closed = false;
  EXPECT_NE(Shape{Shape::Vector{net}}, Shape{Shape::Vector{other}});
  // The same string in different alternatives is not the same shape.
  EXPECT_NE(Shape{Shape::Text{"a"}}, Shape{Shape::TextBox{"a"}});
}

TEST(Create, LayerIdsAreFreshAndRepeatable) {
  doc::Document page;
  Element taken(Id{1}, ElementKind::Rect{});
  const session::SceneIndex empty = session::SceneIndex::shape_of(page);
  session::Mint probe(99, empty);
  doc::FillLayer fl;
  fl.id = probe.layer();  // the first id a mint seeded 99 would give
  taken.fills.push_back(fl);
  page.roots.push_back(taken);
  const session::SceneIndex index = session::SceneIndex::shape_of(page);
  // Each mint gets a fresh cache cell, so equal results come from the seed and the page and not
  // from ids remembered by the other mint.
  auto mint = [&] {
    return session::Mint::with_cache(99, index, &page, std::make_shared<session::LayerIdCell>());
  };
  session::Mint a = mint(), b = mint();
  const Element x = build(Shape{Shape::Frame{}}, Id{5}, {}, false, std::nullopt, a);
  const Element y = build(Shape{Shape::Frame{}}, Id{5}, {}, false, std::nullopt, b);
  EXPECT_EQ(x, y);
  // The page already uses the seed's first id, so the mint has to move past it.
  EXPECT_NE(x.fills[0].id, fl.id);
}

TEST(Create, TextStyle) {
  const doc::TextStyle s = text_style("hello");
  EXPECT_EQ(s.content, "hello");
  EXPECT_EQ(s.family, (doc::Bound<std::string>{"Inter", std::nullopt}));
  EXPECT_EQ(s.size, (doc::Bound<double>{16, std::nullopt}));
  // Optional settings stay unset instead of being filled with explicit defaults.
  EXPECT_FALSE(s.weight || s.align || s.line_height || s.letter_spacing || s.clamp);
  EXPECT_FALSE(s.italic || s.underline || s.strike || s.letter_spacing_em);
}

TEST(Create, NextNameCountsOnlyExactDefaultNames) {
  doc::Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  // Of these only "Frame 007" counts for "Frame", read as 7. The others lack a number, have
  // trailing letters, a second space, a lower-case prefix or a sign, or exceed 64 bits. "Rectangle
  // 9" counts for its own prefix.
  const char* names[] = {"Frame",    "Frame 2a",  "Frame  3",    "frame 4",
                         "Frame +5", "Frame 007", "Rectangle 9", "Frame 99999999999999999999"};
  uint64_t id = 2;
  for (const char* n : names) {
    Element e(Id{id++}, ElementKind::Rect{});
    e.name = n;
    frame.children.push_back(std::move(e));  // nested: every element of the page counts
  }
  page.roots.push_back(std::move(frame));
  EXPECT_EQ(next_name(page, "Frame"), "Frame 8");
  EXPECT_EQ(next_name(page, "Rectangle"), "Rectangle 10");
  EXPECT_EQ(next_name(page, "Ellipse"), "Ellipse 1");
  page.roots[0].name = "Frame 18446744073709551615";
  // This is the largest 64-bit number; adding one would wrap to 0, so the result stays at the
  // maximum.
  EXPECT_EQ(next_name(page, "Frame"), "Frame 18446744073709551615");
}

}  // namespace
}  // namespace pelm::editor::create
