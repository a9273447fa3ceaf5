#include "geom/fit/fit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "geom/internal/curve.h"
#include "geom/internal/vec.h"

namespace pelm::geom {

namespace {

using internal::unit_or_zero;

// The offset from the nearest point of the segment a–b to p (from a when a = b).
Pt seg_offset(Pt p, Pt a, Pt b) {
  Pt ab = b - a;
  double len2 = dot(ab, ab);
  if (len2 == 0) return p - a;
  double t = std::clamp(dot(p - a, ab) / len2, 0.0, 1.0);
  return p - (a + ab * t);
}

// The largest distance of the interior points and where it occurs (the lowest index on ties).
struct Err {
  double e = 0;
  size_t worst = 0;
  double skip2 = 0;  // squared offsets below this are surely shorter than e

  // Takes the offset of point i when its length beats the largest so far. The length (a square
  // root) is only taken when the squared length could beat it.
  void offer(Pt diff, size_t i) {
    double s = diff.x * diff.x + diff.y * diff.y;
    if (s < skip2) return;
    double d = internal::fast_len(diff);
    if (d > e) {
      e = d;
      worst = i;
      skip2 = d * d * (1 - 1e-12);
    }
  }
};

Err fit_error(std::span<const Pt> pts, std::span<const double> u, const Cubic& c) {
  Err out{0, pts.size() / 2};
  size_t n = std::min(pts.size(), u.size());
  const internal::PowerCubic pc(c.p0, c.p1, c.p2, c.p3);
  for (size_t i = 1; i + 1 < n; ++i) {
    out.offer(pc.at(u[i]) - pts[i], i);
  }
  return out;
}

Cubic two_point(Pt p, Pt q, Pt t1, Pt t2) {
  double d = (q - p).len() / 3;
  return {p, p + t1 * d, q + t2 * d, q};
}

// The Newton update of the parameter u of a point, given diff = B(u) − point; the curve in
// power form gives B' and B'' in a few multiplications.
inline double newton_step(const internal::PowerCubic& pc, double u, Pt diff) {
  Pt d1 = pc.d1(u), d2 = pc.d2(u);
  double num = dot(diff, d1);
  double den = dot(d1, d1) + dot(diff, d2);
  double out = std::fabs(den) < 1e-18 ? u : std::clamp(u - num / den, 0.0, 1.0);
  return std::isnan(out) ? u : out;
}

// Two doubles in one register. The interior points are measured and stepped two at a time with
// the operations of `PowerCubic::at`, `d1`, `d2` and `newton_step` in the same order, so each
// lane gives exactly the bits the one-point code gives.
typedef double Lanes __attribute__((vector_size(16)));

// The least-squares system of the two handle lengths, fed one point and parameter at a time.
struct HandleSystem {
  Pt p0, p3, t1, t2;
  double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;

  inline void add(Pt p, double u) {
    double v = 1 - u;
    double b0 = v * v * v, b1 = 3 * u * v * v, b2 = 3 * u * u * v, b3 = u * u * u;
    Pt a1 = t1 * b1, a2 = t2 * b2;
    c11 += dot(a1, a1);
    c12 += dot(a1, a2);
    c22 += dot(a2, a2);
    Pt r = p - (p0 * (b0 + b1) + p3 * (b2 + b3));
    x1 += dot(a1, r);
    x2 += dot(a2, r);
  }

  // Two points at once: the terms of both are formed in one register each, then added in
  // point order, so the sums carry exactly the bits of two single adds.
  inline void add_pair(Pt p, Pt q, double u0, double u1) {
    const Lanes uu{u0, u1}, vv = 1 - uu;
    const Lanes b0 = vv * vv * vv, b1 = 3 * uu * vv * vv, b2 = 3 * uu * uu * vv, b3 = uu * uu * uu;
    const Lanes a1x = t1.x * b1, a1y = t1.y * b1, a2x = t2.x * b2, a2y = t2.y * b2;
    const Lanes s11 = a1x * a1x + a1y * a1y, s12 = a1x * a2x + a1y * a2y,
                s22 = a2x * a2x + a2y * a2y;
    const Lanes rx = Lanes{p.x, q.x} - (p0.x * (b0 + b1) + p3.x * (b2 + b3));
    const Lanes ry = Lanes{p.y, q.y} - (p0.y * (b0 + b1) + p3.y * (b2 + b3));
    const Lanes s1 = a1x * rx + a1y * ry, s2 = a2x * rx + a2y * ry;
    for (int k = 0; k < 2; ++k) {
      c11 += s11[k];
      c12 += s12[k];
      c22 += s22[k];
      x1 += s1[k];
      x2 += s2[k];
    }
  }

