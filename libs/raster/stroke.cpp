#include "raster/stroke.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "raster/flatten.h"
#include "raster/internal/polyline.h"

namespace pelm::raster {

namespace {

using internal::Contour;
using internal::Vec2;

Vec2 perp(Vec2 u) {
  return {-u.y, u.x};
}
Vec2 rotate(Vec2 a, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {a.x * c - a.y * s, a.x * s + a.y * c};
}

// Builds the outline contour by contour. Every piece (the band of each segment, each join
// wedge, each cap) is traced with the same orientation, so the non-zero fill of the whole is
// their union, however they overlap.
class Outliner {
 public:
  Outliner(const Stroke& style, double tol)
      : hw_(double{style.width} / 2),
        tol_(tol),
        // Past 1e5 widths a miter only risks leaving the float range.
        miter_limit_(style.miter_limit >= 1.0f ? std::min(double{style.miter_limit}, 1e5) : 1.0),
        cap_(style.line_cap),
        join_(style.line_join) {
    // The angle an arc step may span, and the largest turn inside a curve that a plain miter
    // point can take, both within the tolerance.
    const double r = tol_ / hw_;
    arc_step_ = r >= 1.0 ? std::numbers::pi : 2.0 * std::acos(1.0 - r);
    smooth_turn_ = std::min(arc_step_, std::numbers::pi / 2);
  }

  void contour(const Contour& c) {
    if (c.points.size() == 1) {
      draw_dot(c.points[0]);
    } else if (c.closed) {
      closed(c);
    } else {
      open(c);
    }
  }

  std::optional<Path> finish() { return out_.finish(); }

 private:
  void draw_dot(Vec2 p) {
    if (cap_ == LineCap::Butt) return;
    // A segment of zero length along +x: two caps make the circle or the square.
    const Vec2 u{1, 0};
    const Vec2 n = perp(u) * hw_;
    move(p + n);
    cap(p, u, n);
    line(p - n);
    cap(p, u * -1.0, n * -1.0);
    out_.close();
  }

  void open(const Contour& c) {
    const size_t m = c.points.size();
    left_.clear();
    right_.clear();
    const Vec2 u0 = unit(c.points[1] - c.points[0]);
    const Vec2 t0 = tangent_or(c.tan_out[0], u0);
    side_start(left_, c.points[0], u0, t0, 1.0);
    side_start(right_, c.points[0], u0, t0, -1.0);
    Vec2 u_prev = u0;
    double len_prev = length(c.points[1] - c.points[0]);
    for (size_t j = 1; j + 1 < m; ++j) {
      const Vec2 d = c.points[j + 1] - c.points[j];
      const Vec2 u = unit(d);
      const double len = length(d);
      vertex(c, j, u_prev, u, len_prev, len);
      u_prev = u;
      len_prev = len;
    }
    const Vec2 end = c.points[m - 1];
    const Vec2 t1 = tangent_or(c.tan_in[m - 1], u_prev);
    side_end(left_, end, u_prev, t1, 1.0);
    side_end(right_, end, u_prev, t1, -1.0);

    move(left_[0]);
    for (size_t i = 1; i < left_.size(); ++i) line(left_[i]);
    cap(end, t1, perp(t1) * hw_);
    for (size_t i = right_.size(); i-- > 0;) line(right_[i]);
    cap(c.points[0], t0 * -1.0, perp(t0) * -hw_);
    out_.close();
  }

  void closed(const Contour& c) {
    const size_t m = c.points.size();
    left_.clear();
    right_.clear();
    const Vec2 d_last = c.points[0] - c.points[m - 1];
    Vec2 u_prev = unit(d_last);
    double len_prev = length(d_last);
    for (size_t j = 0; j < m; ++j) {
      const Vec2 d = c.points[(j + 1) % m] - c.points[j];
      const Vec2 u = unit(d);
      const double len = length(d);
      vertex(c, j, u_prev, u, len_prev, len);
      u_prev = u;
      len_prev = len;
    }
    move(left_[0]);
    for (size_t i = 1; i < left_.size(); ++i) line(left_[i]);
    out_.close();
    move(right_.back());
    for (size_t i = right_.size() - 1; i-- > 0;) line(right_[i]);
    out_.close();
  }

