#include "geom/boolean/clipper_bridge.h"

#include <algorithm>
#include <clipper.hpp>
#include <cmath>

namespace pelm::geom {

namespace {

namespace cl = ClipperLib;

bool usable(const Contour& c) {
  return c.size() >= 3 && std::all_of(c.begin(), c.end(), [](Pt p) { return p.is_finite(); });
}

// The affine map between our coordinates and the library's integers: centre c, scale s (a power
// of two). Points map to (p/2 − c/2)·2s, which cannot overflow for any finite p; 2s is applied
// as two factors so that it may exceed the largest double for tiny shapes.
struct Frame {
  Pt c;
  double f1 = 1, f2 = 1;  // twice the scale is f1·f2

  cl::cInt to_int(double v, double mid) const {
    return static_cast<cl::cInt>(std::llround((v * 0.5 - mid * 0.5) * f1 * f2));
  }
  cl::IntPoint to_int(Pt p) const { return {to_int(p.x, c.x), to_int(p.y, c.y)}; }
  Pt from_int(const cl::IntPoint& q) const {
    return {static_cast<double>(q.X) / f1 / f2 * 2 + c.x,
            static_cast<double>(q.Y) / f1 / f2 * 2 + c.y};
  }
};

// Grows `lo`/`hi` by the contours' points; false when none counted.
void widen(std::span<const Contour* const> set, Pt& lo, Pt& hi, bool& any) {
  for (const Contour* c : set) {
    if (!usable(*c)) continue;
    for (Pt p : *c) {
      lo = {any ? std::min(lo.x, p.x) : p.x, any ? std::min(lo.y, p.y) : p.y};
      hi = {any ? std::max(hi.x, p.x) : p.x, any ? std::max(hi.y, p.y) : p.y};
      any = true;
    }
  }
}

Frame frame_of(Pt lo, Pt hi) {
  Frame f;
  f.c = {lo.x * 0.5 + hi.x * 0.5, lo.y * 0.5 + hi.y * 0.5};
  // Half the larger side, computed without overflow.
  const double half = std::max(hi.x * 0.5 - lo.x * 0.5, hi.y * 0.5 - lo.y * 0.5);
  if (!(half > 0)) return f;  // one point: every contour is degenerate anyway
  int e = 0;
  std::frexp(half, &e);  // half < 2^e, so the side is below 2^(e+1)
  // Scale s = 2^(29 − e): the side then spans less than 2^30 units.
  const int k = 30 - e;
  f.f1 = std::ldexp(1.0, k / 2);
  f.f2 = std::ldexp(1.0, k - k / 2);
  return f;
}

cl::Paths to_paths(std::span<const Contour* const> set, const Frame& f) {
  cl::Paths out;
  out.reserve(set.size());
  for (const Contour* c : set) {
    if (!usable(*c)) continue;
    cl::Path p;
    p.reserve(c->size());
    for (Pt q : *c) p.push_back(f.to_int(q));
    out.push_back(std::move(p));
  }
  return out;
}

Contour from_path(const cl::Path& p, const Frame& f) {
  Contour c;
  c.reserve(p.size());
  for (const cl::IntPoint& q : p) c.push_back(f.from_int(q));
  return c;
}

// Outer contours with their holes, walking the tree with a work list (islands inside holes are
// outer contours of their own).
Shapes from_tree(const cl::PolyTree& tree, const Frame& f) {
  Shapes out;
  std::vector<const cl::PolyNode*> work(tree.Childs.rbegin(), tree.Childs.rend());
  while (!work.empty()) {
    const cl::PolyNode* outer = work.back();
    work.pop_back();
    Shape shape;
    shape.push_back(from_path(outer->Contour, f));
    for (const cl::PolyNode* hole : outer->Childs) {
      shape.push_back(from_path(hole->Contour, f));
      work.insert(work.end(), hole->Childs.rbegin(), hole->Childs.rend());
    }
    out.push_back(std::move(shape));
  }
  return out;
}

// The contour as a comparable ring: started at its smallest point and running towards the
// smaller of that point's two neighbours, so a copy that starts elsewhere or runs the other way
// reads the same.
cl::Path ring_form(const cl::Path& p) {
  const auto less = [](const cl::IntPoint& a, const cl::IntPoint& b) {
    return a.X != b.X ? a.X < b.X : a.Y < b.Y;
  };
  const size_t n = p.size();
  size_t at = 0;
  for (size_t i = 1; i < n; ++i)
    if (less(p[i], p[at])) at = i;
  const bool forward = !less(p[(at + n - 1) % n], p[(at + 1) % n]);
  cl::Path out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) out.push_back(p[forward ? (at + k) % n : (at + n - k) % n]);
  return out;
}

// Under the even-odd rule a contour and an exact copy of it add two crossings everywhere and
// cancel, so each such pair is dropped. Stacked copies (operands laid over each other) are what
// makes the library's joining of coincident edges slow beyond use: hundreds of them take minutes.
void drop_cancelling_pairs(cl::Paths& paths) {
  if (paths.size() < 2) return;
  std::vector<cl::Path> rings;
  rings.reserve(paths.size());
  for (const cl::Path& p : paths) rings.push_back(ring_form(p));
  const auto key_less = [](const cl::Path& a, const cl::Path& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].X != b[i].X) return a[i].X < b[i].X;
      if (a[i].Y != b[i].Y) return a[i].Y < b[i].Y;
    }
    return false;
  };
  std::vector<size_t> order(paths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key_less(rings[a], rings[b]); });
  std::vector<bool> dropped(paths.size(), false);
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    if (rings[order[i]] == rings[order[i + 1]]) {
      dropped[order[i]] = dropped[order[i + 1]] = true;
      ++i;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) paths[kept] = std::move(paths[i]);
    ++kept;
  }
  paths.resize(kept);
}

}  // namespace

double twice_signed_area(const Contour& c) {
  double a = 0;
  for (size_t i = 0, n = c.size(); i < n; ++i) {
    const Pt p = c[i];
    const Pt q = c[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

Shapes poly_overlay(std::span<const Contour* const> subject, std::span<const Contour* const> clip,
                    PolyOp op, FillRule rule) {
  Pt lo, hi;
  bool any = false;
  widen(subject, lo, hi, any);
  if (op != PolyOp::SubjectOnly) widen(clip, lo, hi, any);
  if (!any) return {};
  const Frame f = frame_of(lo, hi);
  const cl::PolyFillType fill = rule == FillRule::EvenOdd ? cl::pftEvenOdd : cl::pftNonZero;
  try {
    cl::Clipper c;
    cl::Paths subject_paths = to_paths(subject, f);
    if (op == PolyOp::SubjectOnly && rule == FillRule::EvenOdd) drop_cancelling_pairs(subject_paths);
    if (subject_paths.empty()) return {};
    c.AddPaths(subject_paths, cl::ptSubject, true);
    cl::ClipType type = cl::ctUnion;
    if (op != PolyOp::SubjectOnly) {
      c.AddPaths(to_paths(clip, f), cl::ptClip, true);
      type = op == PolyOp::Intersect ? cl::ctIntersection : cl::ctDifference;
    }
    cl::PolyTree tree;
    if (!c.Execute(type, tree, fill, fill)) return {};
    return from_tree(tree, f);
  } catch (...) {
    return {};
  }
}

}  // namespace pelm::geom
