/*
 * Turns a path into float polylines: the contours come in double precision at a tolerance divided
 * by the clamped scale, then each is narrowed to float and stripped of repeated points.
 */
#include "raster/flatten.h"

#include <cmath>

#include "raster/internal/polyline.h"

namespace pelm::raster {

float clamp_res_scale(float res_scale) {
  // Negated so that NaN lands here too; std::min below would pass it through.
  if (!(res_scale >= MIN_RES_SCALE)) return MIN_RES_SCALE;
  return std::min(res_scale, 1e6f);
}

std::vector<Polyline> flatten(const Path& path, float tolerance, float res_scale) {
  if (!(tolerance > 0.0f) || !std::isfinite(tolerance)) tolerance = FLATTEN_TOLERANCE;
  const double tol = double{tolerance} / clamp_res_scale(res_scale);
  std::vector<Polyline> out;
  for (const internal::Contour& c : internal::contours_of(path, tol, 0.0)) {
    Polyline pl;
    pl.closed = c.closed;
    pl.points.reserve(c.points.size());
    for (const internal::Vec2& p : c.points) {
      const Point q{static_cast<float>(p.x), static_cast<float>(p.y)};
      // Points distinct in double may meet in float; keep the promise of distinct neighbours.
      if (pl.points.empty() || !(pl.points.back() == q)) pl.points.push_back(q);
    }
    // Narrowing may also bring the last point onto the first; a lone point is kept.
    if (pl.closed && pl.points.size() > 1 && pl.points.back() == pl.points.front()) {
      pl.points.pop_back();
    }
    out.push_back(std::move(pl));
  }
  return out;
}

}  // namespace pelm::raster
