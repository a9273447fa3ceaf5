// Stroke outlines: a stroke source drawn as one fillable rasteriser path, with dashes, joins,
// caps and cap shapes included, and the dasher with its fallbacks.
//
//   using namespace pelm::geom;
//   StrokeStyle style = StrokeStyle::of(layer, width);
//   std::optional<raster::Path> outline = stroke_outline(geom.stroke_source(), style, width, zoom);
//   if (outline) raster::fill_path(mask, *outline, raster::FillRule::NonZero, to_device);
//
// A stroke never fails loudly: an empty path, an invalid width or a dash that cannot be drawn
// gives none (nothing to draw), and a pattern the dasher refuses draws the stroke solid.
#pragma once

#include <optional>
#include <span>

#include "geom/stroke/cap_plan.h"
#include "geom/stroke/style.h"
#include "raster/path.h"

namespace pelm::geom {

// The outline of `src` stroked with `style` at `width`, curves flattened for `res_scale`
// (finite and at least 0.01, else 0.01): the stroker's outline of the cap plan's path followed
// by the cap shapes, flattened to the stroker's tolerance like its own round caps. None when
// there is nothing to fill, and when the width is not positive and finite.
std::optional<raster::Path> stroke_outline(const StrokeSource& src, const StrokeStyle& style,
                                           double width, float res_scale);

// `path` cut into the "on" pieces of `dash` (entries below 0 or NaN count as 0; an odd-length
// list repeats once). A pattern the dasher refuses (all zero, say) gives the path undashed.
// When dashing fails otherwise, a path that needs too many dashes to draw gives the path
// undashed and any other failure gives none.
//   dash [4] acts as [4, 4]; dash [0, 0] gives the path back solid
std::optional<raster::Path> dash_path(const raster::Path& path, std::span<const double> dash,
                                      float res_scale);

}  // namespace pelm::geom
