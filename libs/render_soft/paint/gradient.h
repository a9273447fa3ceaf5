// Gradient fills drawn pixel by pixel: the stops are normalised, a 1024-entry premultiplied
// colour table is built for the layer's opacity, the paint's geometry becomes a GradientMap in
// element-local units, and every covered device pixel is shaded at its centre through the
// inverse element transform and composited source-over.
//
//   std::vector<RStop> stops = normalize_stops(inputs);           // (pos?, colour, opacity)
//   std::optional<GradientMap> map = gradient_map(paint, w, h);    // none: nothing to draw
//   fill_gradient(surface, path, rule, *map, stops, m, clip, opacity, cache);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "doc/model/paint.h"
#include "raster/fill.h"
#include "raster/path.h"
#include "render_soft/paint/fill.h"
#include "render_soft/surface/affine.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// One normalised stop: straight colour and alpha in [0, 1], and its position.
struct RStop {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  double pos = 0;
};

// A stop as the paint gives it, its colour resolved: position (none: spread evenly), colour,
// opacity in [0, 1].
struct StopIn {
  std::optional<double> pos;
  doc::Color color;
  double opacity = 1;
};

inline constexpr size_t LUT_SIZE = 1024;
// Premultiplied r, g, b, a bytes per entry; entry i is the colour at t = i / 1023.
using GradientLut = std::array<std::array<uint8_t, 4>, LUT_SIZE>;

struct GradientMap {
  struct Linear {
    double inv_len2 = 0;  // 0: degenerate, the whole shape takes the last entry
    double x = 0, y = 0;
    double dx = 0, dy = 0;
  };
  struct Radial {
    double a = 0, b = 0, c = 0,
           d = 0;  // local point → unit circle: (a·x + c·y + ox, b·x + d·y + oy)
    double ox = 0, oy = 0;
  };
  struct Angular {
    double cx = 0, cy = 0;
  };
  struct Diamond {
    double cx = 0, cy = 0, ex = 1, ey = 1;
  };
  std::variant<Linear, Radial, Angular, Diamond> kind;

  // The t of a local point (not yet clamped).
  double t_at(double x, double y) const;

  // Premultiplied colours of device pixels x0 … x0 + n − 1 of row y: each pixel's centre goes
  // through `inverse` (device to local) and its t picks a table entry.
  void shade_row(const Affine& inverse, const GradientLut& lut, int32_t x0, int32_t y, size_t n,
                 uint8_t* out) const;
};

// Positions filled in, clamped and made non-decreasing; colour bytes over 255; alpha =
// clamp(opacity × alpha byte / 255, 0, 1).
std::vector<RStop> normalize_stops(std::span<const StopIn> stops);

// The colour table of the stops at a layer opacity.
GradientLut gradient_lut(std::span<const RStop> stops, double opacity);

// The table index of a t: trunc(min(t, 1) × 1023 + 0.5); t not above 0 (or NaN) gives 0.
size_t lut_index(double t);

// The geometry of a gradient paint on a w × h box; none for other paints and for a radial
// gradient whose map is degenerate.
std::optional<GradientMap> gradient_map(const doc::Paint& paint, double w, double h);

// Paints a gradient over `path` (element-local) through `m` and the clip, source-over.
void fill_gradient(Surface& surface, const raster::Path& path, raster::FillRule rule,
                   const GradientMap& map, std::span<const RStop> stops, const Affine& m,
                   const Clip* clip, double opacity, FillCache& cache);

}  // namespace pelm::soft
