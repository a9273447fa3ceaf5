/*
 * Builds clips from paths or ready masks and decides which mask a drawing call must use. from_path
 * and outside_path fill a region-sized mask and hand it to from_mask, which trims it to the final
 * rectangle, multiplies in the parent and marks the clip exact. select relies on that mark: an
 * exact clip can lend its own mask for any rectangle, while others may need the trimmed copy that
 * materialized builds and caches in the clip. Masks are indexed relative to the region's corner,
 * rectangles are in device pixels.
 */
#include "render_soft/surface/clip.h"

#include <algorithm>
#include <cstring>

#include "render_soft/effects/irect.h"

namespace pelm::soft {

namespace {

raster::IntRect within_parent(const Clip* parent, const raster::IntRect& region) {
  // Without a parent the region stands in, which changes nothing for callers that already
  // intersect with it.
  return parent ? parent->rect : region;
}

std::optional<raster::Mask> region_mask(const raster::IntRect& region) {
  if (region.is_empty()) return std::nullopt;
  return raster::Mask::create(static_cast<int32_t>(region.width()),
                              static_cast<int32_t>(region.height()));
}

raster::Transform shifted(const Affine& affine, const raster::IntRect& region) {
  // Moves device space so that the region's corner becomes mask pixel (0, 0): with a region
  // starting at (-5, -5), device (0, 0) lands on mask pixel (5, 5).
  const Affine m =
      Affine::translate(-static_cast<double>(region.x0), -static_cast<double>(region.y0))
          .mul(affine);
  return raster::Transform::from_row(static_cast<float>(m.a), static_cast<float>(m.b),
                                     static_cast<float>(m.c), static_cast<float>(m.d),
                                     static_cast<float>(m.e), static_cast<float>(m.f));
}

// Clears the bytes of `dirty` (region coordinates are device ones) that lie outside `keep`.
void clear_outside(raster::Mask& mask, const raster::IntRect& region, const raster::IntRect& dirty,
                   const raster::IntRect& keep) {
  // Cutting to the region keeps the writes below inside the mask even when the dirty rectangle
  // reaches past it.
  const raster::IntRect d = dirty.intersect(region);
  if (d.is_empty()) return;
  for (int32_t y = d.y0; y < d.y1; ++y) {
    uint8_t* row = mask.row(y - region.y0).data();
    const int32_t dx0 = d.x0 - region.x0, dx1 = d.x1 - region.x0;
    if (keep.is_empty() || y < keep.y0 || y >= keep.y1) {
      std::memset(row + dx0, 0, static_cast<size_t>(dx1 - dx0));
      continue;
    }
    // With dirty columns 0 to 10 and keep 2 to 5 this clears 0-1 and 5-9. Using kx0 as the lower
    // bound for kx1 keeps both lengths non-negative: for keep 12 to 15 both ends become 10, so the
    // first memset clears the whole span and the second nothing.
    const int32_t kx0 = std::clamp(keep.x0 - region.x0, dx0, dx1);
    const int32_t kx1 = std::clamp(keep.x1 - region.x0, kx0, dx1);
    std::memset(row + dx0, 0, static_cast<size_t>(kx0 - dx0));
    std::memset(row + kx1, 0, static_cast<size_t>(dx1 - kx1));
  }
}

}  // namespace

std::optional<Clip> Clip::from_path(const Clip* parent, const raster::IntRect& region,
                                    const raster::Path& path, raster::FillRule rule,
                                    const Affine& affine) {
  const std::optional<raster::IntRect> d = dev_bounds(path, affine);
  if (!d) return std::nullopt;
  // Worked out before the mask is allocated, so an invisible path costs no region-sized buffer.
  const raster::IntRect rect = d->intersect(region).intersect(within_parent(parent, region));
  if (rect.is_empty()) return std::nullopt;
  std::optional<raster::Mask> mask = region_mask(region);
  if (!mask) return std::nullopt;
  raster::fill_path(mask->view(), path, rule, shifted(affine, region));
  // The dirty area is the path's bounds, not rect: the fill also writes coverage outside the
  // parent, and from_mask has to clear it for the clip to be exact.
  return from_mask(parent, region, std::move(*mask), d->intersect(region), rect);
}

std::optional<Clip> Clip::outside_path(const Clip* parent, const raster::IntRect& region,
                                       const raster::Path& path, const Affine& affine,
                                       const raster::IntRect& rect) {
  const raster::IntRect area = rect.intersect(region).intersect(within_parent(parent, region));
  if (area.is_empty()) return std::nullopt;
  const std::optional<raster::IntRect> d = dev_bounds(path, affine);
  // The fill can write anywhere in the path's bounds and the inversion writes over the area, so
  // the dirty rectangle must span both. With the area alone, coverage outside it would survive.
  const raster::IntRect dirty = d ? irect_hull(area, *d) : area;
  std::optional<raster::Mask> mask = region_mask(region);
  if (!mask) return std::nullopt;
  raster::fill_path(mask->view(), path, raster::FillRule::NonZero, shifted(affine, region));
  for (int32_t y = area.y0; y < area.y1; ++y) {
    uint8_t* row = mask->row(y - region.y0).data();
    for (int32_t x = area.x0 - region.x0; x < area.x1 - region.x0; ++x) {
      // Partial coverage is inverted too, so an edge pixel at 128 becomes 127 and the edge stays
      // smooth.
      row[x] = static_cast<uint8_t>(255 - row[x]);
    }
  }
  return from_mask(parent, region, std::move(*mask), dirty, area);
}

std::optional<Clip> Clip::from_mask(const Clip* parent, const raster::IntRect& region,
                                    raster::Mask mask, const raster::IntRect& dirty,
                                    const raster::IntRect& rect) {
  // Checked first because all later indexing takes the region's size as the mask's size.
  if (region.is_empty() || mask.width() != region.width() || mask.height() != region.height()) {
    return std::nullopt;
  }
  const raster::IntRect r = rect.intersect(region).intersect(within_parent(parent, region));
  clear_outside(mask, region, dirty, r);
  if (r.is_empty()) return std::nullopt;
  // Only r needs the product, as the dirty bytes outside it are already zero. mask_at takes device
  // coordinates, so the parent may have been made over a different region.
  if (parent) {
    for (int32_t y = r.y0; y < r.y1; ++y) {
      uint8_t* row = mask.row(y - region.y0).data();
      for (int32_t x = r.x0; x < r.x1; ++x) {
        uint8_t& m = row[x - region.x0];
        if (parent->mask) {
          // Adding 127 rounds to the nearest value: 128 × 128 gives 16511 / 255 = 64. A factor of
          // 255 leaves the other byte unchanged.
          m = static_cast<uint8_t>((uint32_t{m} * parent->mask_at(x, y) + 127) / 255);
        } else if (x < parent->rect.x0 || x >= parent->rect.x1 || y < parent->rect.y0 ||
                   y >= parent->rect.y1) {
          m = 0;
        }
      }
    }
  }
  return Clip{r, region, std::make_shared<const raster::Mask>(std::move(mask)), nullptr, true};
}

bool Clip::masks_fit() const {
  auto fits = [&](const std::shared_ptr<const raster::Mask>& m) {
    return !m || (m->width() == region.width() && m->height() == region.height());
  };
  // The rectangle must lie in the region only when there is a mask, because then its pixels are
  // used to index that mask. blit and draw_raster ask this before they touch a row.
  return fits(mask) && fits(full) && (!mask || region.contains(rect));
}

const raster::Mask* Clip::materialized() const {
  // The cached mask is returned without looking at rect or mask again, so changing either after
  // the first call would leave it stale.
  if (full) return full.get();
  std::optional<raster::Mask> m = region_mask(region);
  if (!m) return nullptr;
  const raster::IntRect r = rect.intersect(region);
  // Only the rows and columns of r are written; the zeros around them have to come from the newly
  // created mask.
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t* out = m->row(y - region.y0).data();
    const size_t x0 = static_cast<size_t>(r.x0 - region.x0);
    const size_t n = static_cast<size_t>(r.width());
    if (mask) {
      std::memcpy(out + x0, mask->row(y - region.y0).data() + x0, n);
    } else {
      std::memset(out + x0, 255, n);
    }
  }
  full = std::make_shared<const raster::Mask>(std::move(*m));
  return full.get();
}

Selection select(const Clip* clip, const Surface& surface, const raster::IntRect& rect) {
  // The surface is consulted only when there is no clip. With one, callers must intersect with the
  // surface themselves.
  if (!clip) return {!rect.intersect(surface.bounds()).is_empty(), nullptr};
  if (rect.intersect(clip->rect).is_empty()) return {};
  // A null mask from a rectangular clip still means the rectangle applies, so callers must also
  // cut their drawing to clip->rect. The mask alone does not limit it.
  if (clip->rect.contains(rect) || clip->exact) return {true, clip->mask.get()};
  const raster::Mask* full = clip->materialized();
  // If the mask cannot be built the call counts as invisible, so nothing is drawn rather than
  // drawing unclipped.
  return {full != nullptr, full};
}

std::optional<raster::IntRect> unmasked_region(const Surface& surface, const Clip* clip,
                                               const raster::IntRect& rect) {
  if (!clip) return rect.intersect(surface.bounds());
  // None means that a mask is needed, which differs from an empty rectangle, where there is
  // nothing to draw.
  if (clip->mask) return std::nullopt;
  return rect.intersect(clip->rect).intersect(surface.bounds());
}

}  // namespace pelm::soft
