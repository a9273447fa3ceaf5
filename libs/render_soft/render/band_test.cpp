#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

doc::FillLayer fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, a}}}};
}

// Rows where two renders differ, for the failure message.
std::string diff_rows(const raster::Pixmap& a, const raster::Pixmap& b) {
  std::string out;
  for (int32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.row(y).data(), b.row(y).data(), a.row(y).size()) != 0)
      out += std::to_string(y) + " ";
  }
  return out;
}

void expect_bands_invisible(const doc::Document& page, const doc::layout::Layout& layout, Id id,
                            double scale) {
  Renderer one;
  auto whole = one.render(page, layout, id, scale);
  ASSERT_TRUE(whole);
  for (uint64_t budget : {uint64_t{1}, uint64_t{200000}}) {
    Renderer banded;
    banded.budget = budget;
    auto parts = banded.render(page, layout, id, scale);
    ASSERT_TRUE(parts);
    EXPECT_EQ(diff_rows(*whole, *parts), "") << "budget " << budget << " scale " << scale;
    EXPECT_EQ(one.take_warnings(), banded.take_warnings());
  }
}

TEST(BandTest, RotatedShapeEdges) {
  doc::Document page;
  doc::layout::Layout layout;
  Element root(Id{1}, ElementKind::Frame{});
  Element leaf(Id{2}, ElementKind::Circle{});
  leaf.fills = {fill(200, 30, 30, 180), fill(20, 30, 200, 90)};
  leaf.opacity = doc::Bound<double>{0.7};
  layout.placed.insert_or_assign(root.id,
                                 doc::layout::Placement{{0, 0, 64, 200}, {0, 0, 64, 200}, 0});
  layout.placed.insert_or_assign(
      leaf.id, doc::layout::Placement{{7.5, 13.25, 40, 150}, {7.5, 13.25, 40, 150}, 30});
  root.children = {leaf};
  page.roots = {root};
  for (double scale : {1.0, 2.0, 1.37}) expect_bands_invisible(page, layout, Id{1}, scale);
}

}  // namespace
}  // namespace pelm::soft
