// Test-only painter: draws a page through Cairo for the subset the two renderers share (rounded
// boxes and ellipses; solid, linear and radial fills; group opacity, clipping and the separable
// blends of leaf elements), so tests and benchmarks can compare with it. It walks the tree with
// a work stack. Only test and benchmark programs include it (they link Cairo).
//
//   cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
//   cairo_t* cr = cairo_create(s);
//   cairo_scale(cr, 2, 2);
//   testing::cairo_page(cr, layout, root);                       // the pixels
//   testing::cairo_page(cr, layout, root, /*edge_width=*/4);     // or a band over every edge
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "doc/layout/results.h"
#include "doc/model/element.h"

namespace pelm::soft::testing {

inline void cairo_stops(cairo_pattern_t* p, const std::vector<doc::Stop>& stops) {
  for (const doc::Stop& s : stops) {
    const doc::Color c = s.color.get_if<doc::ColorSpec::Hex>()->color;
    cairo_pattern_add_color_stop_rgba(p, s.pos.value_or(0), c.r / 255.0, c.g / 255.0, c.b / 255.0,
                                      c.a / 255.0);
  }
}

// The element's outline as a path in its local units: an ellipse, or a box with uniform radius.
inline void cairo_outline(cairo_t* cr, const doc::Element& e, double w, double h) {
  constexpr double pi = std::numbers::pi;
  if (e.kind.is<doc::ElementKind::Circle>()) {
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * pi);
    cairo_restore(cr);
    return;
  }
  double r = 0;
  if (e.radius)
    r = std::min({e.radius->radii.get_if<doc::Radii::Uniform>()->radius.value, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -pi / 2, 0);
  cairo_arc(cr, w - r, h - r, r, 0, pi / 2);
  cairo_arc(cr, r, h - r, r, pi / 2, pi);
  cairo_arc(cr, r, r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

inline cairo_operator_t cairo_blend(const std::optional<doc::BlendMode>& b) {
  if (!b) return CAIRO_OPERATOR_OVER;
  switch (*b) {
    case doc::BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case doc::BlendMode::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case doc::BlendMode::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case doc::BlendMode::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case doc::BlendMode::Lighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case doc::BlendMode::ColorDodge:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case doc::BlendMode::ColorBurn:
      return CAIRO_OPERATOR_COLOR_BURN;
    case doc::BlendMode::HardLight:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case doc::BlendMode::SoftLight:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case doc::BlendMode::Difference:
      return CAIRO_OPERATOR_DIFFERENCE;
    case doc::BlendMode::Exclusion:
      return CAIRO_OPERATOR_EXCLUSION;
    default:
      return CAIRO_OPERATOR_OVER;
  }
}

inline void cairo_fill_element(cairo_t* cr, const doc::Element& e, double w, double h) {
  cairo_set_operator(cr, cairo_blend(e.blend));
  for (const doc::FillLayer& f : e.fills) {
    cairo_outline(cr, e, w, h);
    cairo_pattern_t* p = nullptr;
    if (const auto* s = f.paint.get_if<doc::Paint::Solid>()) {
      const doc::Color c = s->color.get_if<doc::ColorSpec::Hex>()->color;
      cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    } else if (const auto* g = f.paint.get_if<doc::Paint::Linear>()) {
      const double t = g->angle * std::numbers::pi / 180;
      const double l = (w * std::fabs(std::sin(t)) + h * std::fabs(std::cos(t))) / 2;
      p = cairo_pattern_create_linear(w / 2 - l * std::sin(t), h / 2 + l * std::cos(t),
                                      w / 2 + l * std::sin(t), h / 2 - l * std::cos(t));
      cairo_stops(p, g->stops);
    } else if (const auto* g = f.paint.get_if<doc::Paint::Radial>()) {
      p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, 2 / w, 2 / h);
      cairo_matrix_translate(&m, -w / 2, -h / 2);
      cairo_pattern_set_matrix(p, &m);
      cairo_stops(p, g->stops);
    }
    if (p) {
      cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, p);
    }
    cairo_fill(cr);
    if (p) cairo_pattern_destroy(p);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// A band `edge_width` device pixels wide over an element's outline (clip outlines included).
inline void cairo_edge(cairo_t* cr, const doc::Element& e, double w, double h, double edge_width) {
  if (e.fills.empty() && !e.flags.clip) return;
  cairo_outline(cr, e, w, h);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_line_width(cr, edge_width);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Draws `root` and its subtree with `cr`'s current transform as the parent's. With an edge width
// above 0, strokes a band over every outline instead of painting (unclipped), which marks the
// pixels whose coverage the comparison leaves to the rasteriser's own tests.
inline void cairo_page(cairo_t* cr, const doc::layout::Layout& layout, const doc::Element& root,
                       double edge_width = 0) {
  struct Item {
    const doc::Element* el;
    bool close;  // restore (and pop a faded group) once the subtree is drawn
    double opacity;
  };
  std::vector<Item> stack{{&root, false, 1}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    if (it.close) {
      if (it.opacity < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, it.opacity);
      }
      cairo_restore(cr);
      continue;
    }
    const doc::Element& e = *it.el;
    const auto* p = layout.get(e.id);
    const double op = e.opacity ? e.opacity->value : 1.0;
    const bool group = !e.children.empty() && op < 1 && edge_width <= 0;
    cairo_save(cr);
    cairo_translate(cr, p->local.x, p->local.y);
    stack.push_back({&e, true, group ? op : 1.0});
    if (group) cairo_push_group(cr);
    if (edge_width > 0) {
      cairo_edge(cr, e, p->local.w, p->local.h, edge_width);
    } else {
      cairo_fill_element(cr, e, p->local.w, p->local.h);
      if (e.flags.clip) {
        cairo_outline(cr, e, p->local.w, p->local.h);
        cairo_clip(cr);
      }
    }
    for (size_t i = e.children.size(); i-- > 0;) stack.push_back({&e.children[i], false, 1});
  }
}

}  // namespace pelm::soft::testing
