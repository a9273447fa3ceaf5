/*
 * Turns a freehand stroke into an editable path of cubics. Pencil collects samples, thinning them
 * by distance and marking a corner where the pointer rests, and finish passes both to fit_stroke.
 * That cleans the samples, cuts a resting tail, decides whether the stroke closes, splits it at
 * corners, fits each run and turns the cubics into nodes. Corners are indices into the point list,
 * so a step that drops points must remap or bound them. Tolerance and close distance are divided
 * by the zoom before use.
 */
#include "geom/pencil/pencil.h"

#include <algorithm>
#include <cmath>

#include "geom/fit/fit.h"
#include "geom/internal/curve.h"
#include "geom/internal/vec.h"

namespace pelm::geom {

namespace {

using internal::cross;
using internal::unit_or_zero;

// NaN fails the comparison and infinity the finite test, so both give 1, as do zero and negative
// zooms. Callers can then divide by the result.
double usable_zoom(double zoom) {
  return zoom > 0 && std::isfinite(zoom) ? zoom : 1.0;
}

double length(std::span<const Pt> pts) {
  double total = 0;
  for (size_t i = 1; i < pts.size(); ++i) total += internal::fast_len(pts[i] - pts[i - 1]);
  return total;
}

// The smallest recorded corner after which the stroke only jitters within tol of it. One pass
// from the end finds the tail that fits a 2·tol box (no corner before it can qualify); only the
// corners inside that tail are checked against the points after them.
std::optional<size_t> resting_tail(std::span<const Pt> pts, const std::vector<size_t>& corners,
                                   double tol) {
  size_t n = pts.size();
  if (n == 0) return std::nullopt;
  Box box{pts[n - 1].x, pts[n - 1].y, pts[n - 1].x, pts[n - 1].y};
  size_t tail = n - 1;
  while (tail > 0) {
    Pt p = pts[tail - 1];
    Box grown{std::fmin(box[0], p.x), std::fmin(box[1], p.y), std::fmax(box[2], p.x),
              std::fmax(box[3], p.y)};
    if (grown[2] - grown[0] > 2 * tol || grown[3] - grown[1] > 2 * tol) break;
    box = grown;
    --tail;
  }
  // Points after a qualifying corner c all lie within tol of it, so c >= tail - 1.
  for (size_t c : corners) {
    // Corner 0 is skipped because cutting there would leave a single point. A corner on the last
    // point has nothing after it and qualifies at once; the cut then only removes its mark.
    // Corners must ascend for the first match to be the smallest.
    if (c == 0 || c >= n || c + 1 < tail) continue;
    bool rests = true;
    for (size_t j = c + 1; j < n && rests; ++j) rests = (pts[j] - pts[c]).len() <= tol;
    if (rests) return c;
  }
  return std::nullopt;
}

// The unsigned angle between the two directions, against theta in radians. For (0, 0), (10, 0),
// (10, 10) the cross product is 100 and the dot product 0, so the turn is π/2. A repeated point
// gives atan2 of zeros, which is 0 and no turn.
bool turns(Pt a, Pt b, Pt c, double theta) {
  Pt s = b - a, w = c - b;
  return std::fabs(std::atan2(cross(s, w), dot(s, w))) > theta;
}

// `sharp` describes the node at the cubic's start, not its end.
struct Piece {
  Cubic c;
  bool sharp;
};

// Runs fitted with tangents from an arc-length walk; the first cubic of each run is sharp.
void fit_corner_run(std::span<const Pt> run, double tol, std::vector<Piece>& out) {
  size_t k = run.size();
  if (k < 2) return;
  // Capped at a third of the run, so the two end tangents of a short run do not draw on the same
  // stretch: with tol 2 and length 12, r is 4 rather than 6.
  double r = std::min(3 * tol, length(run) / 3);
  Pt t1 = reach(run, 0, k - 1, true, r) - run[0];
  // Falls back to the neighbouring point when the reached one coincides with the end; the negated
  // test also catches NaN. Both tangents point into the run, so t2 runs backwards.
  if (!(t1.len() > 1e-12)) t1 = run[1] - run[0];
  Pt t2 = reach(run, k - 1, 0, false, r) - run[k - 1];
  if (!(t2.len() > 1e-12)) t2 = run[k - 2] - run[k - 1];
  std::vector<Cubic> cs = fit_run(run, true, unit_or_zero(t1), unit_or_zero(t2), tol, r);
  for (size_t i = 0; i < cs.size(); ++i) out.push_back({cs[i], i == 0});
}

NodeType node_type(Pt in, Pt out, bool sharp) {
  bool zin = in.x == 0 && in.y == 0, zout = out.x == 0 && out.y == 0;
  if (zin && zout) return NodeType::Straight;
  // Comes before the alignment tests so that a corner whose handles happen to line up stays
  // Disconnected.
  if (sharp) return NodeType::Disconnected;
  if (mirrored(in, out)) return NodeType::Mirrored;
  if (collinear_opposite(in, out)) return NodeType::Asymmetric;
  return NodeType::Disconnected;
}

std::optional<EditSubpath> to_subpath(std::vector<Piece> pieces, bool closed) {
  if (pieces.empty()) return std::nullopt;
  // A loop of one cubic would have a single node and be rejected below, so it is halved at its
  // middle by repeated midpoints. The first half keeps the sharp flag, and the new node at s is
  // smooth.
  if (closed && pieces.size() == 1) {
    const Cubic& c = pieces[0].c;
    Pt q0 = (c.p0 + c.p1) * 0.5, q1 = (c.p1 + c.p2) * 0.5, q2 = (c.p2 + c.p3) * 0.5;
    Pt r0 = (q0 + q1) * 0.5, r1 = (q1 + q2) * 0.5, s = (r0 + r1) * 0.5;
    bool sharp = pieces[0].sharp;
    pieces = {{{c.p0, q0, r0, s}, sharp}, {{s, r1, q2, c.p3}, false}};
  }
  size_t count = pieces.size();
  EditSubpath sp;
  sp.closed = closed;
  for (size_t i = 0; i < count; ++i) {
    const Cubic& q = pieces[i].c;
    // Each node takes its outgoing handle from the cubic starting there and its incoming one from
    // the cubic before, which for the first node of a closed chain is the last cubic. An open
    // chain needs one node more than it has cubics, added after the loop.
    Pt in;
    if (i > 0) {
      in = pieces[i - 1].c.p2 - pieces[i - 1].c.p3;
    } else if (closed) {
      in = pieces[count - 1].c.p2 - pieces[count - 1].c.p3;
    }
    Pt out = q.p1 - q.p0;
    bool sharp = pieces[i].sharp || (!closed && i == 0);
    sp.nodes.push_back(PathNode{{}, q.p0, in, out, node_type(in, out, sharp)});
  }
  if (!closed) {
    const Cubic& last = pieces.back().c;
    Pt in = last.p2 - last.p3;
    sp.nodes.push_back(PathNode{{}, last.p3, in, {}, node_type(in, {}, true)});
  }
  sp.normalize();
  if (sp.nodes.size() < 2) return std::nullopt;
  return sp;
}

// Cleans the samples: non-finite points dropped, points closer than 0.2·tol merged, corners
// moved onto the points kept.
void clean(std::span<const Pt> points, std::span<const size_t> corners, double tol,
           std::vector<Pt>& pts, std::vector<size_t>& marks) {
  std::vector<size_t> sorted(corners.begin(), corners.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < points.size(); ++i) {
    Pt p = points[i];
    if (p.is_finite() && (pts.empty() || internal::fast_len(p - pts.back()) >= 0.2 * tol))
      pts.push_back(p);
    // A corner whose sample was dropped moves to the last point kept: with tol 1 and x of 0, 0.1
    // and 0.5, a corner on 0.1 lands on index 0. Kept indices do not decrease, so comparing with
    // the last mark is enough to avoid duplicates.
    if (!pts.empty() && std::binary_search(sorted.begin(), sorted.end(), i) &&
        (marks.empty() || marks.back() != pts.size() - 1)) {
      marks.push_back(pts.size() - 1);
    }
  }
}

}  // namespace

std::vector<Cubic> fit_run(std::span<const Pt> run, bool straight_check, Pt t_start, Pt t_end,
                           double tolerance, double reach_dist) {
  if (run.size() < 2) return {};
  double e = 0.7 * tolerance;
  Pt a = run.front(), b = run.back();
  // Equal ends would make len2 zero and the division below meaningless.
  if (straight_check && !(a == b)) {
    Pt ab = b - a;
    double len2 = dot(ab, ab);
    // Clamping measures a point beyond either end to that end, so a run that overshoots and comes
    // back is not taken as straight.
    bool near = std::all_of(run.begin(), run.end(), [&](Pt p) {
      double t = std::clamp(dot(p - a, ab) / len2, 0.0, 1.0);
      return internal::fast_len(p - (a + ab * t)) <= e;
    });
    if (near) return {Cubic{a, a, b, b}};
  }
  return fit_cubics(run, t_start, t_end, e, reach_dist);
}

Pt cyclic_tangent(std::span<const Pt> ring, size_t k, double reach_dist) {
  size_t m = ring.size();
  if (m == 0) return {};
  size_t h = m / 2;
  std::vector<Pt> window;
  window.reserve(2 * h + 1);
  // Unrolls the ring with k in the middle, so both walks from it avoid the seam: for m = 5 and k =
  // 0 the order is 3, 4, 0, 1, 2. Adding 2m keeps the unsigned sum from wrapping below zero.
  for (size_t j = 0; j <= 2 * h; ++j) window.push_back(ring[(k % m + m * 2 - h + j) % m]);
  Pt t = reach(window, h, 2 * h, true, reach_dist) - reach(window, h, 0, false, reach_dist);
  if (!(t.len() > 1e-12)) t = ring[(k + 1) % m] - ring[(k % m + m - 1) % m];
  return unit_or_zero(t);
}

std::optional<EditSubpath> fit_stroke(std::span<const Pt> points, std::span<const size_t> corners,
                                      const PencilParams& params, double zoom) {
  zoom = usable_zoom(zoom);
  double tol = std::fmax(params.tolerance / zoom, 1e-9);
  std::vector<Pt> pts;
  std::vector<size_t> marks;
  clean(points, corners, tol, pts, marks);
  // The corner itself stays as the last point, and its mark goes because the stroke now ends
  // there.
  if (std::optional<size_t> c = resting_tail(pts, marks, tol)) {
    pts.resize(*c + 1);
    std::erase_if(marks, [&](size_t m) { return m >= *c; });
  }
  double total = length(pts);
  if (pts.size() < 2 || !(total >= tol)) return std::nullopt;
  double close = params.close_distance / zoom;
  // The length condition keeps a short stroke open although its ends are near: with a close
  // distance of 10 it must be at least 40 long.
  bool closed = pts.size() >= 4 && (pts.front() - pts.back()).len() <= close && total >= 4 * close;
  if (closed) {
    // Trailing points almost on the start are dropped before an exact copy of it is appended, so
    // the closing point equals the first and no tiny segment precedes it.
    double gap = std::fmax(0.2 * tol, 1e-12);
    while (pts.size() > 3 && (pts.back() - pts.front()).len() < gap) pts.pop_back();
    pts.push_back(pts.front());
  }
  size_t n = pts.size();
  std::vector<size_t> kept = rdp(pts, tol);
  double theta = params.corner_angle * 0.017453292519943295;
  std::vector<bool> corner(n, false);
  // Turns are measured on the thinned polyline, so that jitter between neighbouring samples does
  // not read as a corner.
  for (size_t i = 0; i + 2 < kept.size(); ++i) {
    if (turns(pts[kept[i]], pts[kept[i + 1]], pts[kept[i + 2]], theta)) corner[kept[i + 1]] = true;
  }
  // Closing may have popped points, so a mark can lie past the end. One on the closing copy at n -
  // 1 is moved to index 0 further down.
  for (size_t m : marks) {
    if (m < n) corner[m] = true;
  }
  std::vector<Piece> pieces;
  if (!closed) {
    std::vector<size_t> at{0};
    for (size_t i = 1; i + 1 < n; ++i) {
      if (corner[i]) at.push_back(i);
    }
    at.push_back(n - 1);
    // Neighbouring runs share their corner point, hence the + 1: boundaries 0, 4, 9 give runs 0 to
    // 4 and 4 to 9.
    for (size_t i = 0; i + 1 < at.size(); ++i) {
      fit_corner_run(std::span(pts).subspan(at[i], at[i + 1] - at[i] + 1), tol, pieces);
    }
    return to_subpath(std::move(pieces), false);
  }
  size_t m = n - 1;
  std::span<const Pt> ring = std::span(pts).first(m);
  // The loop over the kept points does not wrap, so the turn at the seam is tested here, skipping
  // the closing copy.
  if (kept.size() >= 3 && turns(pts[kept[kept.size() - 2]], pts[0], pts[kept[1]], theta))
    corner[0] = true;
  if (corner[n - 1]) corner[0] = true;
  std::vector<size_t> at;
  for (size_t i = 0; i < m; ++i) {
    if (corner[i]) at.push_back(i);
  }
  if (!at.empty()) {
    // Starting the ring at its first corner keeps runs from crossing the seam. With m = 10,
    // corners 3 and 7 become 0 and 4, and the added 10 ends the last run back at the first corner.
    size_t first = at[0];
    std::vector<Pt> rot;
    for (size_t i = 0; i <= m; ++i) rot.push_back(ring[(first + i) % m]);
    for (size_t& c : at) c -= first;
    at.push_back(m);
    for (size_t i = 0; i + 1 < at.size(); ++i) {
      fit_corner_run(std::span(rot).subspan(at[i], at[i + 1] - at[i] + 1), tol, pieces);
    }
    return to_subpath(std::move(pieces), true);
  }
  // With no corner the ring is split at the point farthest from its start, which gives two runs
  // with distinct ends.
  size_t far = 1;
  double best = -1;
  for (size_t i = 1; i < m; ++i) {
    double d = (ring[i] - ring[0]).len();
    if (d >= best) {
      best = d;
      far = i;
    }
  }
  for (auto [a, b] : {std::pair{size_t{0}, far}, std::pair{far, m}}) {
    std::vector<Pt> run;
    for (size_t i = a; i <= b; ++i) run.push_back(ring[i % m]);
    double r = std::min(3 * tol, length(run) / 3);
    Pt t1 = cyclic_tangent(ring, a, r), t2 = cyclic_tangent(ring, b % m, r) * -1;
    // The straight-line shortcut is off because it ignores the tangents, which carry the smooth
    // join across both split points.
    for (const Cubic& c : fit_run(run, false, t1, t2, tol, r)) pieces.push_back({c, false});
  }
  return to_subpath(std::move(pieces), true);
}

Pencil::Pencil(Pt first, std::optional<double> time, PencilParams p, double z)
    : params(p), zoom(usable_zoom(z)) {
  push(first, time);
}

// Returns whether the point was stored. A sample too close to be stored still reaches the timing
// below, which is how a resting pointer is noticed.
bool Pencil::push(Pt p, std::optional<double> time) {
  if (!p.is_finite()) return false;
  double tol = params.tolerance / zoom;
  bool kept = points.empty() || !((p - points.back()).len() < 0.2 * tol);
  if (kept) points.push_back(p);
  if (!time || !std::isfinite(*time)) return kept;
  // The anchor pairs a stored point with the time the pointer came to it. While samples stay
  // within tol it holds, and once `dwell` has passed its point is marked, once only; moving
  // farther sets a new anchor. With dwell 5 and an anchor at time 10, a sample at 15 marks it.
  if (anchor && (points[anchor->first] - p).len() <= tol) {
    size_t i = anchor->first;
    if (params.dwell > 0 && *time - anchor->second >= params.dwell &&
        (corners.empty() || corners.back() != i)) {
      corners.push_back(i);
    }
  } else {
    anchor = std::pair{points.size() - 1, *time};
  }
  return kept;
}

Path Pencil::preview() const {
  Path out;
  if (points.empty()) return out;
  out.move_to(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) out.line_to(points[i].x, points[i].y);
  return out;
}

// Fits the raw samples anew on each call and leaves them unchanged; a stroke too short to fit
// gives no path.
std::optional<EditPath> Pencil::finish() const {
  std::optional<EditSubpath> sp = fit_stroke(points, corners, params, zoom);
  if (!sp) return std::nullopt;
  EditPath out;
  out.subpaths.push_back(std::move(*sp));
  return out;
}

}  // namespace pelm::geom
