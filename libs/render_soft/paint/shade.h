// The shading loop that gradients and images share: a device span is shaded row by row into
// premultiplied colours and composited source-over through the shape's coverage and the clip.
//
//   shade_into(surface, *coverage, clip, [&](int32_t x0, int32_t y, size_t n, uint8_t* out) {
//     ... write n premultiplied pixels of row y from x0 ...
//   });
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"
#include "render_soft/surface/weights.h"

namespace pelm::soft {

// Composites one shaded row into premultiplied bytes under optional weights: a weight below 255
// scales the source ((x + (x >> 8)) >> 8 of weight × c + 128); an opaque source at full weight
// replaces the pixel; otherwise source-over with the same rounding.
void composite_row(uint8_t* dst, const uint8_t* src, const uint8_t* weights, size_t n);

// Shades the part of `coverage` inside the surface and the clip; rows whose weights are all zero
// are skipped before shading. With `opaque` (every shaded pixel has alpha 255) fully weighted
// rows are shaded straight into the surface.
template <class RowFn>
void shade_into(Surface& surface, const Coverage& coverage, const Clip* clip, bool opaque,
                RowFn&& shade) {
  if (clip && !clip->masks_fit()) return;
  if (!coverage.fits()) return;
  raster::IntRect span = surface.bounds().intersect(coverage.rect);
  if (clip) span = span.intersect(clip->rect);
  if (span.is_empty()) return;
  const auto n = static_cast<size_t>(span.width());
  std::vector<uint8_t> row(n * 4);
  Weights weights(&coverage, clip, 255);
  for (int32_t y = span.y0; y < span.y1; ++y) {
    const std::optional<std::span<const uint8_t>> w = weights.row(y, span.x0, span.x1);
    if (w && std::ranges::all_of(*w, [](uint8_t v) { return v == 0; })) continue;
    uint8_t* dst = surface.pixmap.row(y - surface.origin_y).data() +
                   static_cast<size_t>(span.x0 - surface.origin_x) * 4;
    if (!w && opaque) {
      shade(span.x0, y, n, dst);
      continue;
    }
    shade(span.x0, y, n, row.data());
    composite_row(dst, row.data(), w ? w->data() : nullptr, n);
  }
}

}  // namespace pelm::soft
