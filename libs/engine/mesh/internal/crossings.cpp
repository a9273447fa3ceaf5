/*
 * Counts how often the edges of closed contours properly cross, giving up once the answer or the
 * work grows too large. sweep_edges turns the contours into edges sorted by where they start along
 * the longer axis; check_crossings walks that list and tests each edge against the earlier ones
 * that still overlap it. The sort order matters: it lets an edge be dropped for good once the
 * sweep has passed its end.
 */
#include "engine/mesh/internal/crossings.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace pelm::engine::internal {
namespace {

struct Edge {
  double lo, hi;  // extent along the sweep axis
  double olo, ohi;  // extent across it
  double ax, ay, bx, by;
};

// The sign tells which side of the line a→b the point c is on, and 0 means on it. For a = (0, 0),
// b = (1, 0), c = (0, 1) the result is 1.
double orient(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Both edges must have the other's ends strictly on opposite sides. Touching, collinear overlap
// and the point shared by neighboring edges give a zero and don't count.
bool crosses(const Edge& e, const Edge& f) {
  if (e.ohi < f.olo || f.ohi < e.olo) return false;
  double d1 = orient(e.ax, e.ay, e.bx, e.by, f.ax, f.ay);
  double d2 = orient(e.ax, e.ay, e.bx, e.by, f.bx, f.by);
  double d3 = orient(f.ax, f.ay, f.bx, f.by, e.ax, e.ay);
  double d4 = orient(f.ax, f.ay, f.bx, f.by, e.bx, e.by);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

std::vector<Edge> sweep_edges(const std::vector<Contour32>& contours) {
  double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
  for (const Contour32& c : contours)
    for (geom::TessPt p : c) {
      minx = std::min(minx, double(p.x)), maxx = std::max(maxx, double(p.x));
      miny = std::min(miny, double(p.y)), maxy = std::max(maxy, double(p.y));
    }
  // Sweeping along the longer extent tends to spread the edges out, so fewer are open at once.
  const bool along_y = (maxy - miny) > (maxx - minx);
  std::vector<Edge> edges;
  size_t count = 0;
  for (const Contour32& c : contours) count += c.size();
  edges.reserve(count);
  for (const Contour32& c : contours)
    for (size_t i = 0; i < c.size(); ++i) {
      // The modulo joins the last point to the first, closing the contour.
      geom::TessPt a = c[i], b = c[(i + 1) % c.size()];
      double sa = along_y ? a.y : a.x, sb = along_y ? b.y : b.x;
      double oa = along_y ? a.x : a.y, ob = along_y ? b.x : b.y;
      edges.push_back({std::min(sa, sb), std::max(sa, sb), std::min(oa, ob), std::max(oa, ob),
                       a.x, a.y, b.x, b.y});
    }
  // Sorted through (lower end, index) pairs: cheaper to move than whole edges.
  std::vector<std::pair<double, uint32_t>> order(edges.size());
  for (uint32_t i = 0; i < edges.size(); ++i) order[i] = {edges[i].lo, i};
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Edge> sorted;
  sorted.reserve(edges.size());
  for (const auto& [lo, i] : order) sorted.push_back(edges[i]);
  return sorted;
}

}  // namespace

CrossingCount check_crossings(const std::vector<Contour32>& contours,
                              const std::function<bool()>& cancel, uint64_t max_crossings) {
  std::vector<Edge> edges = sweep_edges(contours);
  // For 1000 edges this is 64000 + 4194304 = 4258304 pair tests.
  const uint64_t budget = 64 * uint64_t(edges.size()) + (uint64_t(1) << 22);
  CrossingCount out;
  uint64_t steps = 0;
  std::vector<uint32_t> open;  // edges whose extent may still reach the sweep position
  for (uint32_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    size_t keep = 0;
    for (uint32_t j : open) {
      if (edges[j].hi < e.lo) continue;
      // Compacts the list while reading it; keep never passes the read position, so no unread
      // entry is overwritten.
      open[keep++] = j;
      // On this exit the count is max_crossings + 1.
      if (crosses(e, edges[j]) && ++out.crossings > max_crossings) {
        out.verdict = CrossingVerdict::TooMany;
        return out;
      }
      if (++steps > budget) {
        out.verdict = CrossingVerdict::TooMany;
        return out;
      }
      if (steps % 4096 == 0 && cancel && cancel()) {
        out.verdict = CrossingVerdict::Cancelled;
        return out;
      }
    }
    // The current edge joins only after its own tests, so it never meets itself and each pair is
    // tested once.
    open.resize(keep);
    open.push_back(i);
  }
  return out;
}

}  // namespace pelm::engine::internal
