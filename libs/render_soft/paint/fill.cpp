/*
 * Draws one paint over a shape: paint_fill finds the paint's kind and hands it to the matching
 * routine, or records a warning for kinds that are not rendered. Solids, gradients and the
 * background blur take the shape's coverage from FillCache, limited to the surface and the clip's
 * rectangle, and composite through it. The cache keeps the last mask it rasterised, so layers
 * painted on the same path share it. Token-bound colours and numbers are resolved on the way, with
 * a NaN paint or stop opacity counted as 1.
 */
#include "render_soft/paint/fill.h"

#include <algorithm>
#include <cmath>

#include "render_soft/render/effects.h"
#include "render_soft/effects/blur.h"
#include "render_soft/paint/coverage.h"
#include "render_soft/paint/gradient.h"
#include "render_soft/paint/image.h"
#include "render_soft/surface/composite.h"

namespace pelm::soft {

namespace {

// The stops of a gradient paint with colours and opacities resolved.
std::vector<StopIn> stops_of(Warnings& warnings, const std::vector<doc::Stop>& stops, const Tokens* tokens) {
  std::vector<StopIn> out;
  out.reserve(stops.size());
  for (const doc::Stop& s : stops) {
    double op = s.opacity ? resolve_number(warnings, *s.opacity, tokens).value_or(1.0) : 1.0;
    // std::clamp would pass NaN through, so it is replaced by 1 first.
    op = std::isnan(op) ? 1.0 : std::clamp(op, 0.0, 1.0);
    // The position is handed on as it is, possibly absent or out of order; normalize_stops settles
    // it.
    out.push_back({s.pos, resolve_color(warnings, s.color, tokens), op});
  }
  return out;
}

void paint_gradient(Warnings& warnings, Surface& surface, const raster::Path& path, raster::FillRule rule,
                    const doc::Paint& paint, const std::vector<doc::Stop>& stops, const Affine& m, const Clip* clip,
                    double w, double h, double opacity, FillCache& cache) {
  // Resolved before the geometry is checked, so token warnings are recorded even when no map
  // results and nothing is drawn.
  const std::vector<StopIn> in = stops_of(warnings, stops, cache.tokens);
  const std::optional<GradientMap> map = gradient_map(paint, w, h);
  if (!map) return;
  const std::vector<RStop> rs = normalize_stops(in);
  fill_gradient(surface, path, rule, *map, rs, m, clip, opacity, cache);
}
// A blurred copy of what lies behind the shape, mixed in through its coverage and the clip.
void paint_background_blur(Surface& surface, const raster::Path& path, raster::FillRule rule, double radius,
                           const Affine& m, const Clip* clip, double opacity, FillCache& cache) {
  // The negated comparisons also turn away NaN, which a plain `<= 0` test would let through.
  if (!std::isfinite(radius) || !(radius > 0) || !(opacity > 0)) return;
  raster::IntRect region = surface.bounds();
  if (clip) region = region.intersect(clip->rect);
  const std::optional<Coverage> cov = cache.coverage(path, rule, m, region);
  if (!cov) return;
  // Sigma is half the radius in device pixels: radius 8 under a 2× scale has determinant 4, so
  // sigma is 8 × 0.5 × 2 = 8.
  const double sigma = radius * 0.5 * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  // Pixels up to three sigmas outside the shape are copied too, so the blur at its edge reads the
  // real backdrop; sigma 8 gives a margin of 25. The test is negated so that a NaN sigma gives 0
  // and is never converted to an integer.
  const int32_t margin =
      !(sigma > 0.1) ? 0 : static_cast<int32_t>(std::min(std::ceil(3 * sigma) + 1, 1024.0));
  const raster::IntRect grown{cov->rect.x0 - margin, cov->rect.y0 - margin, cov->rect.x1 + margin,
                              cov->rect.y1 + margin};
  // The blur works on a copy because the surface's own sharp pixels are still needed as the other
  // side of the mix.
  std::optional<Surface> copy = surface.copy_rect(grown);
  if (!copy) return;
  blur_rgba(copy->pixmap.data(), static_cast<uint32_t>(copy->pixmap.width()),
            static_cast<uint32_t>(copy->pixmap.height()), {0, 0, copy->pixmap.width(), copy->pixmap.height()}, sigma);
  // Only the coverage rectangle is mixed back; the margin served the blur alone.
  lerp_into(surface, *copy, cov->rect, &*cov, clip, opacity);
}

void solid(Warnings& warnings, Surface& surface, const raster::Path& path, raster::FillRule rule,
           const doc::PaintCases::Solid& s, const Affine& m, const Clip* clip, double opacity,
           FillCache& cache) {
  const std::optional<std::array<float, 4>> color = solid_color(warnings, s, opacity, cache.tokens);
  if (!color) return;
  const std::array<float, 4>& sk = *color;
  // When the shape is a known pixel rectangle and unmasked_region yields a region for it, the
  // colour is written there with no coverage mask or temporary surface. Otherwise fill_solid does
  // the work and applies the clip.
  if (cache.rect) {
    if (auto direct = unmasked_region(surface, clip, *cache.rect)) {
      fill_rect_solid(surface, *direct, sk);
      return;
    }
  }
  fill_solid(surface, path, rule, sk, m, clip, cache);
}

}  // namespace

std::optional<std::array<float, 4>> solid_color(Warnings& warnings, const doc::PaintCases::Solid& s,
                                                double opacity, const Tokens* tokens) {
  const doc::Color color = resolve_color(warnings, s.color, tokens);
  double paint_opacity = 1.0;
  if (s.opacity) paint_opacity = resolve_number(warnings, *s.opacity, tokens).value_or(1.0);
  paint_opacity = std::isnan(paint_opacity) ? 1.0 : std::clamp(paint_opacity, 0.0, 1.0);
  const double a = opacity * paint_opacity;
  // Also catches a NaN `opacity`, since only the paint's own opacity was checked for it above.
  if (!(a > 0)) return std::nullopt;
  // The colour's alpha byte enters only here, so a colour with alpha 0 returns a value with alpha
  // 0, not none.
  return to_sk(color, a);
}

std::optional<Coverage> FillCache::coverage(const raster::Path& path, raster::FillRule rule,
                                            const Affine& m, const raster::IntRect& region) {
  // A null mask means that every pixel of the rectangle is fully covered. Path and matrix are not
  // consulted here, so `rect` must describe this very shape.
  if (rect) {
    raster::IntRect r = rect->intersect(region);
    if (r.is_empty()) return std::nullopt;
    return Coverage{r, nullptr};
  }
  // Only the path's address and the rule are compared. The matrix and region must therefore stay
  // the same for the life of the cache, and the path must not be replaced by another at the same
  // address.
  if (coverage_slot && coverage_slot->path == &path && coverage_slot->rule == rule)
    return Coverage{coverage_slot->rect, coverage_slot->mask};
  std::optional<raster::IntRect> dev = dev_bounds(path, m);
  if (!dev) return std::nullopt;
  raster::IntRect r = dev->intersect(region);
  // Tested before allocating; 16384 × 8192 is exactly the limit and still passes. It also bounds
  // each side to 2^27, so the casts below lose nothing.
  if (r.is_empty() || r.width() * r.height() > MAX_COVERAGE_PIXELS) return std::nullopt;
  auto mask = raster::Mask::create(static_cast<int32_t>(r.width()), static_cast<int32_t>(r.height()));
  if (!mask) return std::nullopt;
  fill_coverage(mask->view(), r, path, rule, m);
  auto shared = std::make_shared<const raster::Mask>(std::move(*mask));
  // There is one slot, so another path or rule replaces the entry; a Coverage handed out earlier
  // still shares ownership of its mask.
  coverage_slot = Entry{&path, rule, r, shared};
  return Coverage{r, shared};
}

std::array<float, 4> to_sk(const doc::Color& c, double opacity) {
  if (std::isnan(opacity)) return {0, 0, 0, 0};
  // Alpha byte 128 at opacity 0.5 gives 64 / 255, about 0.251. The colour channels are not
  // multiplied by it.
  const double a = std::clamp(opacity * c.a / 255.0, 0.0, 1.0);
  return {static_cast<float>(c.r / 255.0), static_cast<float>(c.g / 255.0), static_cast<float>(c.b / 255.0),
          static_cast<float>(a)};
}

// Converts by numeric value, so the order of doc::BlendMode must match the indices that
// blend_mode_from_index takes.
BlendMode sk_blend(doc::BlendMode mode) { return blend_mode_from_index(static_cast<uint32_t>(mode)); }

uint64_t paint_count(const doc::Element& el) {
  uint64_t n = el.fills.size() + el.strokes.size();
  if (const auto* v = el.kind.get_if<doc::ElementKind::Vector>()) {
    // A region can hold several fills, so the lists' sizes are added up rather than the regions
    // counted.
    for (const auto& rf : v->network->region_fills) n += rf.second.size();
  }
  if (el.kind.is<doc::ElementKind::Text>()) {
    for (const auto& span : el.spans) n += span.paint ? 1 : 0;
  }
  return n;
}

doc::Color resolve_color(Warnings& warnings, const doc::ColorSpec& spec, const Tokens* tokens) {
  return color(warnings, tokens ? *tokens : Tokens{}, spec);
}

std::optional<double> resolve_number(Warnings& warnings, const doc::Bound<double>& bound, const Tokens* tokens) {
  return num(warnings, tokens ? *tokens : Tokens{}, bound);
}

void fill_solid(Surface& surface, const raster::Path& path, raster::FillRule rule,
                const std::array<float, 4>& color, const Affine& m, const Clip* clip, FillCache& cache) {
  raster::IntRect region = surface.bounds();
  if (clip) region = region.intersect(clip->rect);
  std::optional<Coverage> cov = cache.coverage(path, rule, m, region);
  if (!cov) return;
  if (!cov->mask) {  // the whole rectangle is covered: only the clip weighs the colour
    over_solid_into(surface, solid_bytes(color), cov->rect, clip);
    return;
  }
  std::optional<Surface> src = Surface::create(cov->rect);
  if (!src) return;
  fill_rect_solid(*src, cov->rect, color);
  // Opacity is 1 here because the caller's opacity is already in the colour's alpha; passing it
  // again would apply it twice.
  over_into(surface, *src, cov->rect, &*cov, clip, 1.0);
}

void paint_fill(Warnings& warnings, Surface& surface, const raster::Path& path, raster::FillRule rule,
                const doc::Paint& paint, const Affine& m, const Clip* clip, double w, double h,
                double opacity, FillCache& cache) {
  using P = doc::Paint;
  if (const auto* s = paint.get_if<P::Solid>()) {
    solid(warnings, surface, path, rule, *s, m, clip, opacity, cache);
  } else if (const auto* g = paint.get_if<P::Linear>()) {
    // These warnings do not stop the drawing: the gradient is still painted, without the part that
    // the warning names.
    if (g->shear) warnings.insert("linear gradient w(...) shear is ignored");
    if (g->pos) warnings.insert("positional linear(x0,y0,x1,y1,...) not rendered yet: drawn at its angle");
    paint_gradient(warnings, surface, path, rule, paint, g->stops, m, clip, w, h, opacity, cache);
  } else if (const auto* g = paint.get_if<P::Radial>()) {
    if (g->shear) warnings.insert("radial gradient w(...) shear is ignored");
    paint_gradient(warnings, surface, path, rule, paint, g->stops, m, clip, w, h, opacity, cache);
  } else if (const auto* g = paint.get_if<P::Angular>()) {
    // gradient_map places every angular gradient at the middle of the box, whatever the paint asks
    // for.
    if (g->pos || g->shear) warnings.insert("angular gradient placement not rendered yet: drawn centered");
    paint_gradient(warnings, surface, path, rule, paint, g->stops, m, clip, w, h, opacity, cache);
  } else if (const auto* g = paint.get_if<P::Diamond>()) {
    if (g->shear) warnings.insert("diamond gradient w(...) shear is ignored");
    paint_gradient(warnings, surface, path, rule, paint, g->stops, m, clip, w, h, opacity, cache);
  } else if (const auto* img = paint.get_if<P::Image>()) {
    if (cache.images) fill_image(warnings, surface, path, rule, img->fill, m, clip, w, h, opacity, cache, *cache.images);
  } else if (const auto* bb = paint.get_if<P::BackgroundBlur>()) {
    paint_background_blur(surface, path, rule, bb->radius, m, clip, opacity, cache);
  } else if (const auto* is = paint.get_if<P::InnerShadow>()) {
    // Shadow and glow share one routine; the flag after the parameters is false for a shadow and
    // true for a glow.
    draw_inner_effect({cache.inner.cx, warnings}, surface, path, rule, is->params, false, m, clip, opacity, cache);
  } else if (const auto* ig = paint.get_if<P::InnerGlow>()) {
    draw_inner_effect({cache.inner.cx, warnings}, surface, path, rule, ig->params, true, m, clip, opacity, cache);
  } else if (paint.is<P::Glass>()) {
    // From here on the kinds only leave a warning and the surface stays untouched.
    warnings.insert("glass fills are not rendered: skipped");
  } else if (const auto* o = paint.get_if<P::Other>()) {
    warnings.insert(o->head + "(...) shader fills are not rendered: skipped");
  } else if (paint.is<P::Motion>()) {
    warnings.insert("motion(...) film fills are not rendered: skipped");
  } else if (const auto* sh = paint.get_if<P::Shader>()) {
    warnings.insert(sh->shader.head + "(...) shader / filter fills are not rendered: skipped");
  }
}

}  // namespace pelm::soft
