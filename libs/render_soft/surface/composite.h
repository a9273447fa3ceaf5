// The integer compositing routines: source-over of one surface onto another, cross-fade
// towards a surface, and solid fills of whole pixels. Pixels correspond by device position.
// All byte products are rounded to nearest (see internal/bytes.h), so results are the same to
// the byte on every machine.
//
//   using namespace pelm::soft;
//   over_into(target, layer, layer.bounds(), &coverage, clip, 0.5);   // half-opaque layer
//   lerp_into(target, next_frame, target.bounds(), nullptr, nullptr, 0.25);
//   fill_rect_solid(target, {0, 0, 10, 10}, {1.0f, 0.0f, 0.0f, 0.5f});
#pragma once

#include <array>

#include "raster/geometry.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// Source-over of `source` onto `target` within target ∩ clip rect ∩ rect ∩ coverage rect ∩
// source. Each pixel's weight is coverage × clip × round(clamp(opacity, 0, 1) × 255) (NaN
// counts as 0); the source is scaled by it and composited: t = min(255, s + t·(255 − sa)/255).
void over_into(Surface& target, const Surface& source, const raster::IntRect& rect,
               const Coverage* coverage, const Clip* clip, double opacity);

// `over_into` from a source of one premultiplied colour `bytes` everywhere, without coverage:
// the same bytes, with the pixels the clip leaves out of each row skipped.
void over_solid_into(Surface& target, const std::array<uint8_t, 4>& bytes,
                     const raster::IntRect& rect, const Clip* clip);

// Cross-fade towards `source` by t over the same region as `over_into`: each byte becomes
// min(255, target·(255 − g)/255 + source·g/255), g the pixel's weight.
void lerp_into(Surface& target, const Surface& source, const raster::IntRect& rect,
               const Coverage* coverage, const Clip* clip, double t);

// Fills whole pixels of rect ∩ surface with a straight (not premultiplied) colour given as
// red, green, blue, alpha in [0, 1]. The colour is premultiplied in f32 and stored as
// trunc(v × 255 + 0.5); a translucent colour blends as s + ((t·(255 − sa) + 255) >> 8).
void fill_rect_solid(Surface& surface, const raster::IntRect& rect,
                     const std::array<float, 4>& color);

// The premultiplied bytes `fill_rect_solid` writes for a colour.
std::array<uint8_t, 4> solid_bytes(const std::array<float, 4>& color);

}  // namespace pelm::soft
