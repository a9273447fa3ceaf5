// A pixel surface: a premultiplied RGBA8 pixmap placed at a device-pixel origin. Everything the
// CPU renderer paints lands on one. Also the device bounds of a path under an affine, and the
// coverage record that shapes hand to compositing.
//
//   using namespace pelm::soft;
//   std::optional<Surface> s = Surface::create({100, 50, 164, 114});   // 64 × 64 at (100, 50)
//   raster::Transform ts = s->ts(world_to_device);   // draw in surface pixels
//   std::optional<Surface> part = s->copy_rect({120, 60, 130, 70});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "raster/pixmap.h"
#include "raster/transform.h"
#include "render_soft/surface/affine.h"

namespace pelm::soft {

// No surface holds more pixels than this (8192 × 8192).
inline constexpr int64_t MAX_SURFACE_PIXELS = int64_t{1} << 26;

struct Surface {
  raster::Pixmap pixmap;
  int32_t origin_x = 0;
  int32_t origin_y = 0;

  // A transparent surface covering `rect`; none when it is empty, holds more than 2^26 pixels
  // or the memory is not there.
  static std::optional<Surface> create(const raster::IntRect& rect);

  // origin … origin + size, the sums saturating at the i32 range.
  raster::IntRect bounds() const;

  // A byte-for-byte copy of the part inside `rect` (clipped to the bounds); none when that part
  // is empty or larger than 2^26 pixels.
  std::optional<Surface> copy_rect(const raster::IntRect& rect) const;

  // `affine` relative to the origin, as the rasteriser's f32 transform.
  raster::Transform ts(const Affine& affine) const;
};

// The device pixels a path can touch under `affine`: its bounding box mapped in doubles,
// widened by one pixel on each side for anti-aliasing and rounded outward (clamped to ±2^28).
//   dev_bounds(unit square at (10, 10), identity) -> {9, 9, 12, 12}
std::optional<raster::IntRect> dev_bounds(const raster::Path& path, const Affine& affine);

// A shape's 8-bit coverage over a device rectangle: `mask` is rect-sized, row-major.
struct Coverage {
  raster::IntRect rect;
  std::shared_ptr<const raster::Mask> mask;

  // False when the mask is not rect-sized; compositing then draws nothing. (Without a mask the
  // rectangle is fully covered.)
  bool fits() const {
    return !mask || (mask->width() == rect.width() && mask->height() == rect.height());
  }
};

}  // namespace pelm::soft
