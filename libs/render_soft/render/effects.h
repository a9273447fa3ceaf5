// Element effects: drop shadows and outer glows drawn from an element's isolated layer behind
// it, inner shadows and inner glows painted inside a shape, and the composite of an isolated
// layer with its effects, layer blur, blend and opacity. Planes cover only what can be seen.
//
//   EffectCtx fx{&cx, warnings};
//   for (const doc::Effect& e : element.effects) draw_outer_effect(fx, page, layer, e, parent,
//   clip); draw_inner_effect(fx, surface, outline, raster::FillRule::NonZero, params,
//   /*glow=*/false, m,
//                     clip, 1.0, cache);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/model/paint.h"
#include "raster/fill.h"
#include "raster/path.h"
#include "raster/pixmap.h"
#include "render_soft/paint/fill.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/effects_cache.h"
#include "render_soft/render/warnings.h"
#include "render_soft/surface/blend.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// Effect planes larger than this are not drawn.
inline constexpr int64_t MAX_EFFECT_PIXELS = int64_t{1} << 27;
// Offsets of this many device pixels or more are not drawn.
inline constexpr double MAX_EFFECT_OFFSET = 268435456.0;

// The render an effect draws in: whose memory limit its planes count against, where its
// warnings go.
struct EffectCtx {
  Cx* cx = nullptr;
  Warnings& warnings;
};

// The parameters of one shadow or glow as drawn under a transform.
struct EffectLook {
  doc::Color color;
  double alpha = 0;  // colour alpha × opacity (× the painter's opacity for inner effects)
  double dx = 0;     // device offset (shadows only)
  double dy = 0;
  double sigma = 0;   // device pixels
  double spread = 0;  // device pixels, signed
  BlendMode blend = BlendMode::Normal;

  // The look of `p` under `m`; none when nothing would be drawn (alpha ≤ 0, offset too large).
  static std::optional<EffectLook> of(Warnings& warnings, const doc::EffectParams& p, bool glow,
                                      const Affine& m, double opacity);
};

// Draws one drop shadow or outer glow of the layer into `target` (every other case: nothing).
// `parent` is the world transform of the element's parent.
void draw_outer_effect(EffectCtx fx, Surface& target, const Surface& layer,
                       const doc::Effect& effect, const Affine& parent, const Clip* clip);

// Draws one inner shadow (glow false) or inner glow inside `outline` under `m`.
void draw_inner_effect(EffectCtx fx, Surface& target, const raster::Path& outline,
                       raster::FillRule rule, const doc::EffectParams& params, bool glow,
                       const Affine& m, const Clip* clip, double opacity, FillCache& cache);

// The sigma of the element's layer blur: the first element or layer blur whose radius is a
// positive finite number (a layer blur without one has radius 4), at the scale of `world`.
std::optional<double> layer_blur_sigma(std::span<const doc::Effect> effects, const Affine& world);

// What an isolated layer is composited with.
struct IsolatedLook {
  std::span<const doc::Effect> effects;
  Affine parent;  // the element's parent world (outer effects are placed in it)
  Affine world;   // the element's own world (the layer blur scales with it)
  BlendMode blend = BlendMode::Normal;
  double opacity = 1;
};

// Puts an element's isolated layer onto `dest`: its outer effects behind it, then the layer;
// with a layer blur, another blend or partial opacity, through a composite that is blurred and
// then blended at the opacity.
void compose_isolated(EffectCtx fx, Surface& dest, const Surface& layer, const IsolatedLook& look,
                      const Clip* clip);

// `path` mapped through `m` and moved by (dx, dy) in doubles, each point rounded to the
// rasteriser's 1/256 pixel grid and given relative to (x0, y0): the shape rounds the same
// whichever window it is filled into. None when nothing drawable remains.
std::optional<raster::Path> device_path(const raster::Path& path, const Affine& m, double dx,
                                        double dy, int32_t x0, int32_t y0);

// Premultiplied pixels of `color` weighted by clamp(clamp(v, 0, 1) × opacity, 0, 1) per plane
// value; none when the size is zero or too large.
std::optional<raster::Pixmap> tint_plane(std::span<const float> plane, int32_t w, int32_t h,
                                         const doc::Color& color, double opacity);

}  // namespace pelm::soft
