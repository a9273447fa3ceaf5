/*
 * Checks that splitting a render into bands to fit a memory budget leaves no trace in the picture.
 * Each test builds a page whose content crosses many rows, and a shared helper renders it once
 * with the default budget and again with small ones, then compares pixels and warnings. The blur
 * test also confirms that its blur has a visible effect, since a blur that did nothing would match
 * in any banding.
 */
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
  // The height and row length come from a, so both pictures must have the same size. Rows 3 and 4
  // differing gives "3 4 ", and equal pictures give an empty string.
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
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller's loop
  // goes on to its next scale.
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
  // Both fills and the element are translucent, so a row composited twice where bands meet would
  // come out with a different colour.
  leaf.fills = {fill(200, 30, 30, 180), fill(20, 30, 200, 90)};
  leaf.opacity = doc::Bound<double>{0.7};
  layout.placed.insert_or_assign(root.id,
                                 doc::layout::Placement{{0, 0, 64, 200}, {0, 0, 64, 200}, 0});
  // The fractional origin and the 30 degree turn leave edge pixels partly covered, where a shift
  // between bands would show.
  layout.placed.insert_or_assign(
      leaf.id, doc::layout::Placement{{7.5, 13.25, 40, 150}, {7.5, 13.25, 40, 150}, 30});
  root.children = {leaf};
  page.roots = {root};
  // At 1.37 the width of 64 becomes 87.68, so the picture's edge does not fall on a whole pixel.
  for (double scale : {1.0, 2.0, 1.37}) expect_bands_invisible(page, layout, Id{1}, scale);
}

// A background blur reads the pixels behind it: bands overlap by its reach, so a blur across
// the seams sees the same neighbourhood as in one pass.
TEST(BandTest, BackgroundBlurAcrossSeams) {
  doc::Document page;
  doc::layout::Layout layout;
  Element root(Id{1}, ElementKind::Frame{});
  root.fills = {fill(240, 240, 240)};
  layout.placed.insert_or_assign(root.id,
                                 doc::layout::Placement{{0, 0, 80, 120}, {0, 0, 80, 120}, 0});
  for (uint64_t i = 0; i < 12; ++i) {
    Element stripe(Id{10 + i}, ElementKind::Rect{});
    stripe.fills = {fill(uint8_t(i * 20), uint8_t(255 - i * 20), uint8_t(i * 7))};
    // Stripes 5 units high start every 10 units, which leaves sharp edges all the way down for the
    // blur to soften.
    const double y = double(i) * 10;
    layout.placed.insert_or_assign(stripe.id,
                                   doc::layout::Placement{{0, y, 80, 5}, {0, y, 80, 5}, 0});
    root.children.push_back(stripe);
  }
  Element glass(Id{2}, ElementKind::Rect{});
  // backdrop_reach counts 1.5 * 9 + 2 = 15.5 units for this radius and nothing for the zero radius
  // below.
  glass.fills = {doc::FillLayer{.paint = doc::Paint::BackgroundBlur{.radius = 9}},
                 fill(255, 255, 255, 60)};
  layout.placed.insert_or_assign(glass.id,
                                 doc::layout::Placement{{10, 20, 60, 80}, {10, 20, 60, 80}, 15});
  Element none(Id{3}, ElementKind::Rect{});
  none.fills = {doc::FillLayer{.paint = doc::Paint::BackgroundBlur{.radius = 0}}};
  layout.placed.insert_or_assign(none.id,
                                 doc::layout::Placement{{0, 0, 80, 120}, {0, 0, 80, 120}, 0});
  // The glass must follow the stripes to have them behind it, and the removals below rely on the
  // zero-radius element being last.
  root.children.push_back(glass);
  root.children.push_back(none);
  page.roots = {root};
  for (double scale : {1.0, 2.0}) expect_bands_invisible(page, layout, Id{1}, scale);
  // The blur changed what lies under the glass, and a zero radius changed nothing.
  Renderer r;
  auto with = r.render(page, layout, Id{1}, 1);
  // The page holds its own copy of root, so the removal is made there. This one takes off the
  // zero-radius element, the next one the glass.
  page.roots[0].children.pop_back();
  auto without_none = r.render(page, layout, Id{1}, 1);
  ASSERT_TRUE(with && without_none);
  EXPECT_TRUE(std::ranges::equal(with->data(), without_none->data()));
  page.roots[0].children.pop_back();
  auto plain = r.render(page, layout, Id{1}, 1);
  EXPECT_NE(diff_rows(*with, *plain), "");
}

}  // namespace
}  // namespace pelm::soft
