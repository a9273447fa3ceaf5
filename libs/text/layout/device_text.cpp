#include "text/layout/device_text.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

namespace pelm::text {
namespace {

constexpr double DEFAULT_UPEM = 2048;

bool same_key(const std::optional<size_t>& a, const std::optional<size_t>& b) {
  return a == b;
}

// The underline and strikethrough of a glyph from the metrics of its run's face: `s` scales the
// face metrics (device scale times size, or the size alone for design units), `base` is the
// line the decorations hang from, `x` and `width` their horizontal extent.
std::vector<Decoration> decorations(const fonts::Face* face, const PlacedGlyph& g, double s,
                                    double base, double x, double width) {
  std::vector<Decoration> out;
  if (!face) return out;
  if (g.underline) {
    double t = std::max(face->underline_thickness * s, 0.5);
    out.push_back({x, base - face->underline_position * s - t / 2, width, t, DECORATION_UNDERLINE});
  }
  if (g.strike) {
    double t = std::max(face->strikeout_thickness * s, 0.5);
    out.push_back({x, base - face->strikeout_position * s - t / 2, width, t, DECORATION_STRIKE});
  }
  return out;
}

}  // namespace

std::optional<size_t> paint_key(const doc::Element& element, std::optional<size_t> span) {
  if (!span || *span >= element.spans.size()) return std::nullopt;
  const doc::Span& s = element.spans[*span];
  if (s.paint || s.opacity) return span;
  return std::nullopt;
}

std::optional<shape::KeyedGlyph> DeviceGlyph::cache_key() const {
  if (!font_id) return std::nullopt;
  uint8_t flags = shape::GLYPH_NO_HINTING | (slant ? shape::GLYPH_FAKE_ITALIC : 0);
  return shape::make_glyph_key(*font_id, glyph_id, static_cast<float>(size), static_cast<float>(x),
                               static_cast<float>(y), weight, flags);
}

std::optional<DeviceText> device_text_in(const TextLayout& layout, const fonts::Fonts& fonts,
                                         const doc::Element& element, const Transform& t,
                                         const std::optional<Clip>& clip) {
  if (!(t.a > 0) || std::abs(t.a - t.d) > 1e-9 || t.b != 0 || t.c != 0) return std::nullopt;
  const double a = t.a, d = t.d, e = t.e, f = t.f;
  const auto& entries = fonts.lib().entries();
  DeviceText out;
  out.scale = a;
  if (!clip) out.lines.reserve(layout.lines.size());
  for (const LineBox& line : layout.lines) {
    if (clip && (f + d * (line.top + line.height) + clip->margin < clip->min_y ||
                 f + d * line.top - clip->margin > clip->max_y))
      continue;
    DeviceLine dl;
    dl.top = f + d * line.top;
    dl.height = d * line.height;
    dl.baseline = std::round(f + d * line.baseline);
    dl.width = a * line.width;
    size_t end = std::min(line.end_glyph, layout.glyphs.size());
    size_t kept = 0;
    for (size_t i = line.first_glyph; i < end; ++i) {
      const PlacedGlyph& g = layout.glyphs[i];
      double x = std::round(e + a * g.x);
      if (clip && x - clip->margin > clip->max_x) continue;
      double baseline = std::round(f + d * g.baseline);
      double y = baseline + d * (g.y - g.baseline);
      double adv = std::max(g.advance, 0.0);
      if (clip && !(x + a * adv + clip->margin >= clip->min_x &&
                    std::min(y, baseline) - clip->margin <= clip->max_y &&
                    std::max(y, baseline) + clip->margin >= clip->min_y))
        continue;
      DeviceGlyph dg;
      dg.span = g.span;
      dg.decorations = decorations(fonts.face(g.run_face), g, a * g.size, baseline, x, a * adv);
      dg.face = g.face;
      if (g.face < entries.size()) dg.font_id = entries[g.face].id;
      dg.size = a * g.size;
      dg.x = x;
      dg.y = y;
      dg.baseline = baseline;
      dg.weight = g.weight;
      dg.glyph_id = g.glyph_id;
      dg.slant = g.slant;
      dg.color = g.color;
      dg.soften = dg.size >= SOFTEN_SIZE && !g.color;
      auto key = paint_key(element, g.span);
      if (dl.runs.empty() || !same_key(dl.runs.back().paint, key))
        dl.runs.push_back(GlyphRun{key, {}});
      dl.runs.back().glyphs.push_back(std::move(dg));
      ++kept;
    }
    if (clip && kept == 0) continue;
    out.lines.push_back(std::move(dl));
  }
  return out;
}

std::optional<DeviceText> device_text(const TextLayout& layout, const fonts::Fonts& fonts,
                                      const doc::Element& element, const Transform& t) {
  return device_text_in(layout, fonts, element, t, std::nullopt);
}

std::vector<OutlineGlyph> outline_glyphs(const TextLayout& layout, const fonts::Fonts& fonts,
                                         const doc::Element& element, const Transform& t) {
  const bool snap = t.b == 0 && t.c == 0 && std::abs(t.d) > 1e-9;
  std::vector<OutlineGlyph> out;
  out.reserve(layout.glyphs.size());
  for (const PlacedGlyph& g : layout.glyphs) {
    double dy = 0, x = g.x;
    if (snap) {
      double by = t.f + t.d * g.baseline;
      dy = (std::round(by) - by) / t.d;
      if (std::abs(t.a) > 1e-9) x = (std::round(t.e + t.a * g.x) - t.e) / t.a;
    }
    const fonts::Face* face = fonts.face(g.face);
    OutlineGlyph o;
    o.paint = paint_key(element, g.span);
    o.decorations =
        decorations(fonts.face(g.run_face), g, g.size, g.y + dy, x, std::max(g.advance, 0.0));
    o.face = g.face;
    o.size = g.size;
    o.scale = g.size / (face ? face->units_per_em : DEFAULT_UPEM);
    o.slant = g.slant ? shape::SYNTHETIC_SLANT : 0;
    o.x = x;
    o.y = g.y + dy;
    o.glyph_id = g.glyph_id;
    o.weight = g.weight;
    o.color = g.color;
    out.push_back(std::move(o));
  }
  return out;
}

namespace {

// HarfBuzz outline callbacks writing into a path builder, mapping font units to design units.
struct Drawer {
  raster::PathBuilder b;
  const OutlineGlyph* g;
  raster::Point map(float p, float q) const {
    return {static_cast<float>(g->x + g->scale * (p + g->slant * q)),
            static_cast<float>(g->y - g->scale * q)};
  }
};

hb_draw_funcs_t* make_draw_funcs() {
  hb_draw_funcs_t* f = hb_draw_funcs_create();
  hb_draw_funcs_set_move_to_func(
      f,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        auto* d = static_cast<Drawer*>(data);
        auto p = d->map(x, y);
        d->b.move_to(p.x, p.y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_line_to_func(
      f,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        auto* d = static_cast<Drawer*>(data);
        auto p = d->map(x, y);
        d->b.line_to(p.x, p.y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_quadratic_to_func(
      f,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
         void*) {
        auto* d = static_cast<Drawer*>(data);
        auto c = d->map(cx, cy), p = d->map(x, y);
        d->b.quad_to(c.x, c.y, p.x, p.y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_cubic_to_func(
      f,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
         float x, float y, void*) {
        auto* d = static_cast<Drawer*>(data);
        auto c1 = d->map(c1x, c1y), c2 = d->map(c2x, c2y), p = d->map(x, y);
        d->b.cubic_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_close_path_func(
      f,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
        static_cast<Drawer*>(data)->b.close();
      },
      nullptr, nullptr);
  hb_draw_funcs_make_immutable(f);
  return f;
}

}  // namespace

std::optional<raster::Path> outline_path(fonts::Fonts& fonts, const OutlineGlyph& glyph) {
  const auto& entries = fonts.lib().entries();
  if (glyph.face >= entries.size() || !fonts.face(glyph.face)) return std::nullopt;
  // Immutable and shared by every thread once made.
  static hb_draw_funcs_t* const FUNCS = make_draw_funcs();
  auto ctx = fonts.font_system();
  hb_font_t* font = ctx->font_for(entries[glyph.face].id, glyph.weight);
  if (!font) return std::nullopt;
  Drawer drawer{{}, &glyph};
#if HB_VERSION_ATLEAST(7, 0, 0)
  hb_font_draw_glyph(font, glyph.glyph_id, FUNCS, &drawer);
#else
  hb_font_get_glyph_shape(font, glyph.glyph_id, FUNCS, &drawer);
#endif
  return drawer.b.finish();
}

}  // namespace pelm::text