  Cubic solve() const {
    double det = c11 * c22 - c12 * c12;
    double al1 = 0, al2 = 0;
    if (std::fabs(det) > std::max(std::fabs(c11 * c22), 1e-300) * 1e-12) {
      al1 = (x1 * c22 - x2 * c12) / det;
      al2 = (x2 * c11 - x1 * c12) / det;
    }
    double len = (p3 - p0).len();
    if (!std::isfinite(al1) || !std::isfinite(al2) || al1 < 1e-6 * len || al2 < 1e-6 * len ||
        al1 > 3 * len || al2 > 3 * len) {
      al1 = al2 = len / 3;
    }
    return {p0, p0 + t1 * al1, p3 + t2 * al2, p3};
  }
};

Lanes splat(double v) {
  return Lanes{v, v};
}

// The error of the interior points 1 … n − 2 (offered in index order) and their raw Newton
// updates, written to next[i].
void measure_and_step(std::span<const Pt> pts, std::span<const double> u,
                      const internal::PowerCubic& pc, size_t n, Err& err,
                      std::vector<double>& next) {
  const Lanes ax = splat(pc.a.x), bx = splat(pc.b.x), cx = splat(pc.c.x), dx = splat(pc.d.x);
  const Lanes ay = splat(pc.a.y), by = splat(pc.b.y), cy = splat(pc.c.y), dy = splat(pc.d.y);
  const Lanes a3x = splat(3 * pc.a.x), a3y = splat(3 * pc.a.y), b2x = splat(2 * pc.b.x),
              b2y = splat(2 * pc.b.y), a6x = splat(6 * pc.a.x), a6y = splat(6 * pc.a.y);
  size_t i = 1;
  for (; i + 2 < n; i += 2) {
    const Lanes t{u[i], u[i + 1]};
    const Lanes x = ((ax * t + bx) * t + cx) * t + dx - Lanes{pts[i].x, pts[i + 1].x};
    const Lanes y = ((ay * t + by) * t + cy) * t + dy - Lanes{pts[i].y, pts[i + 1].y};
    const Lanes d1x = (a3x * t + b2x) * t + cx, d1y = (a3y * t + b2y) * t + cy;
    const Lanes d2x = a6x * t + b2x, d2y = a6y * t + b2y;
    const Lanes num = x * d1x + y * d1y;
    const Lanes den = (d1x * d1x + d1y * d1y) + (x * d2x + y * d2y);
    const Lanes raw = t - num / den;
    for (int k = 0; k < 2; ++k) {
      err.offer(Pt{x[k], y[k]}, i + k);
      double out = std::fabs(den[k]) < 1e-18 ? t[k] : std::clamp(raw[k], 0.0, 1.0);
      next[i + k] = std::isnan(out) ? t[k] : out;
    }
  }
  for (; i + 1 < n; ++i) {
    Pt diff = pc.at(u[i]) - pts[i];
    err.offer(diff, i);
    next[i] = newton_step(pc, u[i], diff);
  }
}

// One fitting round in a single pass over the points: the error of `c` at the parameters `u`
// (as `fit_error` measures it), the re-parameterised and tidied parameters written to `next`,
// and the cubic `generate` gives for them.
struct Round {
  Err err;
  bool converged = true;  // no parameter moved by more than 1e-12
  Cubic next;             // built only when the error lies strictly inside the open band
};

// The errors for which a round goes on to build the next cubic: above `lo` and below `hi`.
struct Band {
  double lo;
  double hi;
};
Round fit_round(std::span<const Pt> pts, std::span<const double> u, const Cubic& c, Pt t1, Pt t2,
                std::vector<double>& next, std::optional<Band> band = std::nullopt) {
  size_t n = std::min(pts.size(), u.size());
  next.resize(n);
  // Running values live in locals, which writes through `next` cannot alias.
  Err err{0, pts.size() / 2};
  bool converged = true;
  HandleSystem sys{pts.front(), pts.back(), t1, t2};
  const internal::PowerCubic pc(c.p0, c.p1, c.p2, c.p3);
  // Two passes, each with few enough running values to stay in registers: first the error and
  // the raw Newton updates of the interior points, then the tidied parameters (first 0, last 1,
  // never decreasing) and the least-squares sums.
  measure_and_step(pts, u, pc, n, err, next);
  // A caller that accepts or splits on this error needs nothing more.
  if (band && !(err.e > band->lo && err.e < band->hi)) return Round{err, converged, c};
  double prev = 0;
  auto take = [&](size_t i, double v) {
    converged = converged && std::fabs(v - u[i]) <= 1e-12;
    next[i] = v;
    sys.add(pts[i], v);
    prev = v;
  };
  take(0, n == 1 ? 1.0 : 0.0);
  size_t i = 1;
  for (; i + 2 < n; i += 2) {
    double v0 = std::max(next[i], prev), v1 = std::max(next[i + 1], v0);
    converged = converged && std::fabs(v0 - u[i]) <= 1e-12 && std::fabs(v1 - u[i + 1]) <= 1e-12;
    next[i] = v0;
    next[i + 1] = v1;
    sys.add_pair(pts[i], pts[i + 1], v0, v1);
    prev = v1;
  }
  for (; i + 1 < n; ++i) take(i, std::max(next[i], prev));
  if (n >= 2) take(n - 1, std::max(1.0, prev));
  return Round{err, converged, sys.solve()};
}

struct Task {
  Pt t_start;
  size_t first;
  size_t last;
  Pt t_end;
};

}  // namespace

std::vector<size_t> rdp(std::span<const Pt> points, double tolerance) {
  size_t n = points.size();
  std::vector<size_t> out;
  if (n <= 2) {
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    auto [l, r] = stack.back();
    stack.pop_back();
    if (r <= l + 1) continue;
    double best = -1;
    double skip2 = 0;  // squared offsets below this are surely shorter than best
    size_t m = l + 1;
    for (size_t i = l + 1; i < r; ++i) {
      Pt v = seg_offset(points[i], points[l], points[r]);
      if (v.x * v.x + v.y * v.y < skip2) continue;
      double d = internal::fast_len(v);
      if (d > best) {
        best = d;
        m = i;
        skip2 = d * d * (1 - 1e-12);
      }
    }
    if (best > tolerance) {
      keep[m] = true;
      stack.emplace_back(l, m);
      stack.emplace_back(m, r);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(i);
  }
  return out;
}

Pt reach(std::span<const Pt> points, size_t a, size_t b, bool forward, double d) {
  if (a == b || a >= points.size() || b >= points.size() || (forward ? b < a : b > a)) {
    return a < points.size() ? points[a] : Pt{};
  }
  double run = 0;
  size_t cur = a;
  bool first = true;
  while (true) {
    size_t next = forward ? cur + 1 : cur - 1;
    double seg = internal::fast_len(points[next] - points[cur]);
    double before = run;
    run += seg;
    if (run >= d || next == b) {
      if (first) return points[next];
      if (before < d && seg > 0 && d < run) {
        return points[cur] + (points[next] - points[cur]) * ((d - before) / seg);
      }
      return points[next];
    }
    first = false;
    cur = next;
  }
}

std::vector<double> chord_params(std::span<const Pt> points) {
  std::vector<double> u(points.size(), 0.0);
  for (size_t i = 1; i < points.size(); ++i)
    u[i] = u[i - 1] + internal::fast_len(points[i] - points[i - 1]);
  if (!u.empty() && u.back() > 0) {
    double total = u.back();
    for (double& v : u) v /= total;
  }
  return u;
}

Cubic generate(std::span<const Pt> points, std::span<const double> params, Pt t1, Pt t2) {
  HandleSystem sys{points.front(), points.back(), t1, t2};
  size_t n = std::min(points.size(), params.size());
  size_t i = 0;
  for (; i + 1 < n; i += 2) sys.add_pair(points[i], points[i + 1], params[i], params[i + 1]);
  if (i < n) sys.add(points[i], params[i]);
  return sys.solve();
}

std::vector<double> reparameterize(std::span<const Pt> points, std::span<const double> params,
                                   const Cubic& c) {
  const internal::PowerCubic pc(c.p0, c.p1, c.p2, c.p3);
  size_t n = std::min(points.size(), params.size());
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = newton_step(pc, params[i], pc.at(params[i]) - points[i]);
  return out;
}

std::vector<Cubic> fit_cubics(std::span<const Pt> points, Pt t_start, Pt t_end, double error,
                              double reach_dist) {
  std::vector<Cubic> out;
  if (points.size() < 2) return out;
  double tol = error > 0 && std::isfinite(error) ? error : 1.0;
  std::vector<Task> stack{{t_start, 0, points.size() - 1, t_end}};
  while (!stack.empty()) {
    Task task = stack.back();
    stack.pop_back();
    std::span<const Pt> pts = points.subspan(task.first, task.last - task.first + 1);
    if (pts.size() == 2) {
      out.push_back(two_point(pts[0], pts[1], task.t_start, task.t_end));
      continue;
    }
    std::vector<double> u = chord_params(pts);
    Cubic c = generate(pts, u, task.t_start, task.t_end);
    Err e = fit_error(pts, u, c);
    std::optional<size_t> split;
    if (e.e <= tol) {
      out.push_back(c);
      continue;
    }
    if (e.e > 25 * tol) {
      split = e.worst;
    } else {
      // Each round measures the newest cubic and prepares the next one in the same pass.
      bool accepted = false;
      std::vector<double> cand, scratch;
      Cubic cand_c = fit_round(pts, u, c, task.t_start, task.t_end, cand).next;
      for (int it = 0; it < 16 && !accepted && !split; ++it) {
        // After the last round the piece is split whatever the error, so nothing is built.
        Band band = it + 1 < 16 ? Band{tol, e.e} : Band{INFINITY, INFINITY};
        Round r = fit_round(pts, cand, cand_c, task.t_start, task.t_end, scratch, band);
        if (r.err.e <= tol) {
          out.push_back(cand_c);
          accepted = true;
        } else if (r.err.e >= e.e) {
          split = e.worst;
        } else {
          e = r.err;
          cand_c = r.next;
          std::swap(cand, scratch);
        }
      }
      if (accepted) continue;
      if (!split) split = e.worst;
    }
    size_t count = pts.size();
    size_t w = std::clamp<size_t>(std::max<size_t>(*split, 1), 1, count - 2);
    size_t s = task.first + w;
    Pt tan = reach(points, s, task.last, true, reach_dist) -
             reach(points, s, task.first, false, reach_dist);
    if (!(tan.len() > 1e-12)) tan = points[task.last] - points[task.first];
    tan = unit_or_zero(tan);
    stack.push_back({tan, s, task.last, task.t_end});
    stack.push_back({task.t_start, task.first, s, tan * -1});
  }
  return out;
}

std::optional<Cubic> fit_single(std::span<const Pt> points, Pt t_start, Pt t_end) {
  if (points.size() < 2) return std::nullopt;
  if (points.size() == 2) return two_point(points[0], points[1], t_start, t_end);
  std::vector<double> u = chord_params(points);
  Cubic c = generate(points, u, t_start, t_end);
  Cubic best = c;
  double best_e = 0;
  std::vector<double> next;
  // Round k measures cubic k and builds cubic k + 1, so the last cubic is measured after.
  for (int it = 0; it < 64; ++it) {
    Round r = fit_round(points, u, c, t_start, t_end, next);
    if (it == 0) {
      best_e = r.err.e;
    } else if (r.err.e < best_e) {
      best_e = r.err.e;
      best = c;
    }
    std::swap(u, next);
    c = r.next;
    if (r.converged) break;
  }
  if (fit_error(points, u, c).e < best_e) best = c;
  return best;
}

}  // namespace pelm::geom
