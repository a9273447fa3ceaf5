#include <gtest/gtest.h>

#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::Id;

// Two overlapping squares as regions of one network (nodes 0–3 and 4–7).
doc::VectorNetwork two_squares() {
  doc::VectorNetwork n;
  const double pts[8][2] = {{0, 0},   {30, 0},  {30, 30}, {0, 30},
                            {15, 10}, {45, 10}, {45, 40}, {15, 40}};
  for (uint32_t i = 0; i < 8; ++i)
    n.nodes.push_back(doc::VNode{.index = i, .x = pts[i][0], .y = pts[i][1]});
  for (uint32_t s = 0; s < 2; ++s) {
    doc::VRegion r;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t id = s * 4 + k;
      n.edges.push_back(doc::VEdge{.id = id, .a = s * 4 + k, .b = s * 4 + (k + 1) % 4});
      r.edges.push_back({id, true});
    }
    n.regions.push_back(std::move(r));
  }
  return n;
}

doc::FillLayer fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, a}}}};
}

// The element's own translucent fill over two overlapping regions covers the overlap once (no
// darker seam); region fills paint their own region; a region number past the last warns.
TEST(VectorFillTest, RegionsAndOwnFills) {
  doc::Document page;
  doc::layout::Layout layout;
  doc::VectorNetwork net = two_squares();
  net.region_fills = {{2, {fill(0, 0, 255, 255)}}, {9, {fill(0, 255, 0, 255)}}};
  Element v(Id{1}, doc::ElementKind::Vector{std::move(net)});
  v.fills = {fill(255, 0, 0, 128)};
  layout.placed.insert_or_assign(v.id, doc::layout::Placement{{0, 0, 45, 40}, {0, 0, 45, 40}, 0});
  page.roots = {v};
  Renderer r;
  auto out = r.render(page, layout, Id{1}, 1);
  ASSERT_TRUE(out);
  auto px = [&](int x, int y) { return out->row(y).data() + 4 * x; };
  // Region 2 is blue, under the element's translucent red; region 1 alone is half red.
  EXPECT_EQ(px(5, 5)[0], 128);
  EXPECT_EQ(px(5, 5)[3], 128);
  EXPECT_EQ(px(40, 35)[2], px(20, 20)[2]);  // inside region 2, overlap or not: the same
  EXPECT_EQ(px(40, 35)[0], px(20, 20)[0]);
  EXPECT_GT(px(40, 35)[2], 0);
  EXPECT_EQ(r.take_warnings(),
            std::vector<std::string>{"vector 0000000000000001: vr(r9) names no region"});
}

}  // namespace
}  // namespace pelm::soft
