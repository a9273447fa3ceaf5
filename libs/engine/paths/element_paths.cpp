/*
 * Turns an element's outlines and layer stacks into a flat list of path paints. `element_paths`
 * derives one flattening tolerance from the element's matrix, then hands over to the builder for
 * its kind, which gets the geometry, wraps it in path shapes and passes it to `fill_paints` and
 * `stroke_paints`. These append to one shared vector, fills before strokes, so the order of calls
 * is the order of the paints. Layers that are off or have nothing to draw add no entry.
 * `heavy_network` stands apart: it builds no paints and only estimates from counts and flattened
 * region loops whether a network is costly.
 */
#include "engine/paths/element_paths.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <optional>

#include "doc/delta/payload.h"
#include "engine/effects/effects.h"
#include "engine/lens/lens.h"
#include "engine/log/log.h"
#include "engine/paint/filters.h"
#include "engine/paint/glass.h"
#include "engine/paint/gradients.h"
#include "engine/paths/cost.h"
#include "engine/paths/path_shape.h"
#include "geom/boolean/operand.h"
#include "geom/shape/outline.h"
#include "geom/stroke/style.h"

namespace pelm::engine {
namespace {

using P = doc::PaintCases;
using K = doc::ElementKindCases;

// Null for an empty list, which `fill_paints` takes as nothing to draw, so callers need no check
// of their own.
std::shared_ptr<const PathShape> fill_shape(std::vector<geom::Path> paths, double t) {
  if (paths.empty()) return nullptr;
  return PathShape::create(FillRecipe{std::move(paths)}, t);
}

// The paint drawn by lens or by `paint`: false when the layer draws nothing.
bool push_drawn(const doc::Paint& p, const std::shared_ptr<const PathShape>& shape,
                std::vector<PathPaint>& out, Log& log, double w, double h) {
  // The lens is tried first and carries plain white. A filter shader that fails to parse gives no
  // lens and so goes on to `paint` below.
  if (std::shared_ptr<const LensPaint> lens = lens_paint(p, log)) {
    out.push_back(PathPaint{{1, 1, 1, 1}, nullptr, shape, PathPaint::Lens{std::move(lens)}});
    return true;
  }
  std::optional<Fill> f = paint(p, w, h, log);
  if (!f) return false;
  if (const auto* solid = std::get_if<Fill::Solid>(&f->v)) {
    out.push_back(PathPaint{solid->color, nullptr, shape, PathPaint::Plain{}});
  } else if (const auto* g = std::get_if<Fill::Gradient>(&f->v)) {
    // The fill's own opacity rides in the alpha of the otherwise white colour.
    out.push_back(PathPaint{{1, 1, 1, g->opacity}, g->gradient, shape, PathPaint::Plain{}});
  } else {
    // A fill that is neither solid nor gradient appends nothing.
    return false;
  }
  return true;
}

// Looks at the off flag alone: a layer that is on but has zero width still counts.
bool any_on(const auto& layers) {
  return std::any_of(layers.begin(), layers.end(), [](const auto& l) { return !l.off; });
}

// What strokes follow: the outline's own stroke source, else its fills without caps.
std::optional<geom::StrokeSource> stroke_source(const geom::ElementGeom& g) {
  if (g.stroke) return g.stroke;
  if (g.fills.empty()) return std::nullopt;
  geom::StrokeSource src;
  for (const geom::Path& f : g.fills) src.path.push_path(f);
  return src;
}

void circle_paints(const doc::delta::ElementPayload& p, std::vector<PathPaint>& out, Log& log,
                   double t) {
  const double w = p.rect.w, h = p.rect.h;
  std::optional<doc::Arc> arc;
  if (p.arc) arc = *p.arc;
  // The ratio goes in twice, as a presence flag and as a value, because the fallback value 0 alone
  // could not tell an absent ratio from one set to 0.
  geom::ElementGeom g = geom::element_geom(p.kind, geom::Radii{0, 0, 0, 0}, arc,
                                           p.ratio.has_value(), p.caps, std::nullopt, w, h,
                                           p.ratio.value_or(0));
  // Only the first fill outline is painted, while `stroke_source` joins all of them when the
  // geometry has no stroke outline of its own.
  std::shared_ptr<const PathShape> shape =
      g.fills.empty() ? nullptr : fill_shape({g.fills.front()}, t);
  fill_paints(p.fills, shape, out, log, w, h);
  if (std::optional<geom::StrokeSource> src = stroke_source(g))
    stroke_paints(p.strokes, *src, g.closed, out, log, t, w, h);
}

void vector_paints(const doc::delta::ElementPayload& p, const doc::VectorNetwork& net,
                   std::vector<PathPaint>& out, Log& log, double t) {
  const double w = p.rect.w, h = p.rect.h;
  geom::VectorGeom v(net);
  // Fills of single regions come before the network's own fills, each region on a separate shape.
  // An unknown region is logged and skipped without stopping the others.
  for (const auto& [region, fills] : net.region_fills) {
    std::optional<geom::Path> rp = v.region_path(region);
    if (!rp) {
      log.warn("vector vr(r" + std::to_string(region) + ") names no region: skipped");
      continue;
    }
    fill_paints(fills, fill_shape({std::move(*rp)}, t), out, log, w, h);
  }
  // Testing the layers first avoids building the fill shapes or the stroke path when no layer
  // would use them.
  if (any_on(p.fills)) fill_paints(p.fills, fill_shape(v.fill_shapes(), t), out, log, w, h);
  if (any_on(p.strokes))
    if (auto src = geom::vector_stroke(v, p.caps))
      stroke_paints(p.strokes, src->first, src->second, out, log, t, w, h);
}

}  // namespace

double tolerance_for(const std::array<double, 6>& m) {
  // The root of the determinant is the mean scale of the transform, whatever its rotation.
  // Doubling both axes gives a determinant of 4, a scale of 2 and a tolerance of 0.015.
  const double s = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
  // NaN compares false with `<=`, so the finite test has to be there to keep it out of the
  // division and the clamp.
  if (!std::isfinite(s) || s <= 1e-9) return 0.03;
  return std::clamp(0.03 / s, 1e-6, 1000.0);
}

std::shared_ptr<const LensPaint> lens_paint(const doc::Paint& p, Log& log) {
  if (const auto* g = p.get_if<P::Glass>())
    return std::make_shared<const LensPaint>(LensPaint{Glass::parse(g->args, log)});
  if (const auto* s = p.get_if<P::Shader>(); s && is_filter(s->shader.head)) {
    std::optional<Filter> f = Filter::parse(s->shader, log);
    if (!f) return nullptr;
    return std::make_shared<const LensPaint>(LensPaint{std::move(*f)});
  }
  return nullptr;
}

void fill_paints(std::span<const doc::FillLayer> fills,
                 const std::shared_ptr<const PathShape>& shape, std::vector<PathPaint>& out,
                 Log& log, double w, double h) {
  if (!shape) return;
  for (const doc::FillLayer& layer : fills) {
    if (layer.off) continue;
    const doc::Paint& p = layer.paint;
    const bool glow = p.is<P::InnerGlow>();
    if (glow || p.is<P::InnerShadow>()) {
      const doc::EffectParams& params_of =
          glow ? p.get_if<P::InnerGlow>()->params : p.get_if<P::InnerShadow>()->params;
      Inner in = params(params_of, glow, log);
      // A fully transparent inner effect is dropped.
      if (in.color[3] > 0)
        out.push_back(PathPaint{in.color, nullptr, shape, PathPaint::Inner{in, glow}});
    } else if (const auto* blur = p.get_if<P::BackgroundBlur>()) {
      // The paint takes half the layer's radius: 8 becomes 4. NaN and negative radii fail the
      // first test, infinity the second.
      if (blur->radius > 0 && std::isfinite(blur->radius))
        out.push_back(PathPaint{{1, 1, 1, 1}, nullptr, shape, PathPaint::Blur{blur->radius / 2}});
    } else {
      push_drawn(p, shape, out, log, w, h);
    }
  }
}

void stroke_paints(std::span<const doc::StrokeLayer> strokes, const geom::StrokeSource& source,
                   bool closed, std::vector<PathPaint>& out, Log& log, double t, double w,
                   double h) {
  for (const doc::StrokeLayer& layer : strokes) {
    if (layer.off) continue;
    const auto* uniform = layer.width.get_if<doc::StrokeWidthCases::Uniform>();
    if (!uniform) {
      log.warn("per-side stroke widths on a non-box shape: skipped");
      continue;
    }
    const double lw = uniform->width.value;
    // Written as a negated `>` so that a NaN width is skipped along with zero and negative ones.
    if (!(lw > 0) || !std::isfinite(lw)) continue;
    if (layer.blend && *layer.blend != doc::BlendMode::Normal)
      log.warn("per-layer blend(...) on strokes is not rendered yet: drawn as normal");
    geom::StrokeStyle style = geom::StrokeStyle::of(layer, lw);
    // Inside and outside need a closed outline; on an open one the stroke falls back to centred. A
    // ring gets twice the width because a centred band reaches only half its width to each side.
    // An inside stroke of width 3 gives 6 and position 1 when closed, 3 and position 0 when open.
    const bool ring = closed && style.pos != doc::StrokePos::Center;
    StrokeRecipe recipe{source.path, source.caps, style, ring ? 2 * style.width : style.width,
                        uint8_t(ring ? (style.pos == doc::StrokePos::Inside ? 1 : 2) : 0)};
    std::shared_ptr<const PathShape> shape = PathShape::create(std::move(recipe), t);
    if (!shape) continue;
    push_drawn(layer.paint, shape, out, log, w, h);
  }
}

void line_paints(const doc::delta::ElementPayload& p, const geom::LineGeom& line,
                 std::vector<PathPaint>& out, Log& log, double t) {
  const double w = p.rect.w, h = p.rect.h;
  geom::ElementGeom g = geom::element_geom(p.kind, geom::Radii{0, 0, 0, 0}, std::nullopt, false,
                                           p.caps, line, w, h, 0);
  if (!g.fills.empty()) fill_paints(p.fills, fill_shape({g.fills.front()}, t), out, log, w, h);
  if (!g.stroke) return;
  if (any_on(p.strokes)) {
    // Reached only when every stroke layer is off or there are none. An opaque layer is made up
    // from the intent's colour and width and takes the same route as a real one.
    stroke_paints(p.strokes, *g.stroke, false, out, log, t, w, h);
  } else if (line.intent_style) {
    doc::StrokeLayer layer;
    const auto& [r, gr, b] = line.intent_style->color;
    layer.paint = P::Solid{doc::ColorSpecCases::Hex{doc::Color{r, gr, b, 255}}, std::nullopt};
    layer.width = doc::StrokeWidthCases::Uniform{doc::Bound<double>{line.intent_style->width}};
    stroke_paints(std::span(&layer, 1), *g.stroke, false, out, log, t, w, h);
  }
}

std::shared_ptr<const PathLook> element_paths(const doc::delta::ElementPayload& p, Log& log) {
  const double t = tolerance_for(p.matrix);
  std::vector<PathPaint> paints;
  if (p.kind.is<K::Circle>()) {
    circle_paints(p, paints, log, t);
  } else if (const auto* v = p.kind.get_if<K::Vector>()) {
    vector_paints(p, *v->network, paints, log, t);
  } else if (const auto* l = p.kind.get_if<K::Line>()) {
    std::optional<geom::LineGeom> lg = geom::line_geometry(*l->spec, geom::NoAnchors{}, 0, 0);
    if (!lg) return nullptr;
    line_paints(p, *lg, paints, log, t);
  }
  return PathLook::create(std::move(paints));
}

bool heavy_network(const doc::VectorNetwork& net) {
  uint64_t size = net.nodes.size() + net.edges.size();
  // An edge used by several regions counts once for each, since each region's loop walks it again.
  for (const doc::VRegion& r : net.regions) size += r.edges.size();
  if (size > 20000) return true;
  std::vector<size_t> candidates;
  // Picks each hole region that directly follows a non-hole one: solid, hole, hole gives index 1
  // only. Writing `i + 1 < size` keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < net.regions.size(); ++i)
    if (!net.regions[i].hole && net.regions[i + 1].hole) candidates.push_back(i + 1);
  if (candidates.empty() || net.edges.size() <= 32) return false;
  geom::VectorGeom v(net);
  for (size_t r : candidates) {
    std::optional<geom::RegionLoops> loops = v.region_loops(r);
    if (!loops) continue;
    std::vector<geom::Path> all{loops->outer};
    all.insert(all.end(), loops->holes.begin(), loops->holes.end());
    std::optional<geom::Box> box;
    for (const geom::Path& l : all)
      if (std::optional<geom::Box> b = l.bounds())
        box = box ? geom::Box{std::min((*box)[0], (*b)[0]), std::min((*box)[1], (*b)[1]),
                              std::max((*box)[2], (*b)[2]), std::max((*box)[3], (*b)[3])}
                  : *b;
    const double e = box ? std::max((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]) : 0;
    // The tolerance follows the larger side of the joint box, divided by 16384: a side of 1024
    // gives 0.0625. Loops with no usable extent get 0.001.
    const double rt = e > 0 && std::isfinite(e) ? std::max(e * 0x1p-14, 1e-9) : 0.001;
    uint64_t points = 0;
    for (const geom::Path& l : all) {
      points += l.flat_points(geom::path_tolerance(l, rt));
      // The total runs over the outer loop and its holes and restarts for each candidate. This
      // limit is far below the one in `fill_is_cheap`, so the call below mainly judges overlap.
      if (points > CHEAP_RING_STROKE_POINTS) return true;
    }
    // Smaller sets can skip the sweep: 64 points give at most 64 edges, whose open counts sum to
    // at most 0 + 1 + … + 63 = 2016, within the budget of 8 × 64 + 4096 = 4608.
    if (points >= 65 &&
        !fill_is_cheap(all, [rt](const geom::Path& l) { return geom::path_tolerance(l, rt); }))
      return true;
  }
  return false;
}

}  // namespace pelm::engine
