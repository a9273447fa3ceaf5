// An element blur spreads past the element's box, and nested blurred layers stay within the
// render's working-memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "render_soft/effects/blur.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::Id;

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b) {
  return doc::FillLayer{.paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, 255}}}};
}

struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
  void place(const Element& e, double x, double y, double w, double h, double wx, double wy) {
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{wx, wy, w, h}, {x, y, w, h}, 0});
  }
};

// A 200 × 160 frame without fill holding a circle and a rectangle, the circle blurred or not.
Page blurred_page(bool blur) {
  Page pg;
  Element root(Id{1}, doc::ElementKind::Frame{});
  pg.place(root, 0, 0, 200, 160, 0, 0);
  Element circle(Id{2}, doc::ElementKind::Circle{});
  circle.fills = {solid(200, 40, 30)};
  if (blur) circle.effects = {doc::Effect(doc::Effect::ElementBlur{20})};
  pg.place(circle, 60, 40, 70, 70, 60, 40);
  Element box(Id{3}, doc::ElementKind::Rect{});
  box.fills = {solid(20, 120, 60)};
  if (blur) box.effects = {doc::Effect(doc::Effect::ElementBlur{12})};
  pg.place(box, 150, 20, 30, 120, 150, 20);
  root.children.push_back(std::move(circle));
  root.children.push_back(std::move(box));
  pg.doc.roots = {std::move(root)};
  return pg;
}

// The blurred picture is the blur of the whole unclipped element: each element drawn sharp on
// its own, blurred over the whole picture, and laid over the other.
TEST(BlurReachTest, ElementBlurIsNotCutAtTheElementBox) {
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const Page pg = blurred_page(true);
    auto got = Renderer().render(pg.doc, pg.layout, Id{1}, scale);
    ASSERT_TRUE(got);
    // The reference: the sharp page, each element alone, blurred with the element's sigma.
    const Page sharp = blurred_page(false);
    std::vector<raster::Pixmap> parts;
    for (const int keep : {0, 1}) {
      Page one = sharp;
      one.doc.roots[0].children.erase(one.doc.roots[0].children.begin() + (1 - keep));
      auto px = Renderer().render(one.doc, one.layout, Id{1}, scale);
      ASSERT_TRUE(px);
      blur_rgba(px->data(), uint32_t(px->width()), uint32_t(px->height()), px->bounds(),
                (keep == 0 ? 20 : 12) * 0.5 * scale);
      parts.push_back(std::move(*px));
    }
    int worst = 0, outside = 0;
    for (int32_t y = 0; y < got->height(); ++y) {
      for (int32_t x = 0; x < got->width(); ++x) {
        const uint8_t* a = parts[0].row(y).data() + 4 * x;  // the circle, drawn first
        const uint8_t* b = parts[1].row(y).data() + 4 * x;  // the box over it
        const uint8_t* g = got->row(y).data() + 4 * x;
        for (int k = 0; k < 4; ++k) {
          // Premultiplied "over", rounded as the compositor rounds.
          const int want = b[k] + (a[k] * (255 - b[3]) + 127) / 255;
          worst = std::max(worst, std::abs(int(g[k]) - want));
        }
        const bool in_circle_box = x >= 60 * scale && x < 130 * scale && y >= 40 * scale && y < 110 * scale;
        if (!in_circle_box && x < 140 * scale && g[3] > 8) ++outside;
      }
    }
    EXPECT_LE(worst, 1);
    // The blur shows well outside the circle's box.
    EXPECT_GT(outside, int(400 * scale * scale));
  }
}

// 59 nested frames each blurred: the layers widen level by level, so the deep ones would need
// far more than the budget. The planes alive at once stay within it; the levels past it are
// skipped with the one warning, and the outer levels still draw.
TEST(BlurReachTest, NestedBlursStayWithinTheBudget) {
  Page pg;
  std::vector<Element> chain;
  for (uint64_t i = 0; i < 60; ++i) {
    Element f(Id{1 + i}, doc::ElementKind::Frame{});
    f.fills = {solid(uint8_t(40 + 3 * i), 90, 160)};
    if (i > 0) f.effects = {doc::Effect(doc::Effect::ElementBlur{50})};
    pg.place(f, 0, 0, 60, 40, 0, 0);
    chain.push_back(std::move(f));
  }
  for (size_t i = chain.size() - 1; i > 0; --i) chain[i - 1].children.push_back(std::move(chain[i]));
  pg.doc.roots = {std::move(chain[0])};
  Renderer r;
  r.budget = MIN_LIVE_BYTES;  // the default budget bounds the same way, only later and slower
  auto out = r.render(pg.doc, pg.layout, Id{1}, 1.0);
  ASSERT_TRUE(out);
  EXPECT_LE(r.last_peak, r.budget);
  EXPECT_GT(r.last_peak, r.budget / 4);  // the limit, not the page, bounded it
  const std::vector<std::string> warnings = r.take_warnings();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), MEMORY_LIMIT_WARNING), warnings.end());
  EXPECT_GT(out->row(20).data()[4 * 30 + 3], 200);
}

}  // namespace
}  // namespace pelm::soft
