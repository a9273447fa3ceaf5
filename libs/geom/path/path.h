// Paths: the geometry every renderer, export and canvas tool shares. A `Path` is a list of
// segments (move, line, quadratic, cubic, close) in 64-bit floats with a fill-rule flag. This
// file also holds the views derived from it: subpaths of drawing edges, flattened polylines,
// bounds, transforms, and the hash the render engine keys its caches on.
//
//   using namespace pelm::geom;
//   Path p;
//   p.move_to(0, 0);
//   p.line_to(100, 0);
//   p.cubic_to(120, 0, 120, 50, 100, 50);
//   p.close();
//   for (const Polyline& pl : p.flatten(0.25)) { ... pl.points ... pl.closed ... }
//   std::optional<Box> box = p.bounds();              // control points included
//   Fnv h{0xcbf29ce484222325};
//   p.hash_into(h);                                   // h.state is the key
//
// Drawing segments that follow a close without a move continue from the closed subpath's
// start; a drawing segment on a fresh path starts at (0, 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "geom/path/matrix.h"
#include "geom/path/pt.h"

namespace pelm::geom {

// One path segment. The case order is the tag `Path::hash_into` writes (Move 0 … Close 4).
struct SegCases {
  struct Move {
    Pt to;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Line {
    Pt to;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Quad {
    Pt ctrl;
    Pt to;
    friend bool operator==(const Quad&, const Quad&) = default;
  };
  struct Cubic {
    Pt c1;
    Pt c2;
    Pt to;
    friend bool operator==(const Cubic&, const Cubic&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
};
struct Seg : SegCases {
  std::variant<Move, Line, Quad, Cubic, Close> v;

  template <class C>
  Seg(C c) : v(c) {}
  friend bool operator==(const Seg& a, const Seg& b) { return a.v == b.v; }
};

// One drawing step inside a subpath.
struct EdgeCases {
  using Line = SegCases::Line;
  using Quad = SegCases::Quad;
  using Cubic = SegCases::Cubic;
};
struct Edge : EdgeCases {
  std::variant<Line, Quad, Cubic> v;

  template <class C>
  Edge(C c) : v(c) {}
  // The point the edge ends at.
  Pt end() const;
  friend bool operator==(const Edge& a, const Edge& b) { return a.v == b.v; }
};

struct Path;

// A run of edges from a start point. Subpaths made by `Path::subpaths` have at least one edge.
struct Subpath {
  std::vector<Edge> edges;
  Pt start;
  bool closed = false;

  // The point the last edge ends at (the start when there are no edges).
  Pt end() const { return edges.empty() ? start : edges.back().end(); }

  // The unit direction in which the subpath arrives at its end point: from the last earlier
  // point (controls included) that lies more than 1e-12 away. None when all points coincide.
  std::optional<Pt> end_tangent() const;

  // Appends a move to the start, one segment per edge and a close when closed.
  void push_into(Path& out) const;

  // The subpath run backwards: it starts at the old end, each edge reversed (a cubic's controls
  // swapped), in reverse order; `closed` is kept.
  Subpath clone_reversed() const;

  friend bool operator==(const Subpath&, const Subpath&) = default;
};

// One flattened subpath: finite points, no two consecutive ones equal, and a closed polyline of
// two or more points never repeats its first point at the end.
struct Polyline {
  std::vector<Pt> points;
  bool closed = false;

  friend bool operator==(const Polyline&, const Polyline&) = default;
};

// The running state of a 64-bit FNV-1a hash; the caller seeds it and reads it.
struct Fnv {
  uint64_t state = 0;
};

// The largest number of steps one curve is flattened into.
inline constexpr uint32_t MAX_CURVE_STEPS = 1024;
// The tolerance used when the one given is not positive and finite.
inline constexpr double DEFAULT_TOLERANCE = 0.25;

struct Path {
  std::vector<Seg> segs;
  bool even_odd = false;  // fill rule: even-odd when set, otherwise non-zero

  void move_to(double x, double y) { segs.push_back(Seg::Move{{x, y}}); }
  void line_to(double x, double y) { segs.push_back(Seg::Line{{x, y}}); }
  void quad_to(double cx, double cy, double x, double y) {
    segs.push_back(Seg::Quad{{cx, cy}, {x, y}});
  }
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    segs.push_back(Seg::Cubic{{c1x, c1y}, {c2x, c2y}, {x, y}});
  }
  void close() { segs.push_back(Seg::Close{}); }
  // Appends every segment of `other` unchanged; this path's `even_odd` stays.
  void push_path(const Path& other) {
    segs.insert(segs.end(), other.segs.begin(), other.segs.end());
  }

  // Every point (controls included) mapped through `m`; closes stay, `even_odd` is copied.
  Path transform(const Matrix& m) const;

  // The points of every segment in order: one per move and line, two per quadratic (control,
  // end), three per cubic, none per close.
  std::vector<Pt> points() const;

  // The box of every point whose two coordinates are finite, controls included; none when no
  // point is finite.
  std::optional<Box> bounds() const;

  // The subpaths that hold at least one drawing edge, in order.
  //   move (0,0), line (10,0), close, line (0,10)  -> two subpaths, the second open from (0,0)
  std::vector<Subpath> subpaths() const;

  // True when the path has no drawing segment.
  bool is_empty() const;

  // One polyline per subpath with a finite point. Each curve is cut into n equal parameter
  // steps, n = ceil(sqrt(k)) clamped to 1 … 1024 with k = dd·0.25/tolerance for a quadratic and
  // dd·0.75/tolerance for a cubic (dd the larger second difference of its control polygon).
  // Points with a non-finite coordinate, repeats and a closing repeat of the start are dropped.
  // A tolerance that is not positive and finite means 0.25.
  //   a quadratic with dd = 4 at tolerance 0.25 -> 2 steps
  std::vector<Polyline> flatten(double tolerance) const;

  // The number of points `flatten` emits before dropping any: 1 per move and line, n per curve.
  // Counted without allocating.
  size_t flat_points(double tolerance) const;

  // Feeds the path into `h`: `even_odd` and the segment count as 8-byte little-endian words,
  // then per segment its tag byte and six 8-byte words (coordinate bit patterns, zero-padded).
  void hash_into(Fnv& h) const;

  friend bool operator==(const Path&, const Path&) = default;
};

// The number of equal parameter steps a curve with second difference `dd` is flattened into,
// where `scale` is 0.25 for a quadratic and 0.75 for a cubic and `tolerance` is already valid.
// A tiny tolerance whose k overflows still takes the full 1024 steps when dd is positive and
// finite; a degenerate or non-finite dd takes one.
uint32_t curve_steps(double dd, double scale, double tolerance);

// The tolerance as flattening uses it: positive finite values as given, anything else 0.25.
inline double usable_tolerance(double tolerance) {
  return tolerance > 0 && std::isfinite(tolerance) ? tolerance : DEFAULT_TOLERANCE;
}

}  // namespace pelm::geom
