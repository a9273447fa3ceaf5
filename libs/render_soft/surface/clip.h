// Clips: what drawing is restricted to. A clip is a device rectangle plus an optional shared
// 8-bit coverage mask over a larger device region; a clip made inside another multiplies the
// two masks. `select` tells a drawing call whether it is visible and which mask it must use.
//
//   using namespace pelm::soft;
//   std::optional<Clip> outer = Clip::from_path(nullptr, surface.bounds(), frame_path,
//                                               raster::FillRule::NonZero, to_device);
//   std::optional<Clip> inner = Clip::from_path(outer ? &*outer : nullptr, surface.bounds(),
//                                               rounded_path, raster::FillRule::NonZero, m);
//   Selection sel = select(inner ? &*inner : nullptr, surface, draw_rect);
//   if (sel.visible) { ... draw through sel.mask (region-sized, may be null) ... }
//
// Clips are single-threaded values: masks are shared between a clip and the clips made from
// it, and the materialized mask is built at most once per clip.
#pragma once

#include <memory>
#include <optional>

#include "raster/fill.h"
#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "render_soft/surface/affine.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

struct Clip {
  // Nothing outside this rectangle is ever drawn.
  raster::IntRect rect;
  // The device area the masks cover (the target surface's bounds when the clip was made).
  raster::IntRect region;
  // Region-sized coverage; null for a purely rectangular clip.
  std::shared_ptr<const raster::Mask> mask;
  // Region-sized mask that is zero outside `rect`; built by `materialized` on first need.
  mutable std::shared_ptr<const raster::Mask> full;
  // True when `mask` is known to be zero outside `rect`.
  bool exact = true;

  // The inside of `path` (filled anti-aliased with `rule`) within the parent clip.
  static std::optional<Clip> from_path(const Clip* parent, const raster::IntRect& region,
                                       const raster::Path& path, raster::FillRule rule,
                                       const Affine& affine);

  // `rect` minus the inside of `path` (non-zero rule) within the parent clip.
  static std::optional<Clip> outside_path(const Clip* parent, const raster::IntRect& region,
                                          const raster::Path& path, const Affine& affine,
                                          const raster::IntRect& rect);

  // Wraps a region-sized mask as a clip limited to `rect`. `dirty` holds every byte the mask
  // may have set (bytes outside it must already be 0). Bytes outside the new rectangle are
  // cleared and, with a parent, every byte is multiplied by the parent's ((m·p + 127) / 255).
  // None when the rectangle ends up empty or the mask is not region-sized.
  static std::optional<Clip> from_mask(const Clip* parent, const raster::IntRect& region,
                                       raster::Mask mask, const raster::IntRect& dirty,
                                       const raster::IntRect& rect);

  // The region-sized mask that is zero outside `rect` and equals `mask` (or 255 without one)
  // inside it; built once and kept. Null only when memory runs out.
  const raster::Mask* materialized() const;

  // True when the masks are region-sized (clips made by the functions here always are; a clip
  // put together by hand may not be, and drawing then refuses it rather than read past a mask).
  bool masks_fit() const;

  // The byte of `mask` at a device pixel inside `region`.
  uint8_t mask_at(int32_t x, int32_t y) const { return mask->at(x - region.x0, y - region.y0); }
};

// What a drawing call over a rectangle must use: whether anything is visible and the
// region-sized mask to draw through (null for none), which lives as long as the clip.
struct Selection {
  bool visible = false;
  const raster::Mask* mask = nullptr;
};

Selection select(const Clip* clip, const Surface& surface, const raster::IntRect& rect);

// Where drawing needs no per-pixel mask: rect ∩ the surface without a clip, rect ∩ clip rect ∩
// the surface for a rectangular clip, none for a masked clip.
std::optional<raster::IntRect> unmasked_region(const Surface& surface, const Clip* clip,
                                               const raster::IntRect& rect);

}  // namespace pelm::soft
