/*
 * Checks build and collect. Real icons are built into one vector layer, and the area it fills is
 * compared pixel by pixel with the paths read straight from the same SVG, so a fault in merging or
 * numbering shows up as a difference. Hand-made sources and element trees cover what real icons do
 * not: refused sizes and contents, offsets and opacities summed along the tree, and very deep
 * nesting. Error texts are compared in full, so rewording one in the code means changing it here
 * too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <tuple>

#include "editor/icons/layer.h"
#include "editor/icons/real_library.h"
#include "editor/import/svg/context.h"
#include "editor/import/svg/import_test_support.h"
#include "geom/vector/network.h"
#include "svg/read/reader.h"

namespace pelm::editor::icons {
namespace {

using testing::real_source;

// Without an opacity the field stays unset, which compares as different from an opacity of 1.
doc::Paint solid(uint8_t r, uint8_t g, uint8_t b, std::optional<double> opacity = std::nullopt) {
  std::optional<doc::Bound<double>> o;
  if (opacity) o = doc::Bound<double>{*opacity};
  return doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{r, g, b, 255}}, o};
}

IconLook look(double w, double h, std::optional<double> stroke = std::nullopt) {
  return IconLook{stroke, solid(0x11, 0x22, 0x33), w, h};
}

// Only for vector layers; for another kind get_if gives null.
const doc::VectorNetwork& net(const doc::Element& e) {
  return *e.kind.get_if<doc::ElementKind::Vector>()->network;
}

// Needs at least one stroke with a uniform width, so check the number of strokes first.
double stroke_width(const doc::Element& e) {
  return e.strokes[0].width.get_if<doc::StrokeWidth::Uniform>()->width.value;
}

// The messages also fix how numbers are written: 1e21 appears with all its digits, and NaN and
// infinities by name.
TEST(IconBuild, RefusesSizesOutsideTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::tuple<double, double, std::string> cases[] = {
      {0, 24, "an icon cannot be 0 × 24"},
      {-1, 24, "an icon cannot be -1 × 24"},
      {100001, 24, "an icon cannot be 100001 × 24"},
      {24, 0.5e-320 * 0, "an icon cannot be 24 × 0"},
      {nan, 24, "an icon cannot be NaN × 24"},
      {24, inf, "an icon cannot be 24 × inf"},
      {0.1, -inf, "an icon cannot be 0.1 × -inf"},
      {1e21, 1, "an icon cannot be 1000000000000000000000 × 1"},
  };
  const IconSource src = real_source("lucide/regular/house");
  for (const auto& [w, h, message] : cases) {
    auto got = build(src, look(w, h));
    ASSERT_FALSE(got) << message;
    EXPECT_EQ(got.error(), message);
  }
  // The upper limit is part of the range: 100000 passes, while 100001 is refused above.
  auto largest = build(src, look(100000, 100000));
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->size->w.get_if<doc::Dim::Fixed>()->value, 100000);
}

// The SVG document's filled paths, in its root user space.
std::vector<geom::Path> svg_fills(const std::string& text) {
  auto tree = svg::read(text);
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value; hence the
  // separate return below.
  EXPECT_TRUE(tree.has_value());
  std::vector<geom::Path> out;
  if (!tree) return out;
  for (const svg::Node& node : tree->nodes) {
    const auto* p = std::get_if<svg::Path>(&node);
    // Paths with no fill are left out, so an icon drawn only with strokes gives an empty list.
    if (!p || !p->fill) continue;
    // Keeps each path's own fill rule, which decides where its holes are, and moves it to root
    // space by its absolute transform.
    out.push_back(
        import::path_of(p->data, p->fill->rule).transform(import::affine_of(p->abs_transform)));
  }
  return out;
}

// The rows cover the ways a layer can be painted: stroke only, one fill for the whole layer, and
// separate fills for each region.
TEST(IconBuild, RealIconsDrawAsTheirSvgs) {
  struct Case {
    std::string tag;
    size_t fills;         // element fills
    size_t region_fills;  // 0: none
    bool stroked;
    bool no_regions;
  } cases[] = {
      {"lucide/regular/house", 0, 0, true, true},
      {"house", 1, 0, false, false},  // Phosphor regular
      {"house-duotone", 0, 2, false, false},
      {"material/outlined/home", 1, 0, false, false},
      {"heroicons/mini/home", 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Stroked icons get the width of 1.5 in the source as well as in the look.
    const IconSource src = real_source(c.tag, c.stroked ? std::optional(1.5) : std::nullopt);
    auto layer = build(src, look(24, 24, 1.5));
    ASSERT_TRUE(layer) << layer.error();
    const doc::VectorNetwork& n = net(*layer);
    EXPECT_EQ(n.icon, src.icon.tag());
    EXPECT_EQ(layer->name, src.icon.name);
    EXPECT_EQ(n.no_regions, c.no_regions);
    EXPECT_FALSE(n.closed);
    EXPECT_EQ(layer->fills.size(), c.fills);
    if (c.region_fills == 0) {
      EXPECT_TRUE(n.region_fills.empty());
    } else {
      // Every fill at one of two strengths: the look's own and a fifth of it.
      std::set<std::optional<double>> strengths;
      // Regions are numbered from 1, so the valid keys run from 1 up to and including
      // regions.size().
      for (const auto& [region, fills] : n.region_fills) {
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_GE(region, 1u);
        ASSERT_LE(region, n.regions.size());
        // An unset opacity stands for full strength and is kept apart from a number in the set.
        const auto& o = fills[0].paint.get_if<doc::Paint::Solid>()->opacity;
        strengths.insert(o ? std::optional(o->value) : std::nullopt);
      }
      // Both strengths have to occur; a layer with just one of them would fail here.
      EXPECT_EQ(strengths, (std::set<std::optional<double>>{std::nullopt, 0.2}));
    }
    if (c.fills) {
      EXPECT_EQ(layer->fills[0].paint, solid(0x11, 0x22, 0x33));
    }
    // An ASSERT, because strokes[0] is read next.
    ASSERT_EQ(layer->strokes.size(), c.stroked ? 1u : 0u);
    if (c.stroked) {
      EXPECT_EQ(stroke_width(*layer), 1.5);
      EXPECT_EQ(layer->strokes[0].paint, solid(0x11, 0x22, 0x33));
    }
    for (const doc::VNode& node : n.nodes) {
      // The margin of 0.01 leaves room for rounding at the edge of the 24 unit box.
      EXPECT_GE(node.x, -0.01);
      EXPECT_LE(node.x, 24.01);
      EXPECT_GE(node.y, -0.01);
      EXPECT_LE(node.y, 24.01);
    }
    // The regions cover what the document fills, at ten pixels per unit.
    const import::Affine zoom{10, 0, 0, 10, 10, 10};
    const geom::VectorGeom vg(n);
    const auto got = import::testing::coverage(vg.fill_shapes(), zoom, 260);
    const auto want = import::testing::coverage(svg_fills(src.svg(24, 24)), zoom, 260);
    const auto [diff, area] = import::testing::mask_difference(got, want);
    // Stroke-only icons must fill nothing at all.
    if (c.fills + c.region_fills == 0) {
      EXPECT_EQ(area, 0);
    } else {
      // The lower bound keeps two empty masks from passing as equal; the 1% allows for small
      // differences along the edges.
      EXPECT_GT(area, 1000);
      EXPECT_LE(diff, area * 0.01);
    }
  }
}

// Widths that are zero, negative, NaN or above 100000 leave the pack's 2 in place without an
// error, whereas a bad size makes build fail. An accepted width is rounded to four decimals, so
// 0.123456 becomes 0.1235.
TEST(IconBuild, TakesTheLooksStrokeOnlyWithinTheSizeLimit) {
  const IconSource src = real_source("lucide/regular/house");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The pack's own width for Lucide is 2.
  const std::pair<std::optional<double>, double> cases[] = {
      {std::nullopt, 2}, {0.123456, 0.1235}, {100000, 100000}, {1e300, 2}, {100000.5, 2},
      {-1, 2},           {0, 2},             {nan, 2},
  };
  for (const auto& [stroke, want] : cases) {
    auto layer = build(src, look(24, 24, stroke));
    ASSERT_TRUE(layer) << layer.error();
    // The -99 only marks the case without a stroke in the failure message; it is not a width under
    // test.
    EXPECT_EQ(stroke_width(*layer), want) << stroke.value_or(-99);
  }
}

// The SVG of a hand-made source.
IconSource made(std::string body) {
  IconSource s;
  s.icon = IconRef::make("test", "regular", "made");
  s.body = std::move(body);
  // The same 24 by 24 as the look used with it, so the body's coordinates are not scaled.
  s.view_box = {0, 0, 24, 24};
  return s;
}

// The refusals come from different steps: the text is turned away by collect, while a drawing
// without any leaf gets through collect and is stopped by build.
TEST(IconBuild, RefusesDrawingsItCannotMerge) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "the icon draws nothing"},
      {R"(<text x="2" y="20">A</text>)", "the icon holds something other than paths"},
      {R"(<image href="data:image/png;base64," width="4" height="4"/>)", "the icon draws nothing"},
  };
  for (const auto& [body, message] : cases) {
    auto got = build(made(body), look(24, 24));
    ASSERT_FALSE(got) << body;
    EXPECT_EQ(got.error(), message);
  }
}

// Its network is left at the default, since collect looks only at kind, position, turn and
// opacity.
doc::Element vector_at(double x, double y) {
  doc::Element v(doc::Id{9}, doc::ElementKind::Vector{});
  v.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
  return v;
}

TEST(IconCollect, SumsOffsetsAndOpacitiesAndRefusesTurnedParts) {
  doc::Element group(doc::Id{1}, doc::ElementKind::Group{});
  group.position = doc::Position{doc::Coord::Value{10}, doc::Coord::Value{20}};
  group.opacity = doc::Bound<double>{0.5};
  group.children.push_back(vector_at(1, 2));
  doc::Element inner(doc::Id{2}, doc::ElementKind::Frame{});
  inner.opacity = doc::Bound<double>{0.5};
  inner.children.push_back(vector_at(3, 4));
  group.children.push_back(std::move(inner));
  std::vector<Leaf> leaves;
  ASSERT_TRUE(collect(group, leaves, {100, 0}, 1));
  ASSERT_EQ(leaves.size(), 2u);
  // The start offset, the group and the leaf add up: 100 + 10 + 1 = 111, and 0 + 20 + 2 = 22 for
  // y.
  EXPECT_EQ(leaves[0].x, 111);
  EXPECT_EQ(leaves[0].y, 22);
  EXPECT_EQ(leaves[0].opacity, 0.5);
  // The inner frame has no position and adds nothing: 100 + 10 + 3 = 113. Its opacity multiplies
  // the group's, 0.5 × 0.5 = 0.25.
  EXPECT_EQ(leaves[1].x, 113);
  EXPECT_EQ(leaves[1].opacity, 0.25);

  // Each fault changes one property of an otherwise good tree, so the error can only come from
  // that.
  const std::pair<std::function<void(doc::Element&)>, std::string> faults[] = {
      {[](doc::Element& e) { e.rare.mut().rotation = 90.0; }, "the icon has a turned part"},
      {[](doc::Element& e) { e.rare.mut().rotation = std::nan(""); }, "the icon has a turned part"},
      {[](doc::Element& e) { e.flip = std::pair{false, true}; }, "the icon has a turned part"},
      {[](doc::Element& e) { e.position->x = doc::Coord::Center{}; }, "the icon has a centred part"},
  };
  for (const auto& [fault, message] : faults) {
    doc::Element g = group;
    // Put on the deepest leaf, to show that the checks apply at every level and not just at the
    // root.
    fault(g.children[1].children[0]);
    std::vector<Leaf> out;
    auto r = collect(g, out, {0, 0}, 1);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), message);
  }
  // A rotation of 0 and flips that are both off are not turns.
  doc::Element g = group;
  g.children[0].rare.mut().rotation = 0.0;
  g.children[0].flip = std::pair{false, false};
  std::vector<Leaf> out;
  EXPECT_TRUE(collect(g, out, {0, 0}, 1));
}

TEST(IconCollect, WalksDeepTreesWithoutRecursion) {
  // Built from the inside out, so no step here has to descend into the chain. Each of the 100,000
  // groups adds 1 to the leaf's own 1, giving 100001.
  doc::Element root = vector_at(1, 0);
  for (int i = 0; i < 100000; ++i) {
    doc::Element g(doc::Id{1}, doc::ElementKind::Group{});
    g.position = doc::Position{doc::Coord::Value{1}, doc::Coord::Value{0}};
    g.children.push_back(std::move(root));
    root = std::move(g);
  }
  std::vector<Leaf> leaves;
  ASSERT_TRUE(collect(root, leaves, {0, 0}, 1));
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].x, 100001);
  // Release the chain without recursing either.
  std::vector<doc::Element> parts;
  parts.push_back(std::move(root));
  while (!parts.empty()) {
    doc::Element e = std::move(parts.back());
    parts.pop_back();
    // The children move out before e is destroyed, so each destructor has only emptied elements
    // left to deal with.
    for (doc::Element& c : e.children) parts.push_back(std::move(c));
    e.children.clear();
  }
}

}  // namespace
}  // namespace pelm::editor::icons
