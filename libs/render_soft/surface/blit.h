// Painting a pixmap onto a surface: pattern blits in any blend mode, and images drawn through
// a transform. Both work in f32 on byte / 255 premultiplied values: each channel becomes
// d + (blend(mode, s × opacity, d) − d) × k, k the pixel's clip coverage, clamped to [0, 1] and
// stored as floor(v × 255 + 0.5).
//
//   using namespace pelm::soft;
//   // A layer's pixels at device (120, 40), multiplied onto the page through a clip.
//   blit(page, layer.pixmap, layer.bounds(), FilterQuality::Nearest, BlendMode::Multiply,
//        clip, 120, 40, 1.0);
//   draw_raster(page, image, image_to_device, nullptr, 0.8);
#pragma once

#include "raster/geometry.h"
#include "raster/pixmap.h"
#include "render_soft/surface/affine.h"
#include "render_soft/surface/blend.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/sample.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// Paints target ∩ clip rect ∩ `rect` with `source` placed with its top-left pixel at device
// (x, y), edges padded, read with `quality`, scaled by clamp(opacity, 0, 1) (a non-finite
// opacity counts as 0) and blended with `mode` through the clip's selected mask.
void blit(Surface& target, const raster::Pixmap& source, const raster::IntRect& rect,
          FilterQuality quality, BlendMode mode, const Clip* clip, double x, double y,
          double opacity);

// Draws `image` through `affine` (image pixels to device pixels) with bilinear filtering and
// source-over: the image rectangle's anti-aliased coverage times the clip's selected mask is
// the weight of each pixel. Nothing is drawn when the transform is degenerate.
void draw_raster(Surface& surface, const raster::Pixmap& image, const Affine& affine,
                 const Clip* clip, double opacity);

}  // namespace pelm::soft
