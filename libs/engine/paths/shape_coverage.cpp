// The coverage estimate of a path shape: the share of its bounds it covers, read from a
// 32 × 32 anti-aliased mask.
#include <cmath>
#include <numeric>
#include <optional>

#include "engine/internal/narrow.h"
#include "engine/paths/path_shape.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/stroke.h"

namespace pelm::engine {
namespace {

constexpr int SIDE = 32;
// The pixel sum of a completely covered mask: 32 × 32 × 255 = 261,120.
constexpr double FULL = double(SIDE) * SIDE * 255;

raster::FillRule rule_of(const geom::Path& p) {
  return p.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero;
}

}  // namespace

// Stretches the bounds over the whole mask, draws the shape and divides the pixel sum by FULL. One
// half is the answer wherever no estimate can be made.
float PathShape::compute_coverage() const {
  const double w = bounds_[2] - bounds_[0], h = bounds_[3] - bounds_[1];
  // Written as negated comparisons so that a NaN size also takes the fallback.
  if (!(w > 0) || !(h > 0) || !cheap()) return 0.5f;
  std::optional<raster::Mask> mask = raster::Mask::create(SIDE, SIDE);
  if (!mask) return 0.5f;
  const double sx = SIDE / w, sy = SIDE / h;
  // A box too large or too small for the mask transform in floats cannot be estimated.
  const float fx = internal::to_f32(sx), fy = internal::to_f32(sy);
  if (!(fx > 0 && fx < 1e30f) || !(fy > 0 && fy < 1e30f) || !(std::fabs(bounds_[0] * sx) < 1e30) ||
      !(std::fabs(bounds_[1] * sy) < 1e30))
    return 0.5f;
  // Moves the lower corner of the bounds to the origin and scales each axis by itself. Bounds from
  // -8 to 18 get the scale 32 / 26 and the offset 8 × 32 / 26, about 9.85.
  const raster::Transform ts = raster::Transform::from_row(
      fx, 0, 0, fy, internal::to_f32(-bounds_[0] * sx),
      internal::to_f32(-bounds_[1] * sy));
  bool ring = false;
  if (const auto* fill = std::get_if<FillRecipe>(&recipe_)) {
    for (const geom::Path& p : fill->paths)
      if (std::optional<raster::Path> rp = geom::to_raster_path(p))
        raster::fill_path(mask->view(), *rp, rule_of(p), ts);
  } else {
    const auto& s = std::get<StrokeRecipe>(recipe_);
    // The outline spans both sides of the path but an inside or outside stroke keeps one, hence
    // the halving at the end.
    ring = s.pos != 0;
    std::optional<raster::Path> rp = geom::to_raster_path(s.path);
    if (!rp) return 0.5f;
    raster::Stroke style;
    style.width = internal::to_f32(s.width);
    // Fixed values: the recipe's own join, caps and dashes do not enter the estimate.
    style.miter_limit = 4;
    style.line_cap = raster::LineCap::Butt;
    style.line_join = raster::LineJoin::Miter;
    std::optional<raster::Path> outline = raster::stroke(*rp, style, 1.0f);
    if (!outline) return 0.5f;
    raster::fill_path(mask->view(), *outline, raster::FillRule::NonZero, ts);
  }
  double sum = 0;
  for (int y = 0; y < SIDE; ++y)
    for (uint8_t v : mask->view().row(y)) sum += v;
  const double share = std::clamp(sum / FULL, 0.0, 1.0);
  return float(ring ? 0.5 * share : share);
}

}  // namespace pelm::engine
