// Pies, rings and ring sectors fill the shape their strokes follow, checked against Cairo's own
// arcs away from the outline (edge coverage is the rasteriser's business).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::Id;

struct Shape {
  const char* what;
  double w, h;
  std::optional<doc::Arc> arc;
  std::optional<double> ratio;
};

// The shape in Cairo: angles turn the other way on a y-down surface, so the clockwise sweep from
// `start` runs through increasing Cairo angles. Drawn in a unit circle scaled to the box.
void cairo_shape(cairo_t* cr, const Shape& s) {
  constexpr double D = std::numbers::pi / 180;
  cairo_save(cr);
  cairo_translate(cr, s.w / 2, s.h / 2);
  cairo_scale(cr, s.w / 2, s.h / 2);
  const double r = s.ratio.value_or(0);
  if (!s.arc) {
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    if (r > 0) {
      cairo_new_sub_path(cr);
      cairo_arc_negative(cr, 0, 0, r, 2 * std::numbers::pi, 0);
      cairo_close_path(cr);
    }
  } else {
    const double a = -s.arc->start * D, z = (-s.arc->start + 3.6 * s.arc->sweep) * D;
    if (r > 0) {
      cairo_arc(cr, 0, 0, 1, a, z);
      cairo_arc_negative(cr, 0, 0, r, z, a);
    } else {
      cairo_move_to(cr, 0, 0);
      cairo_arc(cr, 0, 0, 1, a, z);
    }
    cairo_close_path(cr);
  }
  cairo_restore(cr);
}

TEST(ArcFillTest, ArcsAndRingsFillTheirShape) {
  const Shape shapes[] = {
      {"quarter pie", 80, 80, doc::Arc{0, 25}, std::nullopt},
      {"three-quarter pie from 45", 90, 60, doc::Arc{45, 75}, std::nullopt},
      {"ring", 80, 80, std::nullopt, 0.5},
      {"thin oval ring", 100, 60, std::nullopt, 0.8},
      {"ring sector", 80, 80, doc::Arc{90, 40}, 0.4},
      {"ring sector past a turn of start", 96, 70, doc::Arc{-300, 60}, 0.6},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    for (const double scale : {1.0, 2.0}) {
      Element root(Id{1}, doc::ElementKind::Frame{});
      root.fills = {doc::FillLayer{.paint = doc::Paint::Solid{
                                       .color = doc::ColorSpec::Hex{doc::Color{255, 255, 255, 255}}}}};
      Element e(Id{2}, doc::ElementKind::Circle{});
      e.fills = {doc::FillLayer{
          .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{20, 90, 200, 255}}}}};
      if (s.arc) e.rare.mut().arc = *s.arc;
      if (s.ratio) e.rare.mut().ratio = *s.ratio;
      doc::Document page;
      doc::layout::Layout layout;
      layout.placed.insert_or_assign(Id{1}, doc::layout::Placement{{0, 0, s.w, s.h}, {0, 0, s.w, s.h}, 0});
      layout.placed.insert_or_assign(Id{2}, doc::layout::Placement{{0, 0, s.w, s.h}, {0, 0, s.w, s.h}, 0});
      root.children.push_back(std::move(e));
      page.roots = {std::move(root)};
      auto out = Renderer().render(page, layout, Id{1}, scale);
      ASSERT_TRUE(out) << message(out.error());
      const int w = out->width(), h = out->height();

      cairo_surface_t* paint = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(paint);
      cairo_scale(cr, scale, scale);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 20 / 255.0, 90 / 255.0, 200 / 255.0);
      cairo_shape(cr, s);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(paint);
      // A band of two device pixels either side of every outline is left out.
      cairo_surface_t* edges = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cr = cairo_create(edges);
      cairo_scale(cr, scale, scale);
      cairo_shape(cr, s);
      cairo_identity_matrix(cr);
      cairo_set_line_width(cr, 4);
      cairo_stroke(cr);
      cairo_destroy(cr);
      cairo_surface_flush(edges);

      const uint8_t* cd = cairo_image_surface_get_data(paint);
      const int cs = cairo_image_surface_get_stride(paint);
      const uint8_t* ed = cairo_image_surface_get_data(edges);
      const int es = cairo_image_surface_get_stride(edges);
      int compared = 0, inside = 0, bad = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (ed[y * es + x] != 0) continue;
          ++compared;
          uint32_t c;
          std::memcpy(&c, cd + y * cs + 4 * x, 4);
          const int want[4] = {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255), int(c >> 24)};
          const uint8_t* got = out->row(y).data() + 4 * x;
          if (want[0] != 255) ++inside;
          int d = 0;
          for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(got[k]) - want[k]));
          if (d > 1 && ++bad <= 3)
            ADD_FAILURE() << "scale " << scale << " at " << x << "," << y << ": " << int(got[0])
                          << "," << int(got[1]) << "," << int(got[2]) << " vs Cairo " << want[0]
                          << "," << want[1] << "," << want[2];
        }
      }
      // Most of the picture is compared, and the shape itself covers a good part of it.
      EXPECT_GT(compared, w * h / 2);
      EXPECT_GT(inside, w * h / 20);
      cairo_surface_destroy(edges);
      cairo_surface_destroy(paint);
    }
  }
}

// An open arc and a ring of ratio 1 have no area: they fill nothing, while a stroke still draws.
TEST(ArcFillTest, ShapesWithoutAreaFillNothing) {
  for (const auto& [arc, ratio] : {std::pair{std::optional(doc::Arc{0, 30}), std::optional(1.0)},
                                   std::pair{std::optional<doc::Arc>(), std::optional(1.0)}}) {
    Element root(Id{1}, doc::ElementKind::Frame{});
    Element e(Id{2}, doc::ElementKind::Circle{});
    e.fills = {doc::FillLayer{
        .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{20, 90, 200, 255}}}}};
    if (arc) e.rare.mut().arc = *arc;
    e.rare.mut().ratio = ratio;
    doc::Document page;
    doc::layout::Layout layout;
    layout.placed.insert_or_assign(Id{1}, doc::layout::Placement{{0, 0, 60, 60}, {0, 0, 60, 60}, 0});
    layout.placed.insert_or_assign(Id{2}, doc::layout::Placement{{0, 0, 60, 60}, {0, 0, 60, 60}, 0});
    root.children.push_back(std::move(e));
    page.roots = {std::move(root)};
    auto out = Renderer().render(page, layout, Id{1}, 1.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->row(30).data()[4 * 30 + 3], 0);  // the centre
    EXPECT_EQ(out->row(30).data()[4 * 50 + 3], 0);  // inside the outline, right of the centre
  }
}

}  // namespace
}  // namespace pelm::soft
