/*
 * Collects path verbs and points in two parallel lists and turns elliptical arcs into cubics on
 * the way. Lines and curves go through `start_segment`, which writes a missing move first, so a
 * segment after a close opens a new subpath at the old start. `current_`, `start_`, `open_` and
 * `last_move_` carry the state between calls; `arc_to` starts from `current_` and emits through
 * `line_to` and `cubic_to`. `finish` hands the lists over and resets the builder.
 */
#include "svg/internal/path_builder.h"

#include <cmath>
#include <numbers>

namespace pelm::svg::internal {
namespace {
bool finite(float a, float b) {
  return std::isfinite(a) && std::isfinite(b);
}
}  // namespace

void PathBuilder::move_to(float x, float y) {
  if (!finite(x, y)) return;
  if (last_move_) {
    // The Move verb is already the last verb and its point the last point, so only the point
    // changes.
    data_.points.back() = {x, y};
  } else {
    data_.verbs.push_back(Verb::Move);
    data_.points.push_back({x, y});
  }
  current_ = start_ = {x, y};
  open_ = true;
  last_move_ = true;
}

bool PathBuilder::start_segment() {
  if (!open_) {
    data_.verbs.push_back(Verb::Move);
    data_.points.push_back(start_);
    current_ = start_;
    open_ = true;
  }
  // Cleared before the segment's own verb goes in; otherwise the next move would overwrite this
  // segment's end point and `finish` would pop its verb.
  last_move_ = false;
  return true;
}

void PathBuilder::line_to(float x, float y) {
  if (!finite(x, y)) return;
  start_segment();
  data_.verbs.push_back(Verb::Line);
  data_.points.push_back({x, y});
  current_ = {x, y};
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
  if (!finite(x1, y1) || !finite(x, y)) return;
  start_segment();
  data_.verbs.push_back(Verb::Quad);
  data_.points.push_back({x1, y1});
  data_.points.push_back({x, y});
  current_ = {x, y};
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  if (!finite(x1, y1) || !finite(x2, y2) || !finite(x, y)) return;
  start_segment();
  data_.verbs.push_back(Verb::Cubic);
  data_.points.push_back({x1, y1});
  data_.points.push_back({x2, y2});
  data_.points.push_back({x, y});
  current_ = {x, y};
}

void PathBuilder::close() {
  // "M x y Z" is a subpath of no length: kept, since a stroke with caps draws it as a dot.
  if (!open_ || data_.verbs.back() == Verb::Close) return;
  // A close has a verb but no point: if the flag stayed set, `finish` would pop the Close together
  // with the move's point.
  last_move_ = false;
  data_.verbs.push_back(Verb::Close);
  current_ = start_;
  open_ = false;
}

// Endpoint to centre parameterisation, then at most 90 degrees per cubic.
void PathBuilder::arc_to(double rx, double ry, double angle, bool large_arc, bool sweep, double x,
                         double y) {
  const double x0 = current_.x, y0 = current_.y;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(rx) || !std::isfinite(ry) ||
      !std::isfinite(angle))
    return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (x0 == x && y0 == y) return;
  if (rx == 0 || ry == 0) {
    line_to(float(x), float(y));
    return;
  }
  const double phi = angle * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
  // Half the chord from end to start, turned into the ellipse's own axes. For (0, 0) to (20, 0)
  // with radii 10 this is (-10, 0), and the centre comes out at (10, 0).
  const double x1p = cp * dx2 + sp * dy2, y1p = -sp * dx2 + cp * dy2;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // The radii are too short to span the chord, so both grow by the same factor until they just do.
  // Radii of 5 over a chord of 20 give lambda 100 / 25 = 4, and become 10.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After that scaling `num` is zero up to rounding, and the max keeps a tiny negative from
  // reaching the square root.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses pass through both end points; the flags pick which centre is used.
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cp * cxp - sp * cyp + (x0 + x) / 2;
  const double cy = sp * cxp + cp * cyp + (y0 + y) / 2;
  auto vec_angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = vec_angle(1, 0, ux, uy);
  double delta = vec_angle(ux, uy, vx, vy);
  // atan2 gives at most half a turn either way, so a full turn is added or taken off where the
  // sign disagrees with the sweep flag.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    line_to(float(x), float(y));
    return;
  }
  // The small subtraction absorbs rounding: a half circle divides to 2, and an error in the last
  // digit must not round it up to 3.
  const int n = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / n;
  // The factor that scales the tangents at both ends of a step to the cubic's control points;
  // about 0.5523 for a quarter turn.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double t = theta1;
  auto point = [&](double a, double* px, double* py) {
    const double ex = rx * std::cos(a), ey = ry * std::sin(a);
    *px = cp * ex - sp * ey + cx;
    *py = sp * ex + cp * ey + cy;
  };
  auto deriv = [&](double a, double* dx, double* dy) {
    const double ex = -rx * std::sin(a), ey = ry * std::cos(a);
    *dx = cp * ex - sp * ey;
    *dy = sp * ex + cp * ey;
  };
  for (int i = 0; i < n; ++i) {
    double ax, ay, bx, by, dax, day, dbx, dby;
    point(t, &ax, &ay);
    point(t + step, &bx, &by);
    deriv(t, &dax, &day);
    deriv(t + step, &dbx, &dby);
    if (i == n - 1) {
      // The last piece ends on the given point itself, so rounding in the angles leaves no gap
      // before the next segment.
      bx = x;
      by = y;
    }
    cubic_to(float(ax + k * dax), float(ay + k * day), float(bx - k * dbx), float(by - k * dby),
             float(bx), float(by));
    t += step;
  }
}

PathData PathBuilder::finish() {
  if (last_move_) {
    data_.verbs.pop_back();
    data_.points.pop_back();
  }
  PathData out = std::move(data_);
  *this = PathBuilder();
  return out;
}

}  // namespace pelm::svg::internal
