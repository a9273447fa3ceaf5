#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/splitmix64.h"
#include "render_soft/render/renderer.h"
#include "render_soft/testing/cairo_painter.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::Id;
using P = doc::Paint;

doc::ColorSpec hex(uint64_t r, uint8_t a) {
  return doc::ColorSpec::Hex{doc::Color{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), a}};
}

std::vector<doc::Stop> opaque_stops(base::SplitMix64& rng) {
  std::vector<doc::Stop> stops;
  for (int i = 0; i < 3; ++i)
    stops.push_back(doc::Stop{.color = hex(rng.next(), 255), .pos = i * 0.5});
  return stops;
}

struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
};

// A 200 × 150 frame holding a rounded clipping frame, a faded group and loose elements: rounded
// boxes and ellipses with solid (some translucent), linear and radial fills, a few of them in a
// separable blend mode.
Page random_page(uint64_t seed) {
  base::SplitMix64 rng{seed};
  auto pick = [&](uint64_t n) { return rng.next() % n; };
  Page pg;
  auto place = [&](const Element& e, double x, double y, double w, double h, double wx, double wy) {
    pg.layout.placed.insert_or_assign(e.id,
                                      doc::layout::Placement{{wx, wy, w, h}, {x, y, w, h}, 0});
  };
  Element root(Id{1}, doc::ElementKind::Frame{});
  root.fills = {doc::FillLayer{.paint = P::Solid{.color = hex(0xe0f0fa, 255)}}};
  place(root, 0, 0, 200, 150, 0, 0);
  Element holders[3] = {Element(Id{2}, doc::ElementKind::Frame{}),
                        Element(Id{3}, doc::ElementKind::Group{}),
                        Element(Id{4}, doc::ElementKind::Group{})};
  holders[0].flags.clip = true;
  holders[0].radius = doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{14}}};
  holders[0].fills = {doc::FillLayer{.paint = P::Solid{.color = hex(0x304050, 255)}}};
  holders[1].opacity = doc::Bound<double>{0.6};
  const double hx[3] = {10, 100, 0}, hy[3] = {10, 60, 0}, hw[3] = {110, 90, 200},
               hh[3] = {90, 80, 150};
  for (int i = 0; i < 3; ++i) place(holders[i], hx[i], hy[i], hw[i], hh[i], hx[i], hy[i]);
  for (uint64_t n = 0; n < 24; ++n) {
    const int h = int(n % 3);
    const bool circle = pick(3) == 0;
    Element e = circle ? Element(Id{100 + n}, doc::ElementKind::Circle{})
                       : Element(Id{100 + n}, doc::ElementKind::Rect{});
    if (!circle && pick(2))
      e.radius =
          doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{double(pick(20))}}};
    switch (pick(4)) {
      case 0:
        e.fills = {doc::FillLayer{.paint = P::Solid{.color = hex(rng.next(), 255)}}};
        break;
      case 1:
        e.fills = {
            doc::FillLayer{.paint = P::Solid{.color = hex(rng.next(), uint8_t(60 + pick(190)))}}};
        break;
      case 2:
        e.fills = {doc::FillLayer{
            .paint = P::Linear{.angle = double(pick(360)), .stops = opaque_stops(rng)}}};
        break;
      default:
        e.fills = {doc::FillLayer{.paint = P::Radial{.stops = opaque_stops(rng)}}};
    }
    // Leaves blend with what is under them in their parent's layer (the clipping frame and the
    // page are not isolated), so a separable mode means the same in both painters. Dodge, burn
    // and soft light divide or take roots, which magnify the inputs' last-bit differences.
    if (h != 1 && pick(4) == 0) {
      constexpr doc::BlendMode modes[] = {doc::BlendMode::Multiply,   doc::BlendMode::Screen,
                                          doc::BlendMode::Overlay,    doc::BlendMode::Darken,
                                          doc::BlendMode::Lighten,    doc::BlendMode::HardLight,
                                          doc::BlendMode::Difference, doc::BlendMode::Exclusion};
      e.blend = modes[pick(8)];
    }
    const double w = 12 + double(pick(70)), ht = 12 + double(pick(60));
    const double x = double(pick(uint64_t(hw[h]))) - 10, y = double(pick(uint64_t(hh[h]))) - 10;
    place(e, x, y, w, ht, hx[h] + x, hy[h] + y);
    holders[h].children.push_back(std::move(e));
  }
  for (auto& h : holders) root.children.push_back(std::move(h));
  pg.doc.roots = {std::move(root)};
  return pg;
}

// Generated pages drawn by the renderer and through Cairo agree within 2/255 at every pixel more
// than one pixel from a shape or clip edge (edge coverage is the rasteriser's own business).
// Stacked translucent layers, group opacity and gradient tables each round once in 8 bits, and
// the two painters round differently, so two steps can drift by 2.
TEST(CairoCompareTest, PagesAgreeAwayFromEdges) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const Page pg = random_page(seed);
    const double scale = seed % 2 ? 1.0 : 2.0;
    Renderer r;
    auto out = r.render(pg.doc, pg.layout, Id{1}, scale);
    ASSERT_TRUE(out) << seed;
    const int w = out->width(), h = out->height();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_t* edges = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    for (cairo_surface_t* target : {s, edges}) {
      cairo_t* cr = cairo_create(target);
      cairo_scale(cr, scale, scale);
      testing::cairo_page(cr, pg.layout, pg.doc.roots[0], target == edges ? 4.0 : 0.0);
      cairo_destroy(cr);
      cairo_surface_flush(target);
    }
    const uint8_t* cd = cairo_image_surface_get_data(s);
    const uint8_t* ed = cairo_image_surface_get_data(edges);
    const int cs = cairo_image_surface_get_stride(s), es = cairo_image_surface_get_stride(edges);
    int compared = 0, bad = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (ed[y * es + x] != 0) continue;
        ++compared;
        uint32_t c;
        std::memcpy(&c, cd + y * cs + 4 * x, 4);
        const uint8_t want[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
        const uint8_t* got = out->row(y).data() + 4 * x;
        for (int k = 0; k < 4; ++k) {
          if (std::abs(int(got[k]) - int(want[k])) > 2) {
            if (++bad > 5) break;
            ADD_FAILURE() << "seed " << seed << " at " << x << "," << y << " channel " << k << ": "
                          << int(got[k]) << " vs Cairo " << int(want[k]);
            break;
          }
        }
      }
    }
    EXPECT_GT(compared, w * h / 3) << seed;
    cairo_surface_destroy(edges);
    cairo_surface_destroy(s);
  }
}

}  // namespace
}  // namespace pelm::soft
