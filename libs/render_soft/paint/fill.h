// Painting one fill layer over a shape, and the helpers fills, strokes and effects share.
//
//   FillCache cache;                        // one per shape path
//   cache.rect = pixel_rect(m, w, h);       // when the box lands on whole pixels
//   paint_fill(warnings, surface, path, raster::FillRule::NonZero, layer.paint, m, clip, w, h,
//              opacity, cache);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "doc/model/element.h"
#include "doc/model/paint.h"
#include "media/cache/image_cache.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "render_soft/render/effects_cache.h"
#include "render_soft/render/warnings.h"
#include "render_soft/styles/tokens.h"
#include "render_soft/surface/blend.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// Coverage masks larger than this are refused rather than allocated.
inline constexpr int64_t MAX_COVERAGE_PIXELS = int64_t{1} << 27;

// The coverage of one shape path, computed once and shared by every layer painted on it.
struct FillCache {
  struct Entry {
    const raster::Path* path = nullptr;
    raster::FillRule rule = raster::FillRule::NonZero;
    raster::IntRect rect;
    std::shared_ptr<const raster::Mask> mask;
  };
  std::optional<Entry> coverage_slot;
  // Inner shadows and glows already drawn on this shape.
  InnerCache inner;
  // The device pixels the shape covers exactly, when the caller knows them.
  std::optional<raster::IntRect> rect;
  // The styles and scope the paints' tokens resolve in; none: no token resolves.
  const Tokens* tokens = nullptr;
  // The images that image fills read; none: image fills draw nothing.
  const media::ImageCache* images = nullptr;

  // The shape's coverage within `region`; none when empty, oversized or out of memory.
  std::optional<Coverage> coverage(const raster::Path& path, raster::FillRule rule, const Affine& m,
                                   const raster::IntRect& region);
};

// The rasteriser colour of a byte colour at an opacity: straight r, g, b in [0, 1] and alpha
// clamp(opacity × a / 255, 0, 1); transparent when the opacity is not a number.
std::array<float, 4> to_sk(const doc::Color& color, double opacity);

BlendMode sk_blend(doc::BlendMode mode);

// Fills, strokes, region fills of a vector and spans with their own paint.
uint64_t paint_count(const doc::Element& element);

// A colour as drawn, its token resolved in `tokens` (none: no styles); unresolved tokens draw
// magenta with a warning (see styles/tokens.h).
doc::Color resolve_color(Warnings& warnings, const doc::ColorSpec& spec, const Tokens* tokens = nullptr);

// A bound number: its value when finite; else its token resolved in `tokens` (none: no
// styles); an unresolved token adds a warning and counts as absent.
std::optional<double> resolve_number(Warnings& warnings, const doc::Bound<double>& bound,
                                     const Tokens* tokens = nullptr);

// A solid paint's colour at `opacity` times its own opacity (absent or NaN: 1, clamped to
// [0, 1]), as straight [0, 1] components; none when the product is not above 0.
std::optional<std::array<float, 4>> solid_color(Warnings& warnings, const doc::PaintCases::Solid& s,
                                                double opacity, const Tokens* tokens);

// Paints one paint over `path` (element-local) through `m` and the clip, at `opacity`.
void paint_fill(Warnings& warnings, Surface& surface, const raster::Path& path, raster::FillRule rule,
                const doc::Paint& paint, const Affine& m, const Clip* clip, double w, double h,
                double opacity, FillCache& cache);

// Fills `path` with one solid colour (straight, [0, 1]), anti-aliased, source-over, through
// the clip; premultiplied exactly as `fill_rect_solid` does.
void fill_solid(Surface& surface, const raster::Path& path, raster::FillRule rule,
                const std::array<float, 4>& color, const Affine& m, const Clip* clip, FillCache& cache);

}  // namespace pelm::soft
