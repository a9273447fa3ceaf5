/*
 * Turns an element payload into a look: size and radii first, then backdrop reads, effects and the
 * layer count, and for the Box class the primitives of fills and then strokes. Primitives refer to
 * glass, filters, gradients, inner effects and images by index into the look's vectors, so those
 * vectors may only grow while a look is built. Strokes go one of two ways: as analytic primitives
 * or, when one of them needs a real outline, as paints in `path_look`.
 */
#include "engine/look/look.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/delta/payload.h"
#include "engine/internal/narrow.h"
#include "engine/lens/lens.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"
#include "engine/paths/path_look.h"
#include "geom/shape/shapes.h"
#include "geom/stroke/style.h"

namespace pelm::engine {
namespace {

using P = doc::PaintCases;
using K = doc::ElementKindCases;
using internal::to_f32;

// The mitre length of a right-angled corner over the stroke width, 1 / sin 45°.
constexpr double SQRT2 = 1.4142135623730951;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

std::array<float, 4> f32x4(double a, double b, double c, double d) {
  return {to_f32(a), to_f32(b), to_f32(c), to_f32(d)};
}
std::array<float, 4> f32x4(const Corners& c) { return f32x4(c[0], c[1], c[2], c[3]); }

// The payload's corner radii as stored, not finite as 0.
Corners raw_corners(const doc::delta::ElementPayload& p) {
  if (!p.corner_radius) return {};
  const doc::Radii& r = p.corner_radius->radii;
  if (const auto* u = r.get_if<doc::RadiiCases::Uniform>()) {
    const double v = finite_or_zero(u->radius.value);
    return {v, v, v, v};
  }
  const auto& c = r.get_if<doc::RadiiCases::PerCorner>()->corners;
  return {finite_or_zero(c[0].value), finite_or_zero(c[1].value), finite_or_zero(c[2].value),
          finite_or_zero(c[3].value)};
}

bool is_filter_paint(const doc::Paint& p) {
  const auto* s = p.get_if<P::Shader>();
  return s && is_filter(s->shader.head);
}

bool stroke_on(const doc::StrokeLayer& s) { return !s.off; }

// A fill primitive covering the element's box, or the ellipse in it.
Prim box_prim(const Look& look, bool ellipse) {
  Prim p;
  p.size = {to_f32(look.w), to_f32(look.h)};
  p.outer = f32x4(0, 0, look.w, look.h);
  if (ellipse) {
    p.shape = SHAPE_ELLIPSE;
    // Offsets from the edge: from far inside up to the edge itself, so the whole ellipse is
    // covered.
    p.band = {FILLED_BAND, 0};
  } else {
    p.outer_radii = f32x4(look.radii);
  }
  p.bounds = {0, 0, look.w, look.h};
  return p;
}

void size_radii_opacity(const doc::delta::ElementPayload& p, bool ellipse, Look& look, Log& log) {
  look.w = p.rect.w;
  look.h = p.rect.h;
  // Zero sides still count as sized; negative, NaN and infinite ones do not, and then the radii
  // stay 0 and no primitives are made.
  look.sized = std::isfinite(look.w) && std::isfinite(look.h) && look.w >= 0 && look.h >= 0;
  if (p.corner_radius && p.corner_radius->smooth && *p.corner_radius->smooth > 0)
    log.warn("corner smoothing (smooth(N)) approximated with circular arcs");
  if (look.sized && !ellipse) look.radii = fit_corners(raw_corners(p), look.w, look.h);
  // Tested before the clamp, which would let a NaN through.
  const double o = p.opacity && std::isfinite(p.opacity->value) ? p.opacity->value : 1.0;
  look.opacity = std::clamp(o, 0.0, 1.0);
  look.blend = p.blend ? uint32_t(*p.blend) : 0;
  look.hidden = p.flags.hidden;
  look.clip = p.flags.clip;
  look.isolate = p.flags.isolate;
}

// The backdrop readers: background blurs, glass panes, filters and lens strokes. Fills keep
// their parsed pane or filter index so that primitives draw them at their own stack place.
struct Readers {
  std::vector<std::optional<uint32_t>> glass_of;   // per fill
  std::vector<std::optional<uint32_t>> filter_of;  // per fill
};

// Adds up how far the element reads beyond its box and parses its glass and filters. The index
// stays empty for a fill that is off or whose filter does not parse, and `fill_prims` then draws
// nothing for it.
Readers backdrop(const doc::delta::ElementPayload& p, Look& look, bool box, Log& log) {
  Readers r;
  r.glass_of.resize(p.fills.size());
  r.filter_of.resize(p.fills.size());
  for (const doc::FillLayer& f : p.fills) {
    const auto* blur = f.paint.get_if<P::BackgroundBlur>();
    if (f.off || !blur || !(std::isfinite(blur->radius) && blur->radius > 0)) continue;
    look.backdrop = true;
    // The blur is drawn with sigma = radius / 2, so this is three sigma plus 2: radius 10 gives
    // 17.
    look.reach += 1.5 * blur->radius + 2;
  }
  // Blur reach does not depend on the size, so it is counted above even for a look without a valid
  // one; the limits below need finite sides.
  if (!look.sized) return r;
  // For a box of 100 × 40, m is 20 and a filter's reach is capped at big = 202.
  const double m = std::min(look.w, look.h) / 2, big = 2 * std::max(look.w, look.h) + 2;
  for (size_t i = 0; i < p.fills.size(); ++i) {
    const doc::FillLayer& f = p.fills[i];
    if (f.off) continue;
    if (const auto* g = f.paint.get_if<P::Glass>()) {
      Glass glass = Glass::parse(g->args, log);
      look.backdrop = true;
      look.reach += glass.reach(m);
      // Other classes can read the backdrop too, so their reach counts, but they get no primitives
      // that could refer to a stored pane.
      if (!box) continue;
      r.glass_of[i] = uint32_t(look.glass.size());
      look.glass.push_back(std::move(glass));
    } else if (is_filter_paint(f.paint)) {
      std::optional<Filter> filter = Filter::parse(f.paint.get_if<P::Shader>()->shader, log);
      if (!filter) continue;
      look.backdrop = true;
      look.reach += std::min(filter->reach, big);
      if (!box) continue;
      r.filter_of[i] = uint32_t(look.filters.size());
      look.filters.push_back(std::move(*filter));
    }
  }
  for (const doc::StrokeLayer& s : p.strokes) {
    if (s.off) continue;
    std::shared_ptr<const LensPaint> lens = lens_paint(s.paint, log);
    if (!lens) continue;
    look.backdrop = true;
    if (const auto* filter = std::get_if<Filter>(&lens->paint))
      look.reach += std::min(filter->reach, big);
    else
      look.reach += std::get<Glass>(lens->paint).reach(m);
  }
  return r;
}

// Counts the layers that are switched on, whether or not they end up as primitives: two fills with
// one off, plus one stroke, give 2. Spans of a text count when they carry a paint of their own.
uint32_t layer_count(const doc::delta::ElementPayload& p) {
  size_t n = std::ranges::count_if(p.fills, [](const doc::FillLayer& f) { return !f.off; }) +
             std::ranges::count_if(p.strokes, stroke_on);
  if (const auto* v = p.kind.get_if<K::Vector>()) {
    for (const auto& [region, fills] : v->network->region_fills)
      n += std::ranges::count_if(fills, [](const doc::FillLayer& f) { return !f.off; });
  } else if (p.kind.is<K::Text>()) {
    n += std::ranges::count_if(p.spans, [](const doc::Span& s) { return s.paint.has_value(); });
  }
  return internal::to_u32(double(n));
}

// The image fill's opacity in [0, 1]; an unresolved token draws at 1.
double image_opacity(const doc::ImageFill& img, Log& log) {
  if (!img.opacity) return 1;
  if (!std::isfinite(*img.opacity)) {
    log.warn("unresolved image opacity token $" + cut_value(img.opacity_token.value_or("?")) +
             ": using 1");
    return 1;
  }
  return std::clamp(*img.opacity, 0.0, 1.0);
}

void fill_prims(const doc::delta::ElementPayload& p, const Readers& readers, bool ellipse,
                Look& look, Log& log) {
  // A box with a zero side is sized but draws no fills. For the paints converted below, `area` is
  // tested after the conversion, so their warnings are logged regardless.
  const bool area = look.w > 0 && look.h > 0;
  for (size_t i = 0; i < p.fills.size(); ++i) {
    const doc::FillLayer& f = p.fills[i];
    if (f.off) continue;
    const doc::Paint& paint_of = f.paint;
    Prim prim = box_prim(look, ellipse);
    // `backdrop` has already parsed these; the index it kept leads to the pane or filter, and no
    // index means there is nothing to draw.
    if (is_filter_paint(paint_of) || paint_of.is<P::Glass>()) {
      const auto& index = paint_of.is<P::Glass>() ? readers.glass_of[i] : readers.filter_of[i];
      if (!index || !area) continue;
      prim.kind = paint_of.is<P::Glass>() ? PRIM_GLASS : PRIM_FILTER;
      prim.index = *index;
      look.prims.push_back(prim);
      continue;
    }
    if (f.blend && *f.blend != doc::BlendMode::Normal)
      log.warn("per-layer blend(...) on fills is not rendered yet: drawn as normal");
    if (paint_of.is<P::InnerShadow>() || paint_of.is<P::InnerGlow>()) {
      const bool glow = paint_of.is<P::InnerGlow>();
      const doc::EffectParams& ep =
          glow ? paint_of.get_if<P::InnerGlow>()->params : paint_of.get_if<P::InnerShadow>()->params;
      Inner in = params(ep, glow, log);
      // Written as a negated > so that a NaN alpha drops the layer too.
      if (!(in.color[3] > 0) || !area) continue;
      prim.kind = PRIM_INNER;
      prim.index = uint32_t(look.inners.size());
      prim.color = in.color;
      look.inners.push_back(InnerUse{in, glow});
      look.prims.push_back(prim);
    } else if (const auto* img = paint_of.get_if<P::Image>()) {
      const double o = image_opacity(img->fill, log);
      if (!(o > 0) || !area) continue;
      prim.shape = ellipse ? SHAPE_IMAGE_ELLIPSE : SHAPE_IMAGE_BOX;
      // The kind stays PRIM_PLAIN; the shape and `image`, which is −1 elsewhere, mark this as an
      // image.
      prim.color = {0, 0, 0, 0};
      prim.image = int32_t(look.images.size());
      look.images.push_back(ImageUse{img->fill, doc::delta::image_id(img->fill.src), o});
      look.prims.push_back(prim);
    } else if (const auto* blur = paint_of.get_if<P::BackgroundBlur>()) {
      if (!(std::isfinite(blur->radius) && blur->radius > 0) || !area) continue;
      prim.kind = PRIM_BLUR;
      prim.sigma = blur->radius / 2;
      look.prims.push_back(prim);
    } else if (std::optional<Fill> fill = paint(paint_of, look.w, look.h, log); fill && area) {
      look.push_painted(prim, *fill);
    }
  }
}

// True for strokes the ring and ellipse primitives cannot express: dashes, glass or filter paint,
// bevel joins, and mitre joins cut off at right angles. An ellipse has no corners and the per-side
// primitive ignores the join, so neither gets as far as the join tests.
bool needs_paths(const doc::StrokeLayer& s, bool ellipse) {
  if (s.off) return false;
  if (s.dash && !s.dash->empty()) return true;
  if (s.paint.is<P::Glass>() || is_filter_paint(s.paint)) return true;
  if (ellipse || !s.width.is<doc::StrokeWidthCases::Uniform>() || !s.join) return false;
  if (*s.join == doc::StrokeJoin::Bevel) return true;
  // A limit below √2 turns a right-angled mitre into a bevel: 1.2 needs an outline, 4 does not.
  return *s.join == doc::StrokeJoin::Miter && s.miter && std::isfinite(*s.miter) &&
         *s.miter >= 1 && *s.miter < SQRT2;
}

void prim_stroke(const doc::StrokeLayer& s, bool ellipse, Look& look, Log& log) {
  std::optional<Fill> fill = paint(s.paint, look.w, look.h, log);
  if (!fill) return;
  if (std::optional<Prim> prim = stroke_prim(ellipse, look.radii, s, *fill, look.w, look.h, log))
    look.push_painted(*prim, *fill);
}

// Strokes that need real outlines become stroke paints on the element's outline; the rest stay
// primitives. False when no outline can be made.
bool path_strokes(const doc::delta::ElementPayload& p, bool ellipse, Look& look, Log& log) {
  std::optional<geom::Path> outline = ellipse ? geom::ellipse_path(look.w, look.h)
                                              : geom::box_path(raw_corners(p), look.w, look.h);
  // Has to come before anything is added to the look: on false, `stroke_prims` draws the strokes
  // as primitives, and any added earlier would appear twice.
  if (!outline) return false;
  // One stroke that needs an outline takes all uniform strokes along, in their order; per-side
  // strokes are still drawn as primitives.
  std::vector<doc::StrokeLayer> uniform;
  for (const doc::StrokeLayer& s : p.strokes) {
    if (s.off) continue;
    if (s.width.is<doc::StrokeWidthCases::Uniform>())
      uniform.push_back(s);
    else
      prim_stroke(s, ellipse, look, log);
  }
  geom::StrokeSource source{std::move(*outline), {}};
  std::vector<PathPaint> paints;
  stroke_paints(uniform, source, true, paints, log, tolerance_for(p.matrix), look.w, look.h);
  look.path_look = PathLook::create(std::move(paints));
  return true;
}

void stroke_prims(const doc::delta::ElementPayload& p, bool ellipse, Look& look, Log& log) {
  const bool paths =
      std::ranges::any_of(p.strokes, [&](const doc::StrokeLayer& s) { return needs_paths(s, ellipse); });
  if (paths && path_strokes(p, ellipse, look, log)) return;
  for (const doc::StrokeLayer& s : p.strokes) {
    if (s.off) continue;
    if (s.blend && *s.blend != doc::BlendMode::Normal)
      log.warn("per-layer blend(...) on strokes is not rendered yet: drawn as normal");
    prim_stroke(s, ellipse, look, log);
  }
}

// Outer and inner share of a stroke's width by its position.
std::pair<double, double> shares(const doc::StrokeLayer& s) {
  // No position counts as Center: a width of 6 puts 3 outside and 3 inside the edge.
  switch (s.pos.value_or(doc::StrokePos::Center)) {
    case doc::StrokePos::Inside: return {0, 1};
    case doc::StrokePos::Outside: return {1, 0};
    default: return {0.5, 0.5};
  }
}

void set_bounds_from_outer(Prim& prim, const RBox& outer) {
  prim.bounds = {outer.x, outer.y, outer.x + std::max(outer.w, 0.0), outer.y + std::max(outer.h, 0.0)};
}

// Each corner moved by `k` times the mean of the two side widths meeting there, then ≥ 0.
Corners moved_corners(const Corners& r, const std::array<double, 4>& sides, double k) {
  // Sides run top, right, bottom, left, while corners start at the top left. With top 4 and left 2
  // the top-left mean is 3, so a radius of 10 becomes 13 for k = 1 and 7 for k = −1.
  const double t = sides[0], rt = sides[1], b = sides[2], l = sides[3];
  const std::array<double, 4> mean{(t + l) / 2, (t + rt) / 2, (b + rt) / 2, (b + l) / 2};
  Corners out;
  for (size_t i = 0; i < 4; ++i) out[i] = std::max(finite_or_zero(r[i] + k * mean[i]), 0.0);
  return out;
}

std::optional<Prim> per_side_prim(const Corners& radii, const doc::StrokeLayer& s,
                                  const std::array<double, 4>& sides, double w, double h) {
  const auto [o, i] = shares(s);
  const doc::StrokePos pos = s.pos.value_or(doc::StrokePos::Center);
  const double t = sides[0], r = sides[1], b = sides[2], l = sides[3];
  RBox outer{-o * l, -o * t, w + o * (l + r), h + o * (t + b), {}};
  // The outer edge of an Inside stroke is the element's own edge, so the radii stay as they are;
  // below, the same holds for the inner edge of an Outside stroke.
  outer.radii = fit_corners(pos == doc::StrokePos::Inside ? radii : moved_corners(radii, sides, o),
                            outer.w, outer.h);
  RBox inner{i * l, i * t, w - i * (l + r), h - i * (t + b), {}};
  // When the sides use up the box there is no hole left, and the inner box becomes all zeros.
  if (!(inner.w > 0) || !(inner.h > 0)) {
    inner = RBox{};
  } else {
    inner.radii = fit_corners(
        pos == doc::StrokePos::Outside ? radii : moved_corners(radii, sides, -i), inner.w, inner.h);
  }
  Prim prim;
  prim.kind = PRIM_PLAIN;
  prim.shape = SHAPE_RING;
  prim.size = {to_f32(w), to_f32(h)};
  prim.outer = f32x4(outer.x, outer.y, outer.w, outer.h);
  prim.outer_radii = f32x4(outer.radii);
  prim.inner = f32x4(inner.x, inner.y, inner.w, inner.h);
  prim.inner_radii = f32x4(inner.radii);
  set_bounds_from_outer(prim, outer);
  return prim;
}

std::optional<Prim> uniform_prim(bool ellipse, const Corners& radii, const doc::StrokeLayer& s,
                                 double width, double w, double h) {
  if (!(std::isfinite(width) && width > 0)) return std::nullopt;
  const auto [o, i] = shares(s);
  Prim prim;
  prim.kind = PRIM_PLAIN;
  prim.size = {to_f32(w), to_f32(h)};
  if (ellipse) {
    if (!(w > 0 && h > 0)) return std::nullopt;
    prim.shape = SHAPE_ELLIPSE;
    prim.outer = f32x4(0, 0, w, h);
    // Offsets from the ellipse's edge: a centred stroke of 4 gives −2 to 2.
    prim.band = {to_f32(-i * width), to_f32(o * width)};
    prim.bounds = {-o * width, -o * width, w + o * width, h + o * width};
    return prim;
  }
  const bool sharp = s.join == doc::StrokeJoin::Miter;
  const RBox outer = offset_box(radii, sharp, w, h, o * width);
  // A negative offset shrinks the box. With an Inside width of 6 on a 10 × 10 box the size would
  // be −2, so `offset_box` returns zeros and the ring has no hole.
  const RBox inner = offset_box(radii, sharp, w, h, -i * width);
  prim.shape = SHAPE_RING;
  prim.outer = f32x4(outer.x, outer.y, outer.w, outer.h);
  prim.outer_radii = f32x4(outer.radii);
  prim.inner = f32x4(inner.x, inner.y, inner.w, inner.h);
  prim.inner_radii = f32x4(inner.radii);
  set_bounds_from_outer(prim, outer);
  return prim;
}

}  // namespace

// One factor scales the four radii, which keeps their proportions. For 100 × 40 with radii of 30,
// the left and right sides allow a factor of 40 / 60, so the radii become 20; the top and bottom
// alone would leave them at 30.
Corners fit_corners(Corners r, double w, double h) {
  for (double& v : r) v = std::max(finite_or_zero(v), 0.0);
  double f = 1;
  const std::array<std::pair<double, double>, 4> sides{
      {{w, r[0] + r[1]}, {h, r[1] + r[2]}, {w, r[2] + r[3]}, {h, r[3] + r[0]}}};
  for (const auto& [side, sum] : sides)
    if (sum > 0) f = std::min(f, side / sum);
  if (!(f >= 0)) f = 0;  // a negative or NaN side leaves no room for corners
  if (f < 1)
    for (double& v : r) v *= f;
  return r;
}

RBox offset_box(const Corners& radii, bool sharp, double w, double h, double d) {
  const double W = w + 2 * d, H = h + 2 * d;
  if (!(W >= 0) || !(H >= 0)) return RBox{};
  Corners r;
  for (size_t i = 0; i < 4; ++i) {
    // With d = 2 a radius of 8 becomes 10, and a square corner becomes 2 unless `sharp`; with d =
    // −3, 8 becomes 5 and 2 becomes 0.
    if (radii[i] <= 0 && (d <= 0 || sharp))
      r[i] = 0;
    else
      r[i] = finite_or_zero(std::max(radii[i] + d, 0.0));
  }
  // Shrinking can leave a side with less room than the moved radii need, so they are fitted to the
  // new size.
  return RBox{-d, -d, W, H, fit_corners(r, W, H)};
}

std::optional<Prim> stroke_prim(bool ellipse, const Corners& radii, const doc::StrokeLayer& layer,
                                const Fill& fill, double w, double h, Log& log) {
  std::optional<Prim> prim;
  if (const auto* u = layer.width.get_if<doc::StrokeWidthCases::Uniform>()) {
    prim = uniform_prim(ellipse, radii, layer, u->width.value, w, h);
  } else {
    if (ellipse) {
      log.warn("per-side stroke widths on a non-box shape: skipped");
      return std::nullopt;
    }
    std::array<double, 4> sides;
    const auto& given = layer.width.get_if<doc::StrokeWidthCases::PerSide>()->sides;
    for (size_t i = 0; i < 4; ++i) sides[i] = std::max(finite_or_zero(given[i].value), 0.0);
    prim = per_side_prim(radii, layer, sides, w, h);
  }
  // Only a solid colour can be set here; a gradient needs a slot in the look's `gradients`, which
  // `push_painted` gives it.
  if (prim)
    if (const auto* s = std::get_if<Fill::Solid>(&fill.v)) prim->color = s->color;
  return prim;
}

void Look::push_painted(Prim prim, const Fill& fill) {
  if (const auto* s = std::get_if<Fill::Solid>(&fill.v)) {
    prim.color = s->color;
  } else if (const auto* g = std::get_if<Fill::Gradient>(&fill.v)) {
    prim.kind = PRIM_TABLE;
    prim.index = uint32_t(gradients.size());
    gradients.push_back(g->gradient);
  } else {
    return;
  }
  prims.push_back(prim);
}

Look build_look(const doc::delta::ElementPayload& p, LookClass klass, uint8_t shape_arg, Log& log) {
  Look look;
  look.klass = klass;
  look.shape_arg = shape_arg;
  const bool box = klass == LookClass::Box;
  const bool ellipse = box && shape_arg == 1;
  size_radii_opacity(p, ellipse, look, log);
  // A Directive gets no backdrop, effects or layer count; those stay at their defaults.
  if (klass == LookClass::Directive) return look;
  // Runs before `fill_prims`, which needs the indices handed out here.
  const Readers readers = backdrop(p, look, box, log);
  if (p.skew) log.warn("skew(...) not rendered yet: ignored");
  if (p.path_data) log.warn("path:d(...) contours not rendered yet: ignored");
  if (std::optional<LookFx> fx = look_fx(p.effects, log)) {
    look.has_effects = true;
    look.effects = std::make_shared<const LookFx>(std::move(*fx));
  }
  look.layers = layer_count(p);
  // Strokes are added after fills, so their primitives follow those of the fills in `prims`.
  if (box && look.sized) {
    fill_prims(p, readers, ellipse, look, log);
    stroke_prims(p, ellipse, look, log);
  }
  return look;
}

}  // namespace pelm::engine
