/*
 * Creates and copies surfaces and converts between device space and a surface's own pixels. Device
 * coordinates lose the origin on the way in: copy_rect subtracts it when addressing rows, and ts
 * when building the rasteriser's transform. dev_bounds stands apart and estimates the device area
 * a path needs.
 */
#include "render_soft/surface/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render_soft/effects/irect.h"
#include "render_soft/internal/bytes.h"

namespace pelm::soft {

std::optional<Surface> Surface::create(const raster::IntRect& rect) {
  // The sides are checked before the product: with both at most 2^26 it cannot exceed 2^52, and
  // each side also fits the casts to int32_t below.
  if (rect.is_empty() || rect.width() > MAX_SURFACE_PIXELS || rect.height() > MAX_SURFACE_PIXELS ||
      rect.width() * rect.height() > MAX_SURFACE_PIXELS) {
    return std::nullopt;
  }
  std::optional<raster::Pixmap> pm = raster::Pixmap::create(static_cast<int32_t>(rect.width()),
                                                            static_cast<int32_t>(rect.height()));
  if (!pm) return std::nullopt;
  return Surface{std::move(*pm), rect.x0, rect.y0};
}

raster::IntRect Surface::bounds() const {
  return {origin_x, origin_y, internal::saturate_i32(int64_t{origin_x} + pixmap.width()),
          internal::saturate_i32(int64_t{origin_y} + pixmap.height())};
}

std::optional<Surface> Surface::copy_rect(const raster::IntRect& rect) const {
  // When nothing overlaps, the intersection is empty and create returns none.
  const raster::IntRect r = rect.intersect(bounds());
  std::optional<Surface> out = create(r);
  if (!out) return std::nullopt;
  const size_t bytes = static_cast<size_t>(r.width()) * 4;
  const size_t x = static_cast<size_t>(int64_t{r.x0} - origin_x) * 4;
  for (int32_t y = r.y0; y < r.y1; ++y) {
    std::memcpy(out->pixmap.row(y - r.y0).data(), pixmap.row(y - origin_y).data() + x, bytes);
  }
  return out;
}

// The origin is subtracted in doubles before narrowing, since a float holds whole numbers exactly
// only up to 2^24 and a far placement would lose its fraction.
raster::Transform Surface::ts(const Affine& m) const {
  return raster::Transform::from_row(static_cast<float>(m.a), static_cast<float>(m.b),
                                     static_cast<float>(m.c), static_cast<float>(m.d),
                                     static_cast<float>(m.e - origin_x),
                                     static_cast<float>(m.f - origin_y));
}

std::optional<raster::IntRect> dev_bounds(const raster::Path& path, const Affine& affine) {
  const raster::Rect b = path.bounds();
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  // All four corners are mapped because a rotation or skew can make any of them the extreme one.
  for (const auto& [px, py] : {std::pair{b.left, b.top}, std::pair{b.right, b.top},
                               std::pair{b.left, b.bottom}, std::pair{b.right, b.bottom}}) {
    const auto [x, y] = affine.map(px, py);
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  min_x -= 1.0;
  min_y -= 1.0;
  max_x += 1.0;
  max_y += 1.0;
  // std::min and std::max keep their first argument when the second is NaN, so an axis with only
  // NaN values still has its starting infinities and fails here.
  if (!(max_x >= min_x && max_y >= min_y)) return std::nullopt;
  using internal::clamp_to_i32;
  const raster::IntRect r{
      clamp_to_i32(std::floor(min_x), IRECT_LIMIT), clamp_to_i32(std::floor(min_y), IRECT_LIMIT),
      clamp_to_i32(std::ceil(max_x), IRECT_LIMIT), clamp_to_i32(std::ceil(max_y), IRECT_LIMIT)};
  // A box wholly beyond the limit has both edges clamped to the same value and ends up empty.
  if (r.is_empty()) return std::nullopt;
  return r;
}

}  // namespace pelm::soft
