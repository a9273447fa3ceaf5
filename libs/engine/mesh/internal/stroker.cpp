#include "engine/mesh/internal/stroker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "engine/internal/narrow.h"

namespace pelm::engine::internal {
namespace {

struct V {
  double x = 0, y = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a) { return {-a.x, -a.y}; }
V operator*(V a, double s) { return {a.x * s, a.y * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double cross(V a, V b) { return a.x * b.y - a.y * b.x; }
V rotate(V a, double ang) {
  double c = std::cos(ang), s = std::sin(ang);
  return {a.x * c - a.y * s, a.x * s + a.y * c};
}

// Longest miter vector kept: past this a miter only risks leaving the float range.
constexpr double MAX_MITER = 1e5;

class Builder {
 public:
  Builder(const StrokeOpts& o, const std::function<bool()>& stop, uint32_t max, StrokeOut& out)
      : opts_(o), stop_(stop), max_(max), out_(out), hw_(o.width / 2) {}

  bool ok() const { return status_ == StrokeStatus::Done; }
  StrokeStatus status() const { return status_; }

  uint32_t vert(geom::TessPt p, V e, float side) {
    if (!ok()) return 0;
    if (++count_ % 256 == 0 && stop_ && stop_()) {
      status_ = StrokeStatus::Cancelled;
      return 0;
    }
    if (out_.verts.size() >= max_) {
      status_ = StrokeStatus::TooManyVertices;
      return 0;
    }
    out_.verts.push_back(MeshVert{{p.x, p.y}, {to_f32(e.x), to_f32(e.y)}, side, hw_});
    return uint32_t(out_.verts.size() - 1);
  }

  void tri(uint32_t a, uint32_t b, uint32_t c) {
    if (ok()) out_.idx.insert(out_.idx.end(), {a, b, c});
  }

  // Steps of an arc spanning `angle` that keep its chords within the tolerance.
  uint32_t arc_steps(double angle) const {
    double r = hw_;
    double step = opts_.tolerance >= r ? std::numbers::pi / 2
                                       : 2 * std::acos(1 - double(opts_.tolerance) / r);
    double n = std::ceil(angle / std::max(step, 1e-12));
    return uint32_t(std::clamp(n, 1.0, double(max_) + 1));
  }

  // Rim vertices from `from` (vertex `first`) turning by `angle` (signed) to vertex `last`,
  // fanned from `first`. `side_of` gives each rim vertex its side.
  template <class Side>
  void fan(geom::TessPt p, V from, double angle, uint32_t first, uint32_t last, Side side_of) {
    uint32_t n = arc_steps(std::fabs(angle));
    uint32_t prev = 0;
    for (uint32_t k = 1; k < n && ok(); ++k) {
      V e = rotate(from, angle * k / n);
      uint32_t r = vert(p, e, side_of(e));
      if (k > 1) tri(first, prev, r);
      prev = r;
    }
    if (n > 1) tri(first, prev, last);
  }

  const StrokeOpts& opts_;
  const std::function<bool()>& stop_;
  uint32_t max_;
  StrokeOut& out_;
  float hw_;
  uint32_t count_ = 0;
  StrokeStatus status_ = StrokeStatus::Done;
};

// One segment's band: its direction, normal and the four rail vertices.
struct Seg {
  V d, n;
  uint32_t l0, r0, l1, r1;  // left and right rail at its start and end
};

Seg band(Builder& b, geom::TessPt p, geom::TessPt q) {
  V d{double(q.x) - p.x, double(q.y) - p.y};
  double len = std::hypot(d.x, d.y);
  d = d * (1 / len);
  V n{-d.y, d.x};
  Seg s{d, n, b.vert(p, n, 1), b.vert(p, -n, -1), b.vert(q, n, 1), b.vert(q, -n, -1)};
  b.tri(s.l0, s.r0, s.l1);
  b.tri(s.r0, s.r1, s.l1);
  return s;
}

// The join at `p`; inside a flattened curve the stroke follows the curve's offset, joined
// round whatever the style (a small turn then costs no fan steps; a cusp draws round).
void join(Builder& b, geom::TessPt p, const Seg& s0, const Seg& s1, bool smooth) {
  double c = cross(s0.d, s1.d), d = dot(s0.d, s1.d);
  if (c == 0 && d > 0) return;
  const float side = c > 0 ? -1.0f : 1.0f;  // the outer side, away from the turn
  const uint32_t o0 = side < 0 ? s0.r1 : s0.l1, o1 = side < 0 ? s1.r0 : s1.l0;
  const V e0 = s0.n * side, e1 = s1.n * side;
  // The join's inner corner is the path point itself: the bands cover the inner side, and a
  // corner on the inner rail would reach past a short or bending piece beyond the join.
  const uint32_t pivot = b.vert(p, V{0, 0}, -side);
  b.tri(o0, o1, pivot);
  const double turn = std::atan2(std::fabs(c), d);
  const StrokeJoinKind kind = smooth ? StrokeJoinKind::Round : b.opts_.join;
  if (kind == StrokeJoinKind::Miter) {
    double cos_half = std::cos(turn / 2);
    V bis = e0 + e1;
    double bl = std::hypot(bis.x, bis.y);
    if (cos_half > 0 && bl > 0 && 1 / cos_half <= std::min(double(b.opts_.miter_limit), MAX_MITER)) {
      uint32_t tip = b.vert(p, bis * (1 / (bl * cos_half)), side);
      b.tri(o0, tip, o1);
    }
  } else if (kind == StrokeJoinKind::Round) {
    // The arc runs from e0 through the forward direction of the first segment to e1.
    double dir = cross(e0, s0.d) >= 0 ? 1 : -1;
    b.fan(p, e0, dir * turn, o0, o1, [side](V) { return side; });
  }
}

// A direction that stands for a curve's true end: its two rail vertices, no band.
Seg at(Builder& b, geom::TessPt p, V d) {
  V n{-d.y, d.x};
  uint32_t l = b.vert(p, n, 1), r = b.vert(p, -n, -1);
  return Seg{d, n, l, r, l, r};
}

// The unit direction of `t`, or none when it is zero or not finite.
std::optional<V> unit(geom::TessPt t) {
  double len = std::hypot(double(t.x), double(t.y));
  if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
  return V{t.x / len, t.y / len};
}

// The corner at point i between s0 and s1: the style's join between the curves' true
// directions there, bridged smoothly to the chords on either side.
void corner(Builder& b, const Polyline32& line, size_t i, const Seg& s0, const Seg& s1) {
  const geom::TessPt p = line.pts[i];
  if (line.smooth[i]) return join(b, p, s0, s1, true);
  Seg a = s0, c = s1;
  if (std::optional<V> t = unit(line.tan_in[i])) {
    a = at(b, p, *t);
    join(b, p, s0, a, true);
  }
  std::optional<V> t2 = unit(line.tan_out[i]);
  if (t2) c = at(b, p, *t2);
  join(b, p, a, c, false);
  if (t2) join(b, p, c, s1, true);
}

// The cap at `p` whose outward direction is `u`, on a segment end with normal `n` and rail
// vertices l (on +n, side `sl`) and r (on -n, the other side).
void cap(Builder& b, geom::TessPt p, V u, V n, uint32_t l, uint32_t r, float sl) {
  if (b.opts_.cap == StrokeCap::Square) {
    uint32_t fl = b.vert(p, n + u, sl), fr = b.vert(p, -n + u, -sl);
    b.tri(l, r, fr);
    b.tri(l, fr, fl);
  } else if (b.opts_.cap == StrokeCap::Round) {
    double dir = cross(n, u) >= 0 ? 1 : -1;
    b.fan(p, n, dir * std::numbers::pi, l, r,
          [n, sl](V e) { return dot(e, n) >= 0 ? sl : -sl; });
  }
}

// A subpath that is a single point: a circle for round caps, a square for square ones.
void dot_at(Builder& b, geom::TessPt p) {
  const V n{0, 1}, u{1, 0};
  if (b.opts_.cap == StrokeCap::Butt) return;
  uint32_t l = b.vert(p, n, 1), r = b.vert(p, -n, -1);
  cap(b, p, u, n, l, r, 1);
  cap(b, p, -u, -n, r, l, -1);
}

void stroke_one(Builder& b, const Polyline32& line) {
  const auto& pts = line.pts;
  if (pts.size() == 1) return dot_at(b, pts[0]);
  const size_t nseg = line.closed ? pts.size() : pts.size() - 1;
  std::vector<Seg> segs;
  segs.reserve(nseg);
  for (size_t i = 0; i < nseg && b.ok(); ++i) {
    segs.push_back(band(b, pts[i], pts[(i + 1) % pts.size()]));
    if (i > 0) corner(b, line, i, segs[i - 1], segs[i]);
  }
  if (!b.ok()) return;
  if (line.closed) {
    corner(b, line, 0, segs.back(), segs.front());
    return;
  }
  Seg f = segs.front();
  if (std::optional<V> t = unit(line.tan_out.front())) {
    Seg v = at(b, pts.front(), *t);
    join(b, pts.front(), v, f, true);
    f = v;
  }
  cap(b, pts.front(), -f.d, -f.n, f.r0, f.l0, -1);
  Seg l = segs.back();
  if (std::optional<V> t = unit(line.tan_in.back())) {
    Seg v = at(b, pts.back(), *t);
    join(b, pts.back(), l, v, true);
    l = v;
  }
  cap(b, pts.back(), l.d, l.n, l.l1, l.r1, 1);
}

}  // namespace

StrokeStatus stroke_polylines(const std::vector<Polyline32>& lines, const StrokeOpts& opts,
                              const std::function<bool()>& stop, uint32_t max_verts,
                              StrokeOut& out) {
  if (!(opts.width > 0) || !std::isfinite(opts.width / 2)) return StrokeStatus::Failed;
  Builder b(opts, stop, max_verts, out);
  for (const Polyline32& line : lines) {
    if (!b.ok()) break;
    stroke_one(b, line);
  }
  return b.status();
}

}  // namespace pelm::engine::internal