  // The unit tangent `t`, or the chord direction `u` when there is none or it strays from the
  // chord (a curve that starts backwards); chords of a flattened curve stay close to it.
  static Vec2 tangent_or(Vec2 t, Vec2 u) {
    if (t.x == 0 && t.y == 0) return u;
    const Vec2 tu = unit(t);
    return dot(tu, u) >= 0.5 ? tu : u;
  }

  // Where the side line (offset by s·half width from the chord through p along u) meets the
  // line through p square to the tangent t.
  Vec2 side_meets(Vec2 p, Vec2 u, Vec2 t, double s) const {
    const Vec2 q = p + perp(u) * (s * hw_);
    return q - u * (dot(q - p, t) / dot(u, t));
  }

  // A side that begins at p: on the end line square to the tangent, then along the chord.
  void side_start(std::vector<Vec2>& side, Vec2 p, Vec2 u, Vec2 t, double s) const {
    side.push_back(p + perp(t) * (s * hw_));
    side.push_back(side_meets(p, u, t, s));
  }
  void side_end(std::vector<Vec2>& side, Vec2 p, Vec2 u, Vec2 t, double s) const {
    side.push_back(side_meets(p, u, t, s));
    side.push_back(p + perp(t) * (s * hw_));
  }

  // The points of both sides at vertex j, between chords u1 and u2, in forward order.
  void vertex(const Contour& c, size_t j, Vec2 u1, Vec2 u2, double len1, double len2) {
    const Vec2 p = c.points[j];
    const double cc = cross(u1, u2), d = dot(u1, u2);
    const double turn = std::atan2(std::fabs(cc), d);  // 0 .. pi
    const bool outer_left = cc <= 0;
    const double s = outer_left ? 1.0 : -1.0;
    std::vector<Vec2>& outer = outer_left ? left_ : right_;
    std::vector<Vec2>& inner = outer_left ? right_ : left_;
    const Vec2 n1 = perp(u1) * hw_, n2 = perp(u2) * hw_;

    // Inner side: where both offset lines reach it (each chord may give up at most half its
    // length to a join at either end), the point where they cross, which is exactly the corner
    // of the union and leaves no overlap at the edge; otherwise a detour through the vertex,
    // which keeps the union intact however short the chords are.
    if (1.0 + d > 1e-9 && hw_ * std::fabs(cc) / (1.0 + d) <= 0.5 * std::min(len1, len2)) {
      inner.push_back(p - bisector(n1, n2) * (s * hw_ / std::sqrt((1.0 + d) / 2.0)));
    } else {
      inner.push_back(p - n1 * s);
      inner.push_back(p);
      inner.push_back(p - n2 * s);
    }

    if (!c.corner[j]) {
      // Inside a flattened curve: a small turn takes a miter point (within the tolerance of the
      // true offset); a cusp takes a round join.
      if (turn == 0.0) {
        outer.push_back(p + n1 * s);
      } else if (turn <= smooth_turn_) {
        outer.push_back(p + bisector(n1, n2) * (s * hw_ / std::cos(turn / 2)));
      } else {
        outer.push_back(p + n1 * s);
        arc(outer, p, n1 * s, outer_left ? -turn : turn);
        outer.push_back(p + n2 * s);
      }
      return;
    }

    // A corner: the join belongs square to the true tangents of the segments meeting here.
    const Vec2 t1 = tangent_or(c.tan_in[j], u1), t2 = tangent_or(c.tan_out[j], u2);
    const double tc = cross(t1, t2), td = dot(t1, t2);
    const double tturn = std::atan2(std::fabs(tc), td);
    const Vec2 m1 = perp(t1) * hw_, m2 = perp(t2) * hw_;
    outer.push_back(side_meets(p, u1, t1, s));
    // The join proper lies on the side the tangents turn away from; when the tangents turn the
    // other way (only by a hair, as the chords disagree) the two edge points simply meet.
    const bool join_here = tturn > 0.0 && (tc <= 0) == outer_left;
    if (join_here) {
      switch (join_) {
        case LineJoin::Miter: {
          const double cos_half = std::cos(tturn / 2);
          if (cos_half > 0 && 1.0 / cos_half <= miter_limit_) {
            outer.push_back(p + bisector(m1, m2) * (s * hw_ / cos_half));
            outer.push_back(side_meets(p, u2, t2, s));
            return;
          }
          break;
        }
        case LineJoin::Round:
          outer.push_back(p + m1 * s);
          arc(outer, p, m1 * s, outer_left ? -tturn : tturn);
          outer.push_back(p + m2 * s);
          outer.push_back(side_meets(p, u2, t2, s));
          return;
        case LineJoin::Bevel:
          break;
      }
    }
    outer.push_back(p + m1 * s);
    outer.push_back(p + m2 * s);
    outer.push_back(side_meets(p, u2, t2, s));
  }

