// Filling: the anti-aliased coverage of a path, under an affine transform, added to an 8-bit
// mask. Coverage is the exact area of each pixel where the fill rule holds. Signed areas and
// covers are accumulated per cell and summed along each row (the method of modern font
// rasterisers); that sum is exact wherever a pixel holds at most two neighbouring winding
// numbers, and the few pixels where unrelated edges meet (self-crossings, overlapping subpaths
// and stroke pieces) are detected and computed exactly from their row's edges, so overlaps
// never darken or hollow an edge. Pixel positions are fixed point of 1/256 pixel and every step
// is deterministic, so the result is the same to the byte on every run.
//
//   using namespace pelm::raster;
//   // Fill `path`, placed by `element_to_device`, into the window `win` of the device.
//   std::optional<Mask> mask = Mask::create(win.x1 - win.x0, win.y1 - win.y0);
//   Transform ts = element_to_device.post_translate(-win.x0, -win.y0);
//   fill_path(mask->view(), path, FillRule::NonZero, ts);
//
// Paths are closed implicitly. Only the target's pixels are touched; the parts of the path
// outside it cost little (curves wholly outside are not subdivided, edges are clipped in double
// before they reach fixed point), so huge coordinates and zooms are safe. Memory stays bounded
// whatever the window: rows are swept in bands of about 128K cells.
#pragma once

#include <cstdint>

#include "raster/mask.h"
#include "raster/path.h"
#include "raster/transform.h"

namespace pelm::raster {

enum class FillRule : uint8_t { NonZero, EvenOdd };

// Default chord tolerance for curves, in device pixels: fine enough that flattening changes no
// pixel's coverage by more than 1/255.
inline constexpr float FILL_TOLERANCE = 1.0f / 256.0f;

// Adds the coverage c of `path` under `ts` to every pixel m of `target` as m + c - m·c/255
// (rounded to nearest), so filling into a zeroed mask writes the coverage itself and filling
// several paths into one mask gives the coverage of their union.
// Pixel (0, 0) of the target is the device square [0, 1) × [0, 1) after `ts`; move a window
// into place with Transform::post_translate. Nothing is drawn when `ts` is not finite.
// `tolerance` (device pixels) bounds the distance between curves and the chords that stand for
// them; values that are not positive and finite mean FILL_TOLERANCE.
void fill_path(const MaskView& target, const Path& path, FillRule rule, const Transform& ts,
               float tolerance = FILL_TOLERANCE);

}  // namespace pelm::raster
