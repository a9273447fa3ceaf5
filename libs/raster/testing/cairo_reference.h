// Test helper: the same path drawn by Cairo into an A8 surface, as the reference that the
// rasteriser's fills, strokes and dashes, and the stroke outlines built on them, are compared
// with. Only test and benchmark programs link Cairo (through pelm_raster_testing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raster/dash.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/stroke.h"
#include "raster/testing/test_support.h"

// Cairo's drawing context (declared here so that users of this header need not include Cairo's).
typedef struct _cairo cairo_t;

namespace pelm::raster::testing {

struct CairoStroke {
  Stroke style;
  std::vector<float> dashes;  // empty: solid
  float dash_offset = 0;
};

// Cairo's coverage of `path` under `ts` in a width × height A8 mask, filled with `rule` or,
// when `stroke` is given, stroked with it.
// Cairo 1.16 samples 15 sub-rows per pixel, so a shallow edge's coverage can be off by 1/15
// (17/255). The reference is therefore drawn 16 times larger and each 16 × 16 block averaged,
// which leaves it within about 1/255 of the exact area. Curves are flattened at 0.01 pixels of
// that large surface.
// Appends `path` to the context's current path; a quadratic becomes the cubic that traces it
// exactly.
void append_path(cairo_t* cr, const Path& path);

Mask cairo_render(const Path& path, const Transform& ts, int32_t width, int32_t height,
                  FillRule rule, const std::optional<CairoStroke>& stroke = std::nullopt);

}  // namespace pelm::raster::testing
