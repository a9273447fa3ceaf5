#include "geom/vector/plain_holes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace pelm::geom {

namespace {

// The work counter of one test; false once the budget is spent.
struct Budget {
  uint64_t used = 0;
  uint64_t limit = 0;
  bool spend(uint64_t n) {
    used += n;
    return used <= limit;
  }
};

// Whether every point of the path (controls included) is finite.
bool all_finite(const Path& p) {
  for (const Seg& seg : p.segs) {
    const bool ok = std::visit(
        [](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Seg::Move> || std::is_same_v<T, Seg::Line>) {
            return v.to.is_finite();
          } else if constexpr (std::is_same_v<T, Seg::Quad>) {
            return v.ctrl.is_finite() && v.to.is_finite();
          } else if constexpr (std::is_same_v<T, Seg::Cubic>) {
            return v.c1.is_finite() && v.c2.is_finite() && v.to.is_finite();
          } else {
            return true;
          }
        },
        seg.v);
    if (!ok) return false;
  }
  return true;
}

// One ring per path: exactly one flattened polyline of at least three finite points.
bool ring_of(const Path& p, double tol, std::vector<Pt>& out) {
  if (!all_finite(p)) return false;
  std::vector<Polyline> pl = p.flatten(tol);
  if (pl.size() != 1 || pl[0].points.size() < 3) return false;
  out = std::move(pl[0].points);
  return true;
}

double cross(Pt u, Pt v) {
  return u.x * v.y - u.y * v.x;
}

// One ring edge: its ends, where it sits, and its box.
struct RingEdge {
  Pt a, b;
  uint32_t ring = 0;
  uint32_t index = 0;
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;

  RingEdge(const std::vector<std::vector<Pt>>& rings, uint32_t r, uint32_t j)
      : a(rings[r][j]),
        b(rings[r][(j + 1) % rings[r].size()]),
        ring(r),
        index(j),
        min_x(std::min(a.x, b.x)),
        max_x(std::max(a.x, b.x)),
        min_y(std::min(a.y, b.y)),
        max_y(std::max(a.y, b.y)) {}
};

bool in_box(const RingEdge& e, Pt p) {
  return p.x >= e.min_x && p.x <= e.max_x && p.y >= e.min_y && p.y <= e.max_y;
}

bool opposite(double a, double b) {
  return (a > 0 && b < 0) || (a < 0 && b > 0);
}

// Whether two ring edges cross or touch.
bool meet(const RingEdge& t, const RingEdge& k) {
  const double o1 = cross(t.b - t.a, k.a - t.a), o2 = cross(t.b - t.a, k.b - t.a);
  const double o3 = cross(k.b - k.a, t.a - k.a), o4 = cross(k.b - k.a, t.b - k.a);
  if (opposite(o1, o2) && opposite(o3, o4)) return true;
  return (o1 == 0 && in_box(t, k.a)) || (o2 == 0 && in_box(t, k.b)) ||
         (o3 == 0 && in_box(k, t.a)) || (o4 == 0 && in_box(k, t.b));
}

bool neighbours(const RingEdge& t, const RingEdge& k, const std::vector<std::vector<Pt>>& rings) {
  if (t.ring != k.ring) return false;
  const size_t m = rings[t.ring].size();
  return (t.index + 1) % m == k.index || (k.index + 1) % m == t.index;
}

// No two edges of any rings cross or touch, apart from neighbours on one ring. Edges are kept
// as compact sort keys (smaller x, ring, index) and rebuilt from the rings when tested; the
// active ones carry their ranges so that the common case (no overlap in y) reads one array. The
// budget counts one test per active edge.
bool simple_and_apart(const std::vector<std::vector<Pt>>& rings, Budget& budget) {
  struct Key {
    double min_x;
    uint32_t ring, index;
  };
  std::vector<Key> keys;
  for (uint32_t r = 0; r < rings.size(); ++r) {
    const std::vector<Pt>& q = rings[r];
    for (uint32_t j = 0; j < q.size(); ++j) {
      keys.push_back({std::min(q[j].x, q[(j + 1) % q.size()].x), r, j});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.min_x < b.min_x; });
  struct Active {
    double min_y, max_y, max_x;
    uint32_t ring, index;
  };
  std::vector<Active> active;
  for (const Key& key : keys) {
    const RingEdge k(rings, key.ring, key.index);
    std::erase_if(active, [&](const Active& t) { return t.max_x < k.min_x; });
    if (!budget.spend(active.size())) return false;
    for (const Active& a : active) {
      if (a.max_y < k.min_y || a.min_y > k.max_y) continue;
      const RingEdge t(rings, a.ring, a.index);
      if (neighbours(t, k, rings)) continue;
      if (meet(t, k)) return false;
    }
    active.push_back({k.min_y, k.max_y, k.max_x, k.ring, k.index});
  }
  return true;
}

struct HoleBox {
  double min_x, min_y, max_x, max_y;
  size_t ring;
};

// No hole lies inside another (rings are already known to be apart).
bool holes_apart(const std::vector<std::vector<Pt>>& rings, Budget& budget) {
  std::vector<HoleBox> boxes;
  for (size_t r = 1; r < rings.size(); ++r) {
    HoleBox b{rings[r][0].x, rings[r][0].y, rings[r][0].x, rings[r][0].y, r};
    for (Pt p : rings[r]) {
      b = {std::min(b.min_x, p.x), std::min(b.min_y, p.y), std::max(b.max_x, p.x),
           std::max(b.max_y, p.y), r};
    }
    boxes.push_back(b);
  }
  std::sort(boxes.begin(), boxes.end(),
            [](const HoleBox& a, const HoleBox& b) { return a.min_x < b.min_x; });
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size() && boxes[j].min_x <= boxes[i].max_x; ++j) {
      if (boxes[j].min_y > boxes[i].max_y || boxes[j].max_y < boxes[i].min_y) continue;
      const std::vector<Pt>& ri = rings[boxes[i].ring];
      const std::vector<Pt>& rj = rings[boxes[j].ring];
      if (!budget.spend(ri.size() + rj.size())) return false;
      if (winding(rj, ri[0]) != 0 || winding(ri, rj[0]) != 0) return false;
    }
  }
  return true;
}

}  // namespace

int winding(const std::vector<Pt>& ring, Pt p) {
  int w = 0;
  for (size_t i = 0, n = ring.size(); i < n; ++i) {
    const Pt a = ring[i], b = ring[(i + 1) % n];
    const double left = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    if (a.y <= p.y) {
      if (b.y > p.y && left > 0) ++w;
    } else if (b.y <= p.y && left < 0) {
      --w;
    }
  }
  return w;
}

bool plain_holes(const Path& outer, const std::vector<Path>& holes, double tolerance) {
  std::vector<std::vector<Pt>> rings(holes.size() + 1);
  if (!ring_of(outer, tolerance, rings[0])) return false;
  for (size_t i = 0; i < holes.size(); ++i) {
    if (!ring_of(holes[i], tolerance, rings[i + 1])) return false;
  }
  uint64_t n = 0;
  for (const std::vector<Pt>& r : rings) n += r.size();
  Budget budget{0, 64 * n + 4096};
  if (!simple_and_apart(rings, budget)) return false;
  for (size_t i = 1; i < rings.size(); ++i) {
    if (!budget.spend(rings[0].size())) return false;
    if (winding(rings[0], rings[i][0]) == 0) return false;
  }
  return holes_apart(rings, budget);
}

}  // namespace pelm::geom
