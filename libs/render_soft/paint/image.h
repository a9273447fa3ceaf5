// Image fills: the image from the renderer's image cache, placed in the element's box, sampled
// bilinearly from mip level 0 when shown at its size or larger, and from two blended mip levels
// when shown smaller, composited through the shape's coverage and the clip.
//
//   fill_image(warnings, surface, path, rule, fill, m, clip, w, h, opacity, cache, images);
#pragma once

#include <array>
#include <cstdint>

#include "doc/model/paint.h"
#include "media/cache/image_cache.h"
#include "media/mip/level.h"
#include "media/placement/placement.h"
#include "raster/fill.h"
#include "raster/path.h"
#include "render_soft/paint/fill.h"
#include "render_soft/surface/affine.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

inline constexpr const char* CROP_WARNING =
    "img crop(...) corners read as the image's TL,TR,BR,BL in element space (fractions of the box "
    "when all "
    "|v| <= 1.5)";

// One bilinear sample in 8-bit fixed point from two pairs of neighbouring texels (`upper` and
// `lower` each point at 8 bytes: texel i and i + 1 of a row), as image fills sample: per channel,
// each row is ((p·(256 − tx) + q·tx + 128) >> 8), then the two rows mix the same way with ty.
// Weights tx and ty lie in 0 … 255. Returns the four bytes in memory order.
uint32_t bilinear_mix(const uint8_t* upper, const uint8_t* lower, uint32_t tx, uint32_t ty);

// Bilinear samples of n device pixels of row y (from x0) through `inv` (device to level points)
// in fixed point: positions in 1/256 texel (u · 256 + 0.5 + 2^39, truncated, less 2^39, with u
// clamped to ±2^30), weights of 8 bits as `bilinear_mix`; the edges padded or the level
// repeated. Pixel centres land exactly on texels at integral offsets.
void sample_image_row(const media::MipLevel& level, const Affine& inv, int32_t x0, int32_t y,
                      size_t n, bool repeat, uint8_t* out);

// The smaller level's n pixels `u` over the larger level's `c` at opacity f8 (source-over), in
// place: per channel min(255, u·f8 + c·(255 − ua)) with ua = u's alpha · f8, each product as
// internal::mul255.
void mix_image_levels(uint8_t* c, const uint8_t* u, size_t n, uint32_t f8);

// Each of n bytes times k8 / 255 (internal::mul255), in place.
void scale_bytes(uint8_t* p, size_t n, uint32_t k8);

// The premultiplied colour of a level at the level point (x, y) (pixel centres at half units),
// bilinear, the edges padded or the level repeated; channels in [0, 255].
std::array<float, 4> sample_bilinear(const media::MipLevel& level, double x, double y, bool repeat);

// The level of detail of an image drawn through `m` (element to device) and the placement's
// matrix (image to element): log2(1 / √|det|).
double image_lod(const Affine& m, const media::Matrix& placement);

// Paints an image fill over `path` (element-local, a w × h box) at `opacity`.
void fill_image(Warnings& warnings, Surface& surface, const raster::Path& path,
                raster::FillRule rule, const doc::ImageFill& fill, const Affine& m,
                const Clip* clip, double w, double h, double opacity, FillCache& cache,
                const media::ImageCache& images);

}  // namespace pelm::soft
