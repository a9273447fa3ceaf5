#include "text/layout/device_text.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace pelm::text {
namespace {

constexpr double DEFAULT_UPEM = 2048;

bool same_key(const std::optional<size_t>& a, const std::optional<size_t>& b) {
  return a == b;
}

// Where a glyph's decorations hang: `scale` scales the face metrics (device scale times size, or
// the size alone for design units) and `base` is the line they hang from.
struct DecorationBase {
  double scale = 0;
  double base = 0;
};

// The decorations of one line as segments: one per run of neighbouring glyphs with the same kind,
// thickness and height, so that a run draws as one rectangle without seams or overlaps where the
// glyph edges round. Each segment is listed under the glyph it starts at (an index from the line's
// first glyph), underlines before strikethroughs. The line's trailing blanks that hang outside its
// width (past the box of a right- or centre-aligned line) are not decorated. Horizontal extents
// are in design units; `base_of` gives each glyph's scale and base line.
template <class BaseOf>
std::vector<std::vector<Decoration>> line_decorations(const TextLayout& layout, const LineBox& line,
                                                      const fonts::Fonts& fonts, BaseOf base_of) {
  const size_t first = line.first_glyph;
  const size_t end = std::min(line.end_glyph, layout.glyphs.size());
  std::vector<std::vector<Decoration>> out(end > first ? end - first : 0);
  if (out.empty()) return out;
  // The part of the line its width covers: the visual end holds the hanging blanks, at the right
  // of a left-to-right line and at the left of a right-to-left one.
  double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
  if (line.width > 0) {
    double min_pen = std::numeric_limits<double>::infinity(), max_pen = -min_pen;
    for (size_t i = first; i < end; ++i) {
      const PlacedGlyph& g = layout.glyphs[i];
      min_pen = std::min(min_pen, g.x - g.x_offset);
      max_pen = std::max(max_pen, g.x - g.x_offset + std::max(g.advance, 0.0));
    }
    if (line.rtl)
      lo = max_pen - line.width, hi = max_pen;
    else
      lo = min_pen, hi = min_pen + line.width;
  }
  for (uint8_t kind : {DECORATION_UNDERLINE, DECORATION_STRIKE}) {
    std::optional<size_t> open;  // the glyph whose list holds the segment being extended
    double open_end = 0;
    for (size_t i = first; i < end; ++i) {
      const PlacedGlyph& g = layout.glyphs[i];
      const fonts::Face* face = fonts.face(g.run_face);
      const bool on = kind == DECORATION_UNDERLINE ? g.underline : g.strike;
      const double x0 = std::max(g.x - g.x_offset, lo);
      const double x1 = std::min(g.x - g.x_offset + std::max(g.advance, 0.0), hi);
      if (!on || !face || !(x1 > x0)) {
        open.reset();
        continue;
      }
      const DecorationBase b = base_of(g);
      const double pos =
          kind == DECORATION_UNDERLINE ? face->underline_position : face->strikeout_position;
      const double thick =
          kind == DECORATION_UNDERLINE ? face->underline_thickness : face->strikeout_thickness;
      const double t = std::max(thick * b.scale, 0.5);
      const double y = b.base - pos * b.scale - t / 2;
      if (open) {
        Decoration& d = out[*open - first].back();
        if (d.y == y && d.thickness == t && x0 <= open_end + 1e-9) {
          open_end = std::max(open_end, x1);
          d.width = open_end - d.x;
          continue;
        }
      }
      out[i - first].push_back({x0, y, x1 - x0, t, kind});
      open = i;
      open_end = x1;
    }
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
    auto decs = line_decorations(layout, line, fonts, [&](const PlacedGlyph& g) {
      return DecorationBase{a * g.size, std::round(f + d * g.baseline)};
    });
    // Segments in device pixels: both ends on whole pixels, so neighbouring segments meet exactly.
    for (auto& list : decs) {
      for (Decoration& dec : list) {
        const double x0 = std::round(e + a * dec.x), x1 = std::round(e + a * (dec.x + dec.width));
        dec.x = x0;
        dec.width = x1 - x0;
      }
    }
    // Segments of glyphs the clip drops move to the next glyph kept on the line.
    std::vector<Decoration> carried;
    for (size_t i = line.first_glyph; i < end; ++i) {
      const PlacedGlyph& g = layout.glyphs[i];
      std::vector<Decoration>& own = decs[i - line.first_glyph];
      own.insert(own.begin(), carried.begin(), carried.end());
      carried.clear();
      double x = std::round(e + a * g.x);
      if (clip && x - clip->margin > clip->max_x) {
        carried = std::move(own);
        continue;
      }
      double baseline = std::round(f + d * g.baseline);
      double y = baseline + d * (g.y - g.baseline);
      double adv = std::max(g.advance, 0.0);
      if (clip && !(x + a * adv + clip->margin >= clip->min_x &&
                    std::min(y, baseline) - clip->margin <= clip->max_y &&
                    std::max(y, baseline) + clip->margin >= clip->min_y)) {
        carried = std::move(own);
        continue;
      }
      DeviceGlyph dg;
      dg.span = g.span;
      dg.decorations = std::move(own);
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
  // The vertical snap of a glyph's baseline to a whole pixel, in design units.
  auto snap_dy = [&](const PlacedGlyph& g) {
    if (!snap) return 0.0;
    double by = t.f + t.d * g.baseline;
    return (std::round(by) - by) / t.d;
  };
  // Each glyph's decoration segments, by glyph index; glyphs outside every line have none.
  std::vector<std::vector<Decoration>> decs(layout.glyphs.size());
  for (const LineBox& line : layout.lines) {
    auto segs = line_decorations(layout, line, fonts, [&](const PlacedGlyph& g) {
      return DecorationBase{g.size, g.y + snap_dy(g)};
    });
    for (size_t k = 0; k < segs.size(); ++k) decs[line.first_glyph + k] = std::move(segs[k]);
  }
  for (size_t gi = 0; gi < layout.glyphs.size(); ++gi) {
    const PlacedGlyph& g = layout.glyphs[gi];
    double dy = snap_dy(g), x = g.x;
    if (snap && std::abs(t.a) > 1e-9) x = (std::round(t.e + t.a * g.x) - t.e) / t.a;
    const fonts::Face* face = fonts.face(g.face);
    OutlineGlyph o;
    o.paint = paint_key(element, g.span);
    o.decorations = std::move(decs[gi]);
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

// HarfBuzz outline callbacks writing into a path builder, mapping font units to design units
// (`y_sign` -1: y down) or keeping them (scale 1, slant 0, origin 0 and `y_sign` +1: y up).
struct Drawer {
  raster::PathBuilder b;
  const OutlineGlyph* g;
  double y_sign = -1;
  raster::Point map(float p, float q) const {
    return {static_cast<float>(g->x + g->scale * (p + g->slant * q)),
            static_cast<float>(g->y + y_sign * g->scale * q)};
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

namespace {

std::optional<raster::Path> draw_outline(fonts::Fonts& fonts, const OutlineGlyph& glyph,
                                         double y_sign) {
  const auto& entries = fonts.lib().entries();
  if (glyph.face >= entries.size() || !fonts.face(glyph.face)) return std::nullopt;
  // Immutable and shared by every thread once made.
  static hb_draw_funcs_t* const FUNCS = make_draw_funcs();
  auto ctx = fonts.font_system();
  hb_font_t* font = ctx->font_for(entries[glyph.face].id, glyph.weight);
  if (!font) return std::nullopt;
  Drawer drawer{{}, &glyph, y_sign};
#if HB_VERSION_ATLEAST(7, 0, 0)
  hb_font_draw_glyph(font, glyph.glyph_id, FUNCS, &drawer);
#else
  hb_font_get_glyph_shape(font, glyph.glyph_id, FUNCS, &drawer);
#endif
  return drawer.b.finish();
}

}  // namespace

std::optional<raster::Path> outline_path(fonts::Fonts& fonts, const OutlineGlyph& glyph) {
  return draw_outline(fonts, glyph, -1);
}

std::optional<raster::Path> font_outline(fonts::Fonts& fonts, size_t face, uint16_t glyph_id,
                                         std::optional<uint16_t> weight) {
  const auto& entries = fonts.lib().entries();
  if (face >= entries.size()) return std::nullopt;
  OutlineGlyph g;
  g.face = face;
  g.scale = 1;
  g.glyph_id = glyph_id;
  g.weight = weight.value_or(entries[face].weight);
  return draw_outline(fonts, g, 1);
}

}  // namespace pelm::text