  // Cap at p, leaving from p + n and arriving at p - n, bulging along u.
  void cap(Vec2 p, Vec2 u, Vec2 n) {
    switch (cap_) {
      case LineCap::Butt:
        break;
      case LineCap::Square:
        line(p + n + u * hw_);
        line(p - n + u * hw_);
        break;
      case LineCap::Round: {
        std::vector<Vec2> pts;
        arc(pts, p, n, -std::numbers::pi);
        for (const Vec2& q : pts) line(q);
        break;
      }
    }
    line(p - n);
  }

  // The points strictly inside the arc around `center` from center + from, turning by `sweep`.
  // The inner points sit on a radius a little beyond the arc's, chosen so that the polygon
  // through them and the arc's exact ends has the sector's area: round caps, joins and dots
  // cover what they should, not less, and stay within the tolerance.
  void arc(std::vector<Vec2>& pts, Vec2 center, Vec2 from, double sweep) const {
    const double steps = std::ceil(std::fabs(sweep) / arc_step_);
    const int n = static_cast<int>(std::clamp(steps, 1.0, 1024.0));
    if (n < 2) return;
    const double r = hw_, step = std::fabs(sweep) / n,
                 target = r * r * std::fabs(sweep) / std::sin(step);
    // Fan area · 2 / sin(step) = 2·r·R + (n - 2)·R² must equal r²·|sweep| / sin(step).
    const double scale =
        n == 2 ? target / (2 * r * r)
               : (-2 * r + std::sqrt(4 * r * r + 4.0 * (n - 2) * target)) / (2.0 * (n - 2) * r);
    for (int k = 1; k < n; ++k) pts.push_back(center + rotate(from, sweep * k / n) * scale);
  }

  static Vec2 unit(Vec2 d) {
    const double l = length(d);
    return {d.x / l, d.y / l};
  }
  static Vec2 bisector(Vec2 n1, Vec2 n2) { return unit(n1 + n2); }

  void move(Vec2 p) {
    out_.move_to(static_cast<float>(p.x), static_cast<float>(p.y));
    last_ = p;
  }
  void line(Vec2 p) {
    if (p == last_) return;
    out_.line_to(static_cast<float>(p.x), static_cast<float>(p.y));
    last_ = p;
  }

  double hw_;
  double tol_;
  double miter_limit_;
  LineCap cap_;
  LineJoin join_;
  double arc_step_ = 0;
  double smooth_turn_ = 0;
  std::vector<Vec2> left_;
  std::vector<Vec2> right_;
  Vec2 last_{};
  PathBuilder out_;
};

}  // namespace

std::optional<Path> stroke(const Path& path, const Stroke& style, float res_scale) {
  if (!(style.width > 0.0f) || !std::isfinite(style.width)) return std::nullopt;
  const double tol = double{STROKE_TOLERANCE} / clamp_res_scale(res_scale);
  Outliner outliner(style, tol);
  for (const Contour& c : internal::contours_of(path, tol, double{style.width} / 2)) {
    outliner.contour(c);
  }
  return outliner.finish();
}

}  // namespace pelm::raster
