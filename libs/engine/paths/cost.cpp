#include "engine/paths/cost.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "geom/path/path.h"

namespace pelm::engine {
namespace {

struct Span {
  double lo, hi;
};

struct Edge {
  geom::Pt a, b;
};

std::vector<Edge> finite_edges(const std::vector<geom::Polyline>& polylines) {
  std::vector<Edge> edges;
  for (const geom::Polyline& pl : polylines) {
    const size_t n = pl.points.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      geom::Pt a = pl.points[i], b = pl.points[(i + 1) % n];
      if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
        edges.push_back({a, b});
    }
  }
  return edges;
}

// The bits of `v` as an unsigned key in the total order of floating-point values.
uint64_t order_key(double v) {
  const uint64_t u = std::bit_cast<uint64_t>(v);
  return u >> 63 ? ~u : u | 0x8000000000000000ULL;
}

// Spans in increasing order of their lower ends: an LSD radix sort over the keys' bytes, bytes
// that every key shares skipped. Branch-free, where a comparison sort mispredicts on the long
// runs a flattened outline gives.
void sort_by_lower(std::vector<Span>& spans) {
  const size_t n = spans.size();
  std::vector<uint64_t> keys(n), keys2(n);
  for (size_t i = 0; i < n; ++i) keys[i] = order_key(spans[i].lo);
  std::vector<Span> spans2(n);
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<size_t, 257> at{};
    for (uint64_t k : keys) ++at[((k >> shift) & 0xff) + 1];
    if (std::any_of(at.begin() + 1, at.end(), [n](size_t c) { return c == n; })) continue;
    for (size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
    for (size_t i = 0; i < n; ++i) {
      const size_t to = at[(keys[i] >> shift) & 0xff]++;
      keys2[to] = keys[i];
      spans2[to] = spans[i];
    }
    keys.swap(keys2);
    spans.swap(spans2);
  }
}

// The flattened point count of `p` when it is at most `limit`, else a count above `limit`.
// Every move and drawing segment gives at least one point, so a path with more of them than
// the limit is answered without flattening or measuring its curves.
uint64_t bounded_points(const geom::Path& p, double tolerance, uint64_t limit) {
  uint64_t at_least = 0;
  for (const geom::Seg& s : p.segs) {
    at_least += !std::holds_alternative<geom::Seg::Close>(s.v);
    if (at_least > limit) return at_least;
  }
  return p.flat_points(tolerance);
}

}  // namespace

bool sweep_work(const std::vector<geom::Polyline>& polylines, uint64_t budget) {
  std::vector<Edge> edges = finite_edges(polylines);
  if (edges.empty()) return true;
  double minx = edges[0].a.x, maxx = minx, miny = edges[0].a.y, maxy = miny;
  for (const Edge& e : edges) {
    minx = std::min(minx, e.a.x), maxx = std::max(maxx, e.a.x);
    miny = std::min(miny, e.a.y), maxy = std::max(maxy, e.a.y);
  }
  const bool along_y = (maxy - miny) > (maxx - minx);
  std::vector<Span> spans;
  spans.reserve(edges.size());
  for (const Edge& e : edges) {
    double s = along_y ? e.a.y : e.a.x, t = along_y ? e.b.y : e.b.x;
    spans.push_back({std::min(s, t), std::max(s, t)});
  }
  sort_by_lower(spans);
  std::vector<double> open;
  uint64_t sum = 0;
  for (const Span& s : spans) {
    std::erase_if(open, [&](double hi) { return hi < s.lo; });
    sum += open.size();
    if (sum > budget) return false;
    open.push_back(s.hi);
  }
  return true;
}

bool fill_is_cheap(std::span<const geom::Path> paths,
                   const std::function<double(const geom::Path&)>& tolerance_of) {
  uint64_t total = 0;
  std::vector<double> tols;
  tols.reserve(paths.size());
  for (const geom::Path& p : paths) {
    tols.push_back(tolerance_of(p));
    // Counting stops once the total would pass the limit: the answer is then false anyway.
    uint64_t n = bounded_points(p, tols.back(), CHEAP_FILL_POINTS - total);
    total = n > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                             : total + n;
    if (total > CHEAP_FILL_POINTS) return false;
  }
  std::vector<geom::Polyline> all;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::vector<geom::Polyline> pls = paths[i].flatten(tols[i]);
    all.insert(all.end(), std::make_move_iterator(pls.begin()), std::make_move_iterator(pls.end()));
  }
  uint64_t n = 0;
  for (const geom::Polyline& pl : all) n += pl.points.size();
  if (n > CHEAP_FILL_POINTS) return false;
  return sweep_work(all, 8 * n + 4096);
}

bool fill_is_cheap(std::span<const geom::Path> paths, double tolerance) {
  return fill_is_cheap(paths, [tolerance](const geom::Path&) { return tolerance; });
}

double dash_estimate(const geom::Path& path, std::span<const double> dash, double tolerance) {
  const size_t k = dash.size();
  double period = 0;
  for (double d : dash) period += d > 0 ? d : 0;  // NaN and negative entries count as 0
  if (k % 2 == 1) period *= 2;
  if (!(period > 0)) return 0;
  double length = 0;
  for (const geom::Polyline& pl : path.flatten(tolerance)) {
    const std::vector<geom::Pt>& p = pl.points;
    for (size_t i = 1; i < p.size(); ++i) length += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    if (pl.closed && p.size() > 1)
      length += std::hypot(p.front().x - p.back().x, p.front().y - p.back().y);
  }
  return length / period * double(k - k / 2);
}

bool stroke_is_cheap(const geom::Path& path, const std::vector<double>* dash, uint8_t pos,
                     double tolerance) {
  const uint64_t n = bounded_points(path, tolerance, CHEAP_STROKE_POINTS);
  if (pos != 0) {
    if (n > CHEAP_RING_STROKE_POINTS) return false;
    return fill_is_cheap(std::span(&path, 1), tolerance);
  }
  if (n > CHEAP_STROKE_POINTS) return false;
  if (dash == nullptr) return true;
  // Flattening to measure is bounded by the point count checked above.
  const double u = dash_estimate(path, *dash, tolerance);
  if (!std::isfinite(u) || u >= REFUSED_DASHES) return true;
  const uint64_t extra = uint64_t(8 * u);  // below 7.2e6, so it fits
  return n + extra <= CHEAP_STROKE_POINTS;
}

}  // namespace pelm::engine
