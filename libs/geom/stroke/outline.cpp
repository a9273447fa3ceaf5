/*
 * Turns a stroke source into one fillable outline. stroke_outline plans the caps first, then
 * converts the trimmed path to 32 bits, dashes it if the style asks for that, and strokes the
 * result. Any of these steps can leave no line, yet the cap shapes are still added. They join
 * last, so they are neither dashed nor stroked.
 */
#include "geom/stroke/outline.h"

#include <cmath>

#include "geom/internal/curve.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/dash.h"
#include "raster/stroke.h"

namespace pelm::geom {

namespace {

// The floor also keeps the result usable as a divisor: stroke_outline divides the stroker's
// tolerance by it.
float usable_res_scale(float s) {
  return std::isfinite(s) && s >= 0.01f ? s : 0.01f;
}

raster::LineCap line_cap_of(Cap c) {
  switch (c) {
    case Cap::Round:
      return raster::LineCap::Round;
    case Cap::Square:
      return raster::LineCap::Square;
    // Cap::None lands here. Arrow and Circle would too, but a cap plan hands the stroker only
    // None, Round or Square.
    default:
      return raster::LineCap::Butt;
  }
}

raster::LineJoin line_join_of(Join j) {
  switch (j) {
    case Join::Miter:
      return raster::LineJoin::Miter;
    case Join::Bevel:
      return raster::LineJoin::Bevel;
    case Join::Round:
      break;
  }
  return raster::LineJoin::Round;
}

// `path` as closed polygons of its flattened subpaths.
Path flattened(const Path& path, double tolerance) {
  Path out;
  for (const Polyline& pl : path.flatten(tolerance)) {
    out.move_to(pl.points[0].x, pl.points[0].y);
    for (size_t i = 1; i < pl.points.size(); ++i) out.line_to(pl.points[i].x, pl.points[i].y);
    out.close();
  }
  return out;
}

}  // namespace

std::optional<raster::Path> dash_path(const raster::Path& path, std::span<const double> dash,
                                      float res_scale) {
  std::vector<float> intervals;
  intervals.reserve(dash.size() * 2);
  for (double d : dash) intervals.push_back(d > 0 ? internal::to_f32(d) : 0.0f);
  if (intervals.size() % 2 == 1) {
    // The count is taken before the loop because the list grows inside it. [3, 1, 2] becomes [3,
    // 1, 2, 3, 1, 2], so on and off swap roles in the second half.
    const size_t n = intervals.size();
    for (size_t i = 0; i < n; ++i) intervals.push_back(intervals[i]);
  }
  const std::expected<raster::Dash, raster::DashError> pattern =
      raster::Dash::make(std::move(intervals), 0.0f);
  if (!pattern) return path;
  std::optional<raster::Path> dashed = raster::dash(path, *pattern, res_scale);
  if (dashed) return dashed;
  // Judged with the dasher's own estimate, so a path it refused as too long is never lost.
  if (raster::dash_count_estimate(path, *pattern) >= raster::MAX_DASH_COUNT) return path;
  return std::nullopt;
}

std::optional<raster::Path> stroke_outline(const StrokeSource& src, const StrokeStyle& style,
                                           double width, float res_scale) {
  // Written as a negated comparison so that NaN is rejected too.
  if (!(width > 0) || !std::isfinite(width)) return std::nullopt;
  const CapPlan plan = plan_caps(src, style, width);
  const float scale = usable_res_scale(res_scale);
  std::optional<raster::Path> part = to_raster_path(plan.path);
  // Dashing follows the trim, so the pattern runs along the shortened line and no dash reaches an
  // arrow's tip.
  if (part && style.dash) part = dash_path(*part, *style.dash, scale);
  if (part) {
    raster::Stroke st;
    st.width = internal::to_f32(width);
    st.miter_limit = internal::to_f32(style.miter);
    st.line_cap = line_cap_of(plan.line_cap);
    st.line_join = line_join_of(style.join);
    part = raster::stroke(*part, st, scale);
  }
  if (plan.shapes.segs.empty()) return part;
  raster::PathBuilder b;
  // With no line left, the outline consists of the cap shapes alone.
  if (part) b.push_path(*part);
  // Cap shapes go in flattened to the stroker's own tolerance, like its round caps and joins:
  // finer curves would only multiply the edges the fill has to sweep.
  push_raster_path(b, flattened(plan.shapes, double{raster::STROKE_TOLERANCE} / scale));
  return b.finish();
}

}  // namespace pelm::geom
