// Element transforms and device-pixel geometry of the renderer.
//
//   std::optional<Affine> m = world_of(layout, element, base);   // none: not drawable
//   std::optional<DRect> r = DRect::of_local(*m, 0, 0, w, h);
//   raster::IntRect px = outward(*r);                             // one-pixel margin
#pragma once

#include <optional>

#include "doc/layout/results.h"
#include "doc/model/element.h"
#include "raster/geometry.h"
#include "raster/path.h"
#include "render_soft/surface/affine.h"

namespace pelm::soft {

// A rectangle in device pixels.
struct DRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  // The hull of the four transformed corners, NaN coordinates ignored; none without a finite
  // corner on either axis.
  static std::optional<DRect> of_local(const Affine& m, double x0, double y0, double x1, double y1);
  DRect hull(const DRect& o) const;
};

// The element's own transform within its parent: its box rotated and flipped about its centre.
// A non-finite rotation counts as 0; quarter turns are exact.
Affine local_transform(const doc::layout::Placement& placement, const doc::Element& element);

// parent ∘ local; none without a placement or when a number is not finite.
std::optional<Affine> world_of(const doc::layout::Layout& layout, const doc::Element& element,
                               const Affine& parent);

// floor(min − 1) … ceil(max + 1), each clamped to ±2^28; empty when max < min.
raster::IntRect outward(const DRect& r);

// The device pixels a w × h box covers exactly, when its transform maps it onto whole pixels
// (axis-aligned, integral corners); none otherwise.
std::optional<raster::IntRect> pixel_rect(const Affine& m, double w, double h);

// A path in local units covering the device rectangle `r` (through the inverse of `m`); none
// when `m` cannot be inverted.
std::optional<raster::Path> cover_quad(const Affine& m, const raster::IntRect& r);

}  // namespace pelm::soft
