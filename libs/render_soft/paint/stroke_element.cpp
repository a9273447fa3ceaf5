/*
 * Turns an element into the outline its strokes follow and hands it to paint_strokes. Both drawing
 * functions start from element_shape, which resolves line geometry and corner radii first, because
 * element_geom needs them to build the fills and the optional stroke source. paint_element_strokes
 * adds strokes only, so the element's fills must already be on the surface, while draw_line paints
 * fills and then strokes itself. Without a context in the job, or without a shape for the element,
 * neither draws anything.
 */
#include "render_soft/paint/stroke_element.h"

#include "geom/stroke/raster_bridge.h"
#include "geom/vector/network.h"
#include "render_soft/paint/fill.h"
#include "render_soft/render/bounds.h"

namespace pelm::soft {

namespace {

using K = doc::ElementKind;

// Decided by exclusion, so a kind not listed here gets box treatment, corner radii included.
bool box_kind(const doc::ElementKind& k) {
  return !k.is<K::Circle>() && !k.is<K::Vector>() && !k.is<K::Line>() && !k.is<K::Text>() &&
         !k.is<K::Svg>() && !k.is<K::Mask>() && !k.is<K::Boolean>();
}

// All fill paths as one path, each subpath as it is (strokes follow every outline).
geom::Path joined(const std::vector<geom::Path>& fills) {
  geom::Path all;
  for (const geom::Path& p : fills) all.push_path(p);
  return all;
}

}  // namespace

geom::StrokeSource ElementShape::source() const {
  if (geom.stroke) return *geom.stroke;
  return geom::StrokeSource{joined(geom.fills), {}};
}

std::optional<ElementShape> element_shape(Cx& cx, Warnings& warnings, const doc::Element& el,
                                          double w, double h) {
  const doc::ElementKind& k = el.kind;
  if (k.is<K::Text>() || k.is<K::Svg>() || k.is<K::Mask>() || k.is<K::Boolean>())
    return std::nullopt;
  ElementShape s;
  if (is_line(el)) {
    s.line = line_geom(cx, warnings, el);
    if (!s.line) return std::nullopt;
  }
  // radii() can add warnings, so it runs for box kinds only; other kinds pass zeros to
  // element_geom and leave s.radii empty, which makes per-side widths unavailable.
  const geom::Radii r = box_kind(k) ? radii(warnings, el) : geom::Radii{0, 0, 0, 0};
  if (box_kind(k)) s.radii = geom::fit_radii(r, w, h);
  std::optional<doc::Arc> arc;
  if (el.rare->arc) arc = *el.rare->arc;
  s.geom = geom::element_geom(k, r, arc, el.rare->ratio.has_value(), el.rare->caps, s.line, w, h,
                              el.rare->ratio.value_or(0));
  // Strokes that follow the fills have an area to be inside or outside of; a separate stroke
  // source has one only when the geometry is closed.
  s.alignable = !s.geom.stroke || s.geom.closed;
  return s;
}

void paint_element_strokes(const StrokeJob& job, const doc::Element& el) {
  if (el.strokes.empty() || !job.cx) return;
  std::optional<ElementShape> s = element_shape(*job.cx, job.warnings, el, job.w, job.h);
  if (!s) return;
  // Alignment is judged against the filled area, not the stroked path. When the fills give no
  // raster path, the stroke source's own path takes their place.
  std::optional<raster::Path> shape = geom::to_raster_path(joined(s->geom.fills));
  const geom::StrokeSource src = s->source();
  if (!shape) shape = geom::to_raster_path(src.path);
  if (!shape) return;
  paint_strokes(job, el.strokes, *shape, src, s->alignable, s->radii);
}

void draw_line(const StrokeJob& job, const doc::Element& el) {
  if (!job.cx) return;
  std::optional<ElementShape> s = element_shape(*job.cx, job.warnings, el, job.w, job.h);
  if (!s) return;
  for (const geom::Path& f : s->geom.fills) {
    std::optional<raster::Path> p = geom::to_raster_path(f);
    if (!p) continue;
    const raster::FillRule rule =
        f.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero;
    FillCache cache;
    cache.inner.cx = job.cx;
    for (const doc::FillLayer& layer : el.fills)
      paint_fill(job.warnings, job.surface, *p, rule, layer.paint, job.m, job.clip, job.w, job.h,
                 job.opacity, cache);
  }
  const geom::StrokeSource src = s->source();
  std::optional<raster::Path> shape = geom::to_raster_path(src.path);
  if (!shape) return;
  // Explicit layers replace the intent's default stroke altogether. Alignment is off, so inside
  // and outside positions are painted centred on a line.
  if (!el.strokes.empty()) {
    paint_strokes(job, el.strokes, *shape, src, false, std::nullopt);
    return;
  }
  const std::optional<geom::LineGeom>& g = s->line;
  if (!g || !g->intent_style) return;
  doc::StrokeLayer layer;
  const auto& c = g->intent_style->color;
  layer.paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{c[0], c[1], c[2], 255}}};
  layer.width = doc::StrokeWidth::Uniform{doc::Bound<double>{g->intent_style->width, std::nullopt}};
  paint_strokes(job, std::span<const doc::StrokeLayer>(&layer, 1), *shape, src, false,
                std::nullopt);
}

}  // namespace pelm::soft
