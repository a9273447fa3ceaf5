// The bridge to the rasteriser's path library: our 64-bit paths to its 32-bit paths and back.
//
//   using namespace pelm::geom;
//   std::optional<raster::Path> rp = to_raster_path(path);   // none when nothing drawable
//   raster::PathBuilder b;
//   push_raster_path(b, outline_part);
//   push_raster_path(b, cap_shapes);
//   Path back = from_raster_path(*rp, /*even_odd=*/false);
//
// A subpath with a coordinate that is not finite or does not fit a 32-bit float is left out of
// the conversion, so one stray subpath never costs the whole outline.
#pragma once

#include <optional>

#include "geom/path/path.h"
#include "raster/path.h"

namespace pelm::geom {

// Appends each segment of `path` as the same command with 32-bit coordinates, leaving out
// subpaths that do not fit.
void push_raster_path(raster::PathBuilder& builder, const Path& path);

// `path` as a rasteriser path; none when nothing drawable remains.
std::optional<raster::Path> to_raster_path(const Path& path);

// Each rasteriser segment as the same `Seg`, widened to 64 bits, with `even_odd` as given.
Path from_raster_path(const raster::Path& path, bool even_odd);

}  // namespace pelm::geom
