// Coverage rasterisation that does not depend on where the mask begins. Every coverage mask of
// the renderer (shape coverage, clip masks) is filled through `fill_coverage`: the path is
// mapped to device pixels in doubles, snapped to the rasteriser's 1/256-pixel grid, and filled
// in stripes of STRIPE_ROWS rows that start at multiples of STRIPE_ROWS in device space, each
// stripe with its coordinates relative to its own top. A pixel's coverage is therefore the same
// byte whether the mask starts at row 0 of the output or at the top of a band.
//
//   raster::IntRect rect = dev_bounds(path, m)->intersect(surface.bounds());
//   auto mask = raster::Mask::create(rect.width(), rect.height());
//   fill_coverage(mask->view(), rect, path, raster::FillRule::NonZero, m);
#pragma once

#include <cstdint>

#include "raster/fill.h"
#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "render_soft/surface/affine.h"
#include "render_soft/surface/clip.h"

namespace pelm::soft {

// Rows per stripe of the device grid; bands of a banded render start on this grid too.
inline constexpr int32_t STRIPE_ROWS = 16;

// Adds the coverage of `path` (local units) under `m` to `target` as the rasteriser does
// (m + c − m·c/255, so a zeroed target receives the coverage and several paths their union), whose
// pixel (0, 0) is the device pixel (rect.x0, rect.y0); `rect` must be the target's size. Nothing is
// drawn when `m` is not finite.
void fill_coverage(const raster::MaskView& target, const raster::IntRect& rect,
                   const raster::Path& path, raster::FillRule rule, const Affine& m);

// The inside of `path` (non-zero rule) within the parent clip over `region` (the surface's
// bounds), its mask filled with `fill_coverage`; none when nothing is left or memory fails.
std::optional<Clip> clip_inside(const Clip* parent, const raster::IntRect& region,
                                const raster::Path& path, const Affine& m);

}  // namespace pelm::soft
