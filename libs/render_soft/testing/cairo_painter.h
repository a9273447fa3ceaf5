// Test-only painter: draws a page through Cairo for the subset the two renderers share (rounded
// boxes and ellipses; solid, linear and radial fills; image fills sampled bilinearly from the
// full-size image; group opacity, clipping and the separable blends of leaf elements), so tests
// and benchmarks can compare with it. It walks the tree with a work stack. Only test and
// benchmark programs include it (they link Cairo).
//
//   cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
//   cairo_t* cr = cairo_create(s);
//   cairo_scale(cr, 2, 2);
//   testing::CairoImages images(cache, {"photo.png"});            // image fills, made once
//   testing::cairo_page(cr, layout, root, Pass::Paint, &images);  // the pixels
//   testing::cairo_page(cr, layout, root, Pass::Edges);           // or a band over every edge
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "doc/layout/results.h"
#include "media/cache/image_cache.h"
#include "media/placement/placement.h"
#include "doc/model/element.h"

namespace pelm::soft::testing {

// The images of a page's image fills as Cairo surfaces (full size, premultiplied), made once.
class CairoImages {
 public:
  struct Entry {
    cairo_surface_t* surface = nullptr;
    double width = 0, height = 0;
  };
  CairoImages(const media::ImageCache& cache, const std::vector<std::string>& srcs) {
    for (const std::string& src : srcs) {
      std::vector<std::string> notes;
      auto img = cache.get(src, notes);
      if (!img) continue;
      const media::MipLevel& l = *(*img)->level(0).level;
      cairo_surface_t* s =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(l.width), int(l.height));
      uint8_t* d = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (uint32_t y = 0; y < l.height; ++y) {
        for (uint32_t x = 0; x < l.width; ++x) {
          const uint8_t* q = l.rgba.data() + (size_t(y) * l.width + x) * 4;
          const uint32_t v = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
          std::memcpy(d + size_t(y) * stride + x * 4, &v, 4);
        }
      }
      cairo_surface_mark_dirty(s);
      map_[src] = Entry{s, double(l.width), double(l.height)};
    }
  }
  CairoImages(const CairoImages&) = delete;
  CairoImages& operator=(const CairoImages&) = delete;
  ~CairoImages() {
    for (auto& [src, e] : map_) cairo_surface_destroy(e.surface);
  }
  const Entry* find(const std::string& src) const {
    auto it = map_.find(src);
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Entry> map_;
};

// The quad of a placed image in its element's local units, as a path.
inline void cairo_image_quad(cairo_t* cr, const media::FillPlacement& p, const CairoImages::Entry& img) {
  const auto c = media::image_corners(p, img.width, img.height);
  cairo_move_to(cr, c[0].x, c[0].y);
  for (size_t i = 1; i < 4; ++i) cairo_line_to(cr, c[i].x, c[i].y);
  cairo_close_path(cr);
}

inline void cairo_stops(cairo_pattern_t* p, const std::vector<doc::Stop>& stops) {
  for (const doc::Stop& s : stops) {
    const doc::Color c = s.color.get_if<doc::ColorSpec::Hex>()->color;
    cairo_pattern_add_color_stop_rgba(p, s.pos.value_or(0), c.r / 255.0, c.g / 255.0, c.b / 255.0,
                                      c.a / 255.0);
  }
}

// Sets a solid source. Cairo truncates a premultiplied colour to 8 bits where the renderer
// rounds it (premultiplied in f32, trunc(v × 255 + 0.5)); the colour handed to Cairo is chosen
// so that its premultiplied bytes are the renderer's, and the painters start from the same
// pixel values.
inline void cairo_solid(cairo_t* cr, const doc::Color& c) {
  if (c.a == 0 || c.a == 255) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    return;
  }
  const float a = float(c.a) / 255.0f;
  auto straight = [&](uint8_t v) {
    const auto p = static_cast<uint8_t>(float(v) / 255.0f * a * 255.0f + 0.5f);
    return std::min(1.0, p / 255.0 / (c.a / 255.0));
  };
  cairo_set_source_rgba(cr, straight(c.r), straight(c.g), straight(c.b), c.a / 255.0);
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

inline void cairo_fill_element(cairo_t* cr, const doc::Element& e, double w, double h,
                               const CairoImages* images) {
  cairo_set_operator(cr, cairo_blend(e.blend));
  for (const doc::FillLayer& f : e.fills) {
    cairo_pattern_t* p = nullptr;
    bool clipped = false;
    if (const auto* i = f.paint.get_if<doc::Paint::Image>()) {
      const CairoImages::Entry* img = images ? images->find(i->fill.src) : nullptr;
      if (!img) continue;
      const media::FillPlacement place = media::placement(i->fill, w, h, img->width, img->height);
      if (place.partial) {
        cairo_save(cr);
        cairo_image_quad(cr, place, *img);
        cairo_clip(cr);
        clipped = true;
      }
      p = cairo_pattern_create_for_surface(img->surface);
      const media::Matrix& q = place.matrix;
      cairo_matrix_t m;
      cairo_matrix_init(&m, q.a, q.b, q.c, q.d, q.e, q.f);
      cairo_matrix_invert(&m);
      cairo_pattern_set_matrix(p, &m);
      cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    }
    cairo_outline(cr, e, w, h);
    if (const auto* s = f.paint.get_if<doc::Paint::Solid>()) {
      cairo_solid(cr, s->color.get_if<doc::ColorSpec::Hex>()->color);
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
      const auto* i = f.paint.get_if<doc::Paint::Image>();
      const bool tiled = i && i->fill.mode == doc::ImageMode::Repeat;
      cairo_pattern_set_extend(p, tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
      cairo_set_source(cr, p);
    }
    cairo_fill(cr);
    if (clipped) cairo_restore(cr);
    if (p) cairo_pattern_destroy(p);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// What `cairo_page` draws.
enum class Pass {
  Paint,   // the page's pixels
  Edges,   // a band over every outline, clip outline and clipped image's rectangle
  Layers,  // into an A8 surface: how many roundings lie under a pixel (see cairo_count)
  Images,  // into an A8 surface: 1 for each element with an image fill over a pixel
};

// A band `edge_width` device pixels wide over an element's outline (clip outlines included) and
// over the rectangle of each image placed so that it leaves part of the box empty.
inline void cairo_edge(cairo_t* cr, const doc::Element& e, double w, double h, double edge_width,
                       const CairoImages* images) {
  if (e.fills.empty() && !e.flags.clip) return;
  cairo_outline(cr, e, w, h);
  for (const doc::FillLayer& f : e.fills) {
    const auto* i = f.paint.get_if<doc::Paint::Image>();
    const CairoImages::Entry* img = i && images ? images->find(i->fill.src) : nullptr;
    if (!img) continue;
    const media::FillPlacement place = media::placement(i->fill, w, h, img->width, img->height);
    if (place.partial) cairo_image_quad(cr, place, *img);
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_line_width(cr, edge_width);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Adds to the alpha over the element's outline (the Layers and Images passes; nothing is
// clipped, so the counts err on the high side). In the Layers pass a layer in the normal mode
// adds 1, except an opaque solid fill, which sets exact bytes whatever lies under it and adds
// nothing; a layer in another blend mode adds 16 when its source is a solid colour and 32 when it
// is a gradient or an image. A blend weighs its inputs' last-bit differences by up to 2 (hard
// light, overlay) or more (dodge, burn and soft light divide or take roots), so only a blended
// solid over exact bytes (16 alone) rounds just once.
inline void cairo_count(cairo_t* cr, const doc::Element& e, double w, double h, Pass pass,
                        bool faded_group) {
  const bool image = std::ranges::any_of(
      e.fills, [](const doc::FillLayer& f) { return f.paint.is<doc::Paint::Image>(); });
  const bool exact = !e.blend && std::ranges::all_of(e.fills, [](const doc::FillLayer& f) {
    const auto* s = f.paint.get_if<doc::Paint::Solid>();
    return s && s->color.get_if<doc::ColorSpec::Hex>()->color.a == 255;
  });
  const bool counts = pass == Pass::Layers ? (!e.fills.empty() && !exact) || faded_group : image;
  if (!counts) return;
  if (faded_group && e.fills.empty()) cairo_rectangle(cr, 0, 0, w, h);
  else cairo_outline(cr, e, w, h);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  const bool solid = std::ranges::all_of(
      e.fills, [](const doc::FillLayer& f) { return f.paint.is<doc::Paint::Solid>(); });
  const bool blended = e.blend && *e.blend != doc::BlendMode::Normal;
  const double by = pass == Pass::Layers && blended ? (solid ? 16 : 32) : 1;
  cairo_set_source_rgba(cr, 0, 0, 0, by / 255);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Draws `root` and its subtree with `cr`'s current transform as the parent's; the passes other
// than Paint mark pixels for a comparison instead of painting (unclipped). The Edges pass marks
// the pixels whose coverage the comparison leaves to the rasteriser's own tests.
inline void cairo_page(cairo_t* cr, const doc::layout::Layout& layout, const doc::Element& root,
                       Pass pass = Pass::Paint, const CairoImages* images = nullptr,
                       double edge_width = 4) {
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
    const bool faded = !e.children.empty() && op < 1;
    const bool group = faded && pass == Pass::Paint;
    cairo_save(cr);
    cairo_translate(cr, p->local.x, p->local.y);
    stack.push_back({&e, true, group ? op : 1.0});
    if (group) cairo_push_group(cr);
    switch (pass) {
      case Pass::Paint:
        cairo_fill_element(cr, e, p->local.w, p->local.h, images);
        if (e.flags.clip) {
          cairo_outline(cr, e, p->local.w, p->local.h);
          cairo_clip(cr);
        }
        break;
      case Pass::Edges:
        cairo_edge(cr, e, p->local.w, p->local.h, edge_width, images);
        break;
      default:
        if (&e != &root) cairo_count(cr, e, p->local.w, p->local.h, pass, faded);
    }
    for (size_t i = e.children.size(); i-- > 0;) stack.push_back({&e.children[i], false, 1});
  }
}

}  // namespace pelm::soft::testing
