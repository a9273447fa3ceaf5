/*
 * Turns an SVG path with its fill and stroke into positioned vector elements. The path is brought
 * into the unrotated axes of its frame, split into contours, shifted to the origin and written out
 * as nodes and edges. For a fill, the contours are flattened into loops, and an edge sweep decides
 * whether they can be sorted into outer loops and holes, or must be cut into polygons or filled as
 * one region. Strokes stay stroke layers under a similarity and become filled outlines otherwise.
 */
#include "editor/import/svg/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/import/svg/paint.h"
#include "geom/boolean/operand.h"
#include "geom/edit/edit_path.h"
#include "geom/path/cubic.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/dash.h"
#include "raster/stroke.h"

namespace pelm::editor::import::geometry {
namespace {

using geom::Pt;

double r4(double v) {
  return round_to(v, 4);
}

bool within(Pt a, Pt b, double tol) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

// ---- Contours --------------------------------------------------------------------------------

struct ContourBuilder {
  Contour c;
  Pt current;
  double tol = 1e-9;

  void add(Pt c1, Pt c2, Pt end, bool curve) {
    // A dropped segment, non-finite or tiny, leaves `current` where it was. The next one then
    // starts at the last kept point, so the contour stays connected and a run of tiny steps is
    // kept once it adds up to more than tol.
    if (!c1.is_finite() || !c2.is_finite() || !end.is_finite()) return;
    const bool tiny =
        within(end, current, tol) && (!curve || (within(c1, current, tol) && within(c2, end, tol)));
    if (tiny) return;
    c.points.push_back(end);
    c.controls.push_back({c1, c2});
    c.curve.push_back(curve);
    current = end;
  }
};

Pt lerp(Pt a, Pt b, double t) {
  return a + (b - a) * t;
}

// Stores every segment with cubic controls. An open result has one point more than segments; a
// closed one has as many points as segments, the last running back to the first point, and later
// code indexes with (i + 1) % n on that basis. A subpath left without segments has no controls,
// and contours_of drops it.
Contour contour_of(const geom::Subpath& sp, double tol) {
  ContourBuilder b;
  b.tol = tol;
  b.current = sp.start;
  b.c.points.push_back(sp.start);
  for (const geom::Edge& e : sp.edges) {
    const Pt p0 = b.current;
    if (const auto* l = std::get_if<geom::Edge::Line>(&e.v)) {
      b.add(p0, l->to, l->to, false);
    } else if (const auto* q = std::get_if<geom::Edge::Quad>(&e.v)) {
      // A quadratic as a cubic: each control lies two thirds of the way from its end to the
      // quadratic control. On one axis, 0, 3, 6 gives controls 2 and 4.
      b.add(p0 + (q->ctrl - p0) * (2.0 / 3.0), q->to + (q->ctrl - q->to) * (2.0 / 3.0), q->to,
            true);
    } else if (const auto* cu = std::get_if<geom::Edge::Cubic>(&e.v)) {
      b.add(cu->c1, cu->c2, cu->to, !(cu->c1 == p0 && cu->c2 == cu->to));
    }
  }
  Contour c = std::move(b.c);
  if (c.controls.empty()) return c;
  c.closed = sp.closed;
  if (!c.closed) return c;
  if (c.points.size() > 1 && within(c.points.back(), c.points.front(), tol)) {
    c.points.pop_back();
  } else {
    c.controls.push_back({c.points.back(), c.points.front()});
    c.curve.push_back(false);
  }
  if (c.points.size() == 1) {
    // One curve from a point back to itself: split it in two so the contour has two nodes.
    const Pt p0 = c.points[0];
    const auto [c1, c2] = c.controls[0];
    // De Casteljau at one half. With p0 (0, 0), c1 (4, 0) and c2 (0, 4) the halves meet at mid
    // (1.5, 1.5), and the controls are a (2, 0), d (2, 1), e (1, 2) and cc (0, 2).
    const Pt a = lerp(p0, c1, 0.5), bm = lerp(c1, c2, 0.5), cc = lerp(c2, p0, 0.5);
    const Pt d = lerp(a, bm, 0.5), e = lerp(bm, cc, 0.5);
    const Pt mid = lerp(d, e, 0.5);
    c.points = {p0, mid};
    c.controls = {{a, d}, {e, cc}};
    c.curve = {true, true};
  }
  return c;
}

std::vector<Contour> contours_of(const geom::Path& path, double tol) {
  std::vector<Contour> out;
  for (const geom::Subpath& sp : path.subpaths()) {
    Contour c = contour_of(sp, tol);
    if (!c.controls.empty()) out.push_back(std::move(c));
  }
  return out;
}

void shift(std::vector<Contour>& contours, Pt by) {
  for (Contour& c : contours) {
    for (Pt& p : c.points) p = p - by;
    for (auto& [a, b] : c.controls) {
      a = a - by;
      b = b - by;
    }
  }
}

// ---- Network ---------------------------------------------------------------------------------

doc::NodeKind node_kind(geom::NodeType t) {
  switch (t) {
    case geom::NodeType::Straight:
      return doc::NodeKind::Straight{};
    case geom::NodeType::Mirrored:
      return doc::NodeKind::Mirrored{};
    case geom::NodeType::Asymmetric:
      return doc::NodeKind::Asymmetric{};
    case geom::NodeType::Disconnected:
      break;
  }
  return doc::NodeKind::Disconnected{};
}

uint32_t narrow(size_t v) {
  return static_cast<uint32_t>(std::min<size_t>(v, UINT32_MAX));
}

// Nodes and edges of every contour; the edge list of each contour for the regions.
std::vector<std::vector<std::pair<uint32_t, bool>>> build_network(
    const std::vector<Contour>& contours, const svg::Stroke* stroke, doc::VectorNetwork& net) {
  // Node indices count from node_base, which starts at 0, so `net` must come in without nodes. The
  // lists match the contours by position, and regions_of finds them through Loop::contour.
  std::vector<std::vector<std::pair<uint32_t, bool>>> edge_lists;
  std::optional<std::string> cap;
  if (stroke && stroke->cap == svg::LineCap::Round) cap = "r";
  if (stroke && stroke->cap == svg::LineCap::Square) cap = "sq";
  size_t node_base = 0;
  for (const Contour& c : contours) {
    const size_t n = c.points.size();
    const size_t segs = c.controls.size();
    for (size_t i = 0; i < n; ++i) {
      Pt in{0, 0}, out{0, 0};
      // An open contour has no segment before its first node or after its last, so the handle
      // there stays zero. In a closed one, the segment before node 0 is the last.
      const bool has_prev = i > 0 || c.closed;
      const size_t prev = i > 0 ? i - 1 : segs - 1;
      if (has_prev && c.curve[prev]) in = c.controls[prev].second - c.points[i];
      if (i < segs && c.curve[i]) out = c.controls[i].first - c.points[i];
      doc::VNode node{.index = narrow(node_base + i),
                      .x = r4(c.points[i].x),
                      .y = r4(c.points[i].y),
                      .kind = node_kind(geom::infer_kind(in, out))};
      if (!c.closed && cap && (i == 0 || i + 1 == n)) node.cap = cap;
      net.nodes.push_back(std::move(node));
    }
    std::vector<std::pair<uint32_t, bool>> list;
    for (size_t k = 0; k < segs; ++k) {
      doc::VEdge e;
      e.id = narrow(net.edges.size());
      e.a = narrow(node_base + k);
      e.b = narrow(node_base + (k + 1) % n);
      if (c.curve[k]) {
        const Pt ha = c.controls[k].first - c.points[k];
        const Pt hb = c.controls[k].second - c.points[(k + 1) % n];
        e.ha = {r4(ha.x), r4(ha.y)};
        e.hb = {r4(hb.x), r4(hb.y)};
        // Compared after rounding, so a handle too short to survive it counts as zero. A flag is
        // set only when the other handle is not zero; with both zero, neither is.
        const bool za = e.ha == std::pair<double, double>{0, 0};
        const bool zb = e.hb == std::pair<double, double>{0, 0};
        e.explicit_zero = {za && !zb, zb && !za};
      }
      list.push_back({e.id, true});
      net.edges.push_back(e);
    }
    edge_lists.push_back(std::move(list));
    node_base += n;
  }
  return edge_lists;
}

// ---- Edge sweeps -----------------------------------------------------------------------------

struct SweepEdge {
  Pt p, q;
  double minx, maxx, miny, maxy;
  uint32_t group, index, count;
};

// Twice the signed area of the triangle a, b, c; the sign tells on which side of the line through
// a and b the point c lies, and zero means on it. For (0, 0), (2, 2), (0, 2) it is 4.
double orient(Pt a, Pt b, Pt c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Each edge must have its ends strictly on opposite sides of the other. For (0, 0) to (2, 2)
// against (0, 2) to (2, 0) the values are -4 and 4, then 4 and -4, so they cross. An end lying on
// the other edge gives zero and is left to `touches`.
bool crosses(const SweepEdge& e, const SweepEdge& f) {
  const double d1 = orient(f.p, f.q, e.p), d2 = orient(f.p, f.q, e.q);
  const double d3 = orient(e.p, e.q, f.p), d4 = orient(e.p, e.q, f.q);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool on_edge(Pt p, const SweepEdge& e) {
  return orient(e.p, e.q, p) == 0 && p.x >= e.minx && p.x <= e.maxx && p.y >= e.miny &&
         p.y <= e.maxy;
}

bool touches(const SweepEdge& e, const SweepEdge& f) {
  return on_edge(e.p, f) || on_edge(e.q, f) || on_edge(f.p, e) || on_edge(f.q, e);
}

// Consecutive edges of one polygon share a corner, which must not pass for contact. The first and
// last are neighbours too: with a count of 5, indices 0 and 4 differ by 4, and 4 + 1 is the count.
bool neighbours(const SweepEdge& e, const SweepEdge& f) {
  if (e.group != f.group) return false;
  const uint32_t d = e.index > f.index ? e.index - f.index : f.index - e.index;
  return d == 1 || d + 1 == e.count;
}

void push_edges(std::vector<SweepEdge>& out, const std::vector<Pt>& pts, uint32_t group) {
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const Pt p = pts[i], q = pts[(i + 1) % n];
    out.push_back({p, q, std::min(p.x, q.x), std::max(p.x, q.x), std::min(p.y, q.y),
                   std::max(p.y, q.y), group, narrow(i), narrow(n)});
  }
}

// The edge indices in the order of the edges' smaller x: a counting sort into as many buckets
// as edges, each bucket then sorted by itself (flattened curves spread evenly, so buckets stay
// tiny).
std::vector<uint32_t> order_by_left(const std::vector<SweepEdge>& edges) {
  const size_t n = edges.size();
  double lo = INFINITY, hi = -INFINITY;
  for (const SweepEdge& e : edges) {
    lo = std::min(lo, e.minx);
    hi = std::max(hi, e.minx);
  }
  const double span = hi - lo;
  // Maps the smallest left edge to bucket 0 and the largest to bucket n - 1. With 5 edges spread
  // from 0 to 8 the scale is 0.5, and a left edge at 5 falls in bucket 2. If all share one x, they
  // all land in bucket 0.
  const double scale = std::isfinite(span) && span > 0 ? static_cast<double>(n - 1) / span : 0;
  std::vector<uint32_t> bucket(n), start(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const double b = (edges[i].minx - lo) * scale;
    bucket[i] = narrow(static_cast<size_t>(std::clamp(b, 0.0, static_cast<double>(n - 1))));
    ++start[bucket[i] + 1];
  }
  for (size_t b = 0; b < n; ++b) start[b + 1] += start[b];
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n; ++i) out[start[bucket[i]]++] = narrow(i);
  // `start[b]` now holds the end of bucket b.
  size_t from = 0;
  for (size_t b = 0; b < n; ++b) {
    const size_t to = start[b];
    if (to - from > 1) {
      std::sort(out.begin() + static_cast<std::ptrdiff_t>(from),
                out.begin() + static_cast<std::ptrdiff_t>(to),
                [&](uint32_t x, uint32_t y) { return edges[x].minx < edges[y].minx; });
    }
    from = to;
  }
  return out;
}

// Sweeps the edges from left to right, handing each pair with overlapping x and y ranges
// (neighbours aside) to `visit` until it answers true. False when the budget ran out.
// The edges still in reach of the sweep line are kept in horizontal bands, so an edge meets
// only those whose y range can overlap its own; a pair is compared in the first band both
// cover, so once.
template <class Visit>
bool sweep(const std::vector<SweepEdge>& edges, Visit&& visit) {
  const size_t budget = 64 * edges.size() + 100000;
  size_t comparisons = 0;
  double ylo = INFINITY, yhi = -INFINITY;
  for (const SweepEdge& e : edges) {
    ylo = std::min(ylo, e.miny);
    yhi = std::max(yhi, e.maxy);
  }
  // A quarter of the square root of the edge count, so 10000 edges get 25 bands. A flat or
  // non-finite y range uses a single band.
  const size_t count = std::clamp<size_t>(
      static_cast<size_t>(std::sqrt(static_cast<double>(edges.size())) / 4), 1, 1024);
  const double span = yhi - ylo;
  const bool banded = std::isfinite(span) && span > 0;
  const double to_band = banded ? static_cast<double>(count) / span : 0;
  auto band = [&](double y) -> size_t {
    return static_cast<size_t>(
        std::clamp((y - ylo) * to_band, 0.0, static_cast<double>(count - 1)));
  };
  std::vector<std::vector<uint32_t>> bands(banded ? count : 1);
  std::vector<uint32_t> first_band(edges.size());
  for (const uint32_t i : order_by_left(edges)) {
    const SweepEdge& cur = edges[i];
    const size_t lo = banded ? band(cur.miny) : 0, hi = banded ? band(cur.maxy) : 0;
    first_band[i] = narrow(lo);
    for (size_t b = lo; b <= hi; ++b) {
      std::vector<uint32_t>& list = bands[b];
      size_t keep = 0;
      for (size_t k = 0; k < list.size(); ++k) {
        const uint32_t j = list[k];
        const SweepEdge& other = edges[j];
        // Edges arrive by rising minx, so one that ends left of this edge is behind all later ones
        // too and can leave the list for good.
        if (other.maxx < cur.minx) continue;  // left behind by the sweep line
        list[keep++] = j;
        // A pair covering several bands is met in each of them, but only the higher of the two
        // first bands counts: an edge in bands 3 to 6 and another starting in band 5 are compared
        // in band 5 alone.
        if (std::max<size_t>(lo, first_band[j]) != b) continue;  // met in an earlier band
        if (other.maxy < cur.miny || other.miny > cur.maxy) continue;
        if (neighbours(cur, other)) continue;
        if (++comparisons > budget) return false;
        // An early stop also counts as finished, so callers keep their own result to tell it from
        // a full sweep.
        if (visit(cur, other)) return true;
      }
      list.resize(keep);
    }
    // Added after its own comparisons, so an edge never meets itself.
    for (size_t b = lo; b <= hi; ++b) bands[b].push_back(i);
  }
  return true;
}

// ---- Regions ---------------------------------------------------------------------------------

std::vector<Loop> loops_of(const std::vector<Contour>& contours, double d) {
  std::vector<Loop> loops;
  for (size_t ci = 0; ci < contours.size(); ++ci) {
    std::vector<geom::Polyline> flat = contours[ci].closed_path().flatten(d * 1e-4);
    if (flat.empty() || flat[0].points.size() < 3) continue;
    Loop loop;
    loop.points = std::move(flat[0].points);
    loop.contour = ci;
    double twice = 0;
    geom::Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const size_t n = loop.points.size();
    for (size_t i = 0; i < n; ++i) {
      const Pt a = loop.points[i], b = loop.points[(i + 1) % n];
      // Shoelace sum. The sign of the area gives the loop's direction, which containment needs for
      // the non-zero rule.
      twice += a.x * b.y - b.x * a.y;
      box = {std::min(box[0], a.x), std::min(box[1], a.y), std::max(box[2], a.x),
             std::max(box[3], a.y)};
    }
    loop.area = twice / 2;
    loop.bbox = box;
    if (std::isfinite(loop.area) && std::abs(loop.area) > d * d * 1e-12) {
      loops.push_back(std::move(loop));
    }
  }
  return loops;
}

// Counts the edges that pass p's height on one side of it, plus one for rising y and minus one for
// falling. The height test includes an edge's lower end and excludes its upper one, so a corner
// level with p is not counted twice and horizontal edges drop out.
int winding(const std::vector<Pt>& poly, Pt p) {
  int w = 0;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const Pt a = poly[i], b = poly[(i + 1) % n];
    const double s = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    if (a.y <= p.y && p.y < b.y && s > 0) ++w;
    if (b.y <= p.y && p.y < a.y && s < 0) --w;
  }
  return w;
}

// Loops without contact are sorted by containment into outer loops and holes. Otherwise a non-zero
// fill becomes one region with the edges of all loops. An even-odd fill either asks the caller to
// cut it, by setting `cut` and returning nothing, or falls back to one region when it has too many
// crossings. `cut` is never cleared here, so it must come in false.
std::vector<doc::VRegion> regions_of(
    const std::vector<Contour>& contours,
    const std::vector<std::vector<std::pair<uint32_t, bool>>>& lists,
    const std::vector<Loop>& loops, bool even_odd, double d, Cx& cx, bool& cut) {
  std::vector<doc::VRegion> regions;
  if (loops.empty()) return regions;
  if (loops.size() <= MAX_LOOPS && disjoint(loops)) {
    for (const auto& [li, hole] : containment(loops, even_odd)) {
      regions.push_back({lists[loops[li].contour], hole});
    }
    return regions;
  }
  doc::VRegion all;
  if (!even_odd) {
    for (const Loop& l : loops) {
      const auto& list = lists[l.contour];
      all.edges.insert(all.edges.end(), list.begin(), list.end());
    }
    return {std::move(all)};
  }
  std::vector<geom::Polyline> flat;
  for (const Contour& c : contours) {
    for (geom::Polyline& pl : c.closed_path().flatten(d * 1e-4)) flat.push_back(std::move(pl));
  }
  if (crossings(flat, MAX_CROSSINGS) < MAX_CROSSINGS) {
    cx.warn("an even-odd fill whose contours cross was cut into polygons");
    cut = true;
    return {};
  }
  cx.warn(
      "an even-odd fill crossing itself too often to cut into polygons is filled non-zero (where "
      "it crosses itself, areas the SVG leaves empty are filled)");
  for (const auto& list : lists) all.edges.insert(all.edges.end(), list.begin(), list.end());
  return {std::move(all)};
}

// ---- Layers ----------------------------------------------------------------------------------

double rounded_limit(double v) {
  return r4(v);
}

std::optional<std::vector<double>> dash_of(const svg::Stroke& s, double scale, Cx& cx) {
  if (!s.dasharray) return std::nullopt;
  std::vector<double> entries;
  for (const float v : *s.dasharray)
    entries.push_back(std::max(static_cast<double>(v), 0.0) * scale);
  // An odd list is repeated so that even places are dashes and odd ones gaps: 1 2 3 becomes 1 2 3
  // 1 2 3.
  if (entries.size() % 2 == 1) {
    const size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) entries.push_back(entries[i]);
  }
  double total = 0;
  for (const double e : entries) total += e;
  if (!(std::isfinite(total) && total > 0)) return std::nullopt;
  // fmod keeps the sign of the offset. With a total of 15, an offset of -3 becomes 12, the same
  // point of the pattern.
  double offset = std::fmod(scale * s.dashoffset, total);
  if (offset < 0) offset += total;
  if (!std::isfinite(offset)) offset = 0;
  std::vector<double> out;
  if (offset <= total * 1e-9 || total - offset <= total * 1e-9) {
    out = entries;
  } else {
    cx.warn(
        "a dash offset was folded into its dash pattern (a dash it splits loses its join there)");
    // Finds the entry i that the offset falls in and the part r of it already used up. What is
    // left of entry i opens the new list and r closes it, which keeps the period. For 10 5, an
    // offset of 4 gives 6 5 4 0. An offset of 12 lands in the gap with r = 2 and gives 0 3 10 2,
    // where the zero dash keeps dashes on even places.
    const size_t n = entries.size();
    size_t i = 0;
    double before = 0;
    while (i + 1 < n && before + entries[i] <= offset) before += entries[i++];
    const double r = offset - before;
    if (i % 2 == 1) out.push_back(0);
    out.push_back(entries[i] - r);
    for (size_t k = 1; k < n; ++k) out.push_back(entries[(i + k) % n]);
    out.push_back(r);
    if (i % 2 == 0) {
      out.push_back(0);
    } else if (s.cap != svg::LineCap::Butt) {
      cx.warn("a dash offset inside a gap of a capped dash pattern is approximate");
    }
  }
  for (double& e : out) e = r4(e);
  return out;
}

// Gives nothing, before taking an id, when the scaled width is not positive and finite or the
// paint converts to nothing. Width and dashes are multiplied by the single frame.scale, so `shape`
// lets strokes through to here only for similar frames.
std::optional<doc::StrokeLayer> stroke_layer(const svg::Stroke& s, const Frame& frame,
                                             const PaintFrame& pf, Cx& cx) {
  const double width = frame.scale * s.width;
  if (!(std::isfinite(width) && width > 0)) return std::nullopt;
  std::optional<doc::Paint> p = paint::convert(s.paint, pf, cx.warnings, s.opacity);
  if (!p) return std::nullopt;
  doc::StrokeLayer layer;
  layer.id = cx.take_id();
  layer.paint = std::move(*p);
  layer.width = doc::StrokeWidth::Uniform{doc::Bound<double>(r4(width))};
  layer.pos = doc::StrokePos::Center;
  switch (s.join) {
    case svg::LineJoin::Round:
      layer.join = doc::StrokeJoin::Round;
      break;
    case svg::LineJoin::Bevel:
      layer.join = doc::StrokeJoin::Bevel;
      break;
    case svg::LineJoin::MiterClip:
      cx.warn("miter-clip joins drawn as miter joins");
      [[fallthrough]];
    case svg::LineJoin::Miter:
      layer.join = doc::StrokeJoin::Miter;
      // 4 is SVG's default miter limit, so only other values are written to the layer.
      if (std::abs(static_cast<double>(s.miter_limit) - 4.0) > 1e-6) {
        layer.miter = rounded_limit(s.miter_limit);
      }
      break;
  }
  layer.dash = dash_of(s, frame.scale, cx);
  if (layer.dash) {
    if (s.cap == svg::LineCap::Round) layer.dashcap = "r";
    if (s.cap == svg::LineCap::Square) layer.dashcap = "sq";
  }
  return layer;
}

// The even-odd path resolved into simple polygons (non-zero).
geom::Path cut_even_odd(const geom::Path& path) {
  const std::optional<geom::Box> b = path.bounds();
  const double e = b ? std::max((*b)[2] - (*b)[0], (*b)[3] - (*b)[1]) : 1.0;
  const double tol = e > 0 && std::isfinite(e) ? std::max(e * 0x1p-14, 1e-9) : 0.001;
  std::vector<geom::Path> operand{path};
  return geom::to_path(geom::evaluate(geom::Operand::paths(std::move(operand)), tol));
}

// The angle in degrees of the long axis of the ellipse that a gradient's circle becomes under its
// own transform and then t. Other paints, and circles that stay circles, have no such axis and
// give nothing.
std::optional<double> radial_hint(const svg::Paint* paint, const Affine& t) {
  const auto* rg = paint ? std::get_if<svg::RadialGradient>(paint) : nullptr;
  if (!rg) return std::nullopt;
  const svg::Transform& g = rg->transform;
  // N = L·G (2×2), S = N·Nᵀ.
  const double n00 = t[0] * g.a + t[2] * g.b, n10 = t[1] * g.a + t[3] * g.b;
  const double n01 = t[0] * g.c + t[2] * g.d, n11 = t[1] * g.c + t[3] * g.d;
  const double s00 = n00 * n00 + n01 * n01, s11 = n10 * n10 + n11 * n11;
  const double s01 = n00 * n10 + n01 * n11;
  if (!std::isfinite(s00) || !std::isfinite(s11) || !std::isfinite(s01)) return std::nullopt;
  if (std::abs(s00 - s11) + 2 * std::abs(s01) <= (s00 + s11) * 1e-9) return std::nullopt;
  // With an identity t and a gradient stretched by 2 along y, s00 is 1, s11 is 4 and s01 is 0;
  // atan2 gives 180 degrees, and half of that, 90, is the y axis.
  return 0.5 * std::atan2(2 * s01, s00 - s11) * 57.29577951308232;
}

// Works in user space and returns an untransformed outline: t only feeds `res`, and the caller
// applies it to the result. Dashing comes before outlining, because each dash needs its own caps.
// A step that fails gives nothing.
std::optional<geom::Path> stroke_outline(const svg::PathData& data, const svg::Stroke& s,
                                         const Affine& t) {
  float res = static_cast<float>(std::max(std::hypot(t[0], t[2]), std::hypot(t[1], t[3])));
  if (!(std::isfinite(res) && static_cast<double>(res) > 0x1p-150)) res = 1;
  std::optional<raster::Path> source = geom::to_raster_path(path_of(data, svg::FillRule::NonZero));
  if (!source) return std::nullopt;
  if (s.dasharray) {
    auto pattern = raster::Dash::make(*s.dasharray, s.dashoffset);
    if (!pattern) return std::nullopt;
    source = raster::dash(*source, *pattern, res);
    if (!source) return std::nullopt;
  }
  raster::Stroke style;
  style.width = s.width;
  style.miter_limit = s.miter_limit;
  style.line_cap = s.cap == svg::LineCap::Round    ? raster::LineCap::Round
                   : s.cap == svg::LineCap::Square ? raster::LineCap::Square
                                                   : raster::LineCap::Butt;
  style.line_join = s.join == svg::LineJoin::Round   ? raster::LineJoin::Round
                    : s.join == svg::LineJoin::Bevel ? raster::LineJoin::Bevel
                                                     : raster::LineJoin::Miter;
  std::optional<raster::Path> outline = raster::stroke(*source, style, res);
  if (!outline) return std::nullopt;
  return geom::from_raster_path(*outline, false);
}

// The path in the reader's form, for the stroke outliner.
svg::PathData reader_path(const geom::Path& path) {
  // Points carry no marks of their own, so their order must follow the verbs: one for Move and
  // Line, two for Quad, three for Cubic, none for Close.
  svg::PathData out;
  auto pt = [](Pt p) { return svg::Point{static_cast<float>(p.x), static_cast<float>(p.y)}; };
  for (const geom::Seg& seg : path.segs) {
    if (const auto* m = std::get_if<geom::Seg::Move>(&seg.v)) {
      out.verbs.push_back(svg::Verb::Move);
      out.points.push_back(pt(m->to));
    } else if (const auto* l = std::get_if<geom::Seg::Line>(&seg.v)) {
      out.verbs.push_back(svg::Verb::Line);
      out.points.push_back(pt(l->to));
    } else if (const auto* q = std::get_if<geom::Seg::Quad>(&seg.v)) {
      out.verbs.push_back(svg::Verb::Quad);
      out.points.insert(out.points.end(), {pt(q->ctrl), pt(q->to)});
    } else if (const auto* c = std::get_if<geom::Seg::Cubic>(&seg.v)) {
      out.verbs.push_back(svg::Verb::Cubic);
      out.points.insert(out.points.end(), {pt(c->c1), pt(c->c2), pt(c->to)});
    } else {
      out.verbs.push_back(svg::Verb::Close);
    }
  }
  return out;
}

// A subpath of zero length draws its caps only: a dot of the stroke's width for round caps, a
// square of that side along the user-space axes for square caps. Splits `path` into the
// subpaths that have a length (kept in `rest`) and the caps of the others, in user space. A
// lone move draws nothing; "M x y Z" and "M x y L x y" draw a cap.
// Whether some subpath has segments but no length (checked before anything is copied).
bool has_zero_length(const geom::Path& path) {
  Pt start{};
  size_t segments = 0;
  bool same = true;
  for (const geom::Seg& seg : path.segs) {
    if (const auto* m = std::get_if<geom::Seg::Move>(&seg.v)) {
      if (segments > 0 && same) return true;
      start = m->to;
      segments = 0;
      same = true;
      continue;
    }
    ++segments;
    if (const auto* l = std::get_if<geom::Seg::Line>(&seg.v)) {
      same = same && l->to == start;
    } else if (const auto* q = std::get_if<geom::Seg::Quad>(&seg.v)) {
      same = same && q->ctrl == start && q->to == start;
    } else if (const auto* c = std::get_if<geom::Seg::Cubic>(&seg.v)) {
      same = same && c->c1 == start && c->c2 == start && c->to == start;
    } else {
      // The close itself was counted as a segment, so "M x y Z" answers true without any line.
      // `start` is kept, since drawing after a close goes on from the same point.
      if (same) return true;  // a close ends the subpath
      segments = 0;
      same = true;
    }
  }
  return segments > 0 && same;
}

// `rest` is written only once a zero-length subpath is known to exist, so a caller may use it only
// when caps come back. Butt caps draw nothing on such a subpath and leave early.
std::optional<geom::Path> zero_length_caps(const geom::Path& path, const svg::Stroke& s,
                                           geom::Path& rest) {
  if (s.cap == svg::LineCap::Butt || !has_zero_length(path)) return std::nullopt;
  geom::Path caps;
  rest = geom::Path{};
  rest.even_odd = path.even_odd;
  const double r = s.width / 2.0;
  constexpr double K = 0.5522847498307936;
  auto add_cap = [&](Pt c) {
    if (s.cap == svg::LineCap::Square) {
      caps.move_to(c.x - r, c.y - r);
      caps.line_to(c.x + r, c.y - r);
      caps.line_to(c.x + r, c.y + r);
      caps.line_to(c.x - r, c.y + r);
    } else {
      const double k = r * K;
      caps.move_to(c.x + r, c.y);
      caps.cubic_to(c.x + r, c.y + k, c.x + k, c.y + r, c.x, c.y + r);
      caps.cubic_to(c.x - k, c.y + r, c.x - r, c.y + k, c.x - r, c.y);
      caps.cubic_to(c.x - r, c.y - k, c.x - k, c.y - r, c.x, c.y - r);
      caps.cubic_to(c.x + k, c.y - r, c.x + r, c.y - k, c.x + r, c.y);
    }
    caps.close();
  };
  // The segments of the subpath being read, from its move on.
  std::vector<geom::Seg> current;
  Pt start{};
  bool same = true;  // every point of the subpath so far is its start
  // Sends the finished subpath to the caps or to `rest`; a lone move goes to neither.
  auto flush = [&] {
    if (current.size() > 1 && same) {
      add_cap(start);
    } else if (current.size() > 1) {
      rest.segs.insert(rest.segs.end(), current.begin(), current.end());
    }
    current.clear();
    same = true;
  };
  for (const geom::Seg& seg : path.segs) {
    if (const auto* m = std::get_if<geom::Seg::Move>(&seg.v)) {
      flush();
      start = m->to;
      current.push_back(seg);
      continue;
    }
    // Writes out the move that a close implies, so that the new subpath still starts at the right
    // point once it is copied to `rest`.
    if (current.empty()) current.push_back(geom::Seg::Move{start});  // after a close
    if (const auto* l = std::get_if<geom::Seg::Line>(&seg.v)) {
      same = same && l->to == start;
    } else if (const auto* q = std::get_if<geom::Seg::Quad>(&seg.v)) {
      same = same && q->ctrl == start && q->to == start;
    } else if (const auto* c = std::get_if<geom::Seg::Cubic>(&seg.v)) {
      same = same && c->c1 == start && c->c2 == start && c->to == start;
    }
    current.push_back(seg);
    if (std::holds_alternative<geom::Seg::Close>(seg.v)) flush();
  }
  flush();
  if (caps.is_empty()) return std::nullopt;
  return caps;
}

void append(std::vector<Piece>& to, std::vector<Piece> from) {
  for (Piece& p : from) to.push_back(std::move(p));
}

}  // namespace

// In a closed contour the last segment already ends at points[0]; in an open one, the close joins
// the two ends with a straight line.
geom::Path Contour::closed_path() const {
  geom::Path p;
  if (points.empty()) return p;
  p.move_to(points[0].x, points[0].y);
  for (size_t i = 0; i < controls.size(); ++i) {
    const Pt end = points[(i + 1) % points.size()];
    if (curve[i]) {
      p.cubic_to(controls[i].first.x, controls[i].first.y, controls[i].second.x,
                 controls[i].second.y, end.x, end.y);
    } else {
      p.line_to(end.x, end.y);
    }
  }
  p.close();
  return p;
}

std::optional<geom::Box> bounds(const std::vector<Contour>& contours) {
  std::optional<geom::Box> out;
  auto add = [&](const geom::Box& b) {
    if (!out) {
      out = b;
    } else {
      out = geom::Box{std::min((*out)[0], b[0]), std::min((*out)[1], b[1]),
                      std::max((*out)[2], b[2]), std::max((*out)[3], b[3])};
    }
  };
  for (const Contour& c : contours) {
    for (size_t i = 0; i < c.controls.size(); ++i) {
      const Pt a = c.points[i], b = c.points[(i + 1) % c.points.size()];
      if (c.curve[i]) {
        add(geom::Cubic{a, c.controls[i].first, c.controls[i].second, b}.bounds());
      } else {
        add({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
      }
    }
  }
  return out;
}

// True only if the sweep finished without contact, so loops too crowded to check count as not
// disjoint. Edges of one loop are compared with each other as well, so a loop that crosses itself
// also fails.
bool disjoint(const std::vector<Loop>& loops) {
  std::vector<SweepEdge> edges;
  size_t total = 0;
  for (const Loop& l : loops) total += l.points.size();
  edges.reserve(total);
  for (size_t i = 0; i < loops.size(); ++i) push_edges(edges, loops[i].points, narrow(i));
  bool met = false;
  const bool finished = sweep(edges, [&](const SweepEdge& a, const SweepEdge& b) {
    met = crosses(a, b) || touches(a, b);
    return met;
  });
  return finished && !met;
}

// Counts proper crossings within and between polylines, each taken as closed. The answer is
// stop_at when that many were found or when the sweep gave up, so only a smaller result is a true
// count.
size_t crossings(const std::vector<geom::Polyline>& polylines, size_t stop_at) {
  std::vector<SweepEdge> edges;
  for (size_t i = 0; i < polylines.size(); ++i) push_edges(edges, polylines[i].points, narrow(i));
  size_t count = 0;
  const bool finished = sweep(edges, [&](const SweepEdge& a, const SweepEdge& b) {
    if (crosses(a, b)) ++count;
    return count >= stop_at;
  });
  return finished ? count : stop_at;
}

// Needs loops that neither touch nor cross, as `disjoint` reports, because one point of a loop
// then stands for all of it. Each outer loop is returned with false, followed by its holes with
// true. Loops that change nothing, such as a filled one directly inside a filled one, are left
// out.
std::vector<std::pair<size_t, bool>> containment(const std::vector<Loop>& loops, bool even_odd) {
  const size_t n = loops.size();
  // Candidates for containing loop i start at a smaller or equal left edge: walk the loops
  // sorted by their left edge and stop at the first that starts further right.
  // A loop containing loop i spans i's left edge. Sweeping the loops by their left edges and
  // keeping those whose right edge the sweep has not passed yet, each loop meets only the
  // loops standing over its left edge.
  std::vector<uint32_t> by_left(n);
  for (size_t i = 0; i < n; ++i) by_left[i] = narrow(i);
  std::sort(by_left.begin(), by_left.end(),
            [&](uint32_t a, uint32_t b) { return loops[a].bbox[0] < loops[b].bbox[0]; });
  std::vector<std::vector<uint32_t>> containers(n);
  std::vector<uint32_t> active;
  size_t next = 0;
  for (const uint32_t i : by_left) {
    const geom::Box& bi = loops[i].bbox;
    while (next < n && loops[by_left[next]].bbox[0] <= bi[0]) active.push_back(by_left[next++]);
    size_t keep = 0;
    for (const uint32_t j : active) {
      if (loops[j].bbox[2] >= bi[0]) active[keep++] = j;
    }
    active.resize(keep);
    for (const uint32_t j : active) {
      const geom::Box& bj = loops[j].bbox;
      if (j == i || bj[2] < bi[2] || bj[1] > bi[1] || bj[3] < bi[3]) continue;
      if (winding(loops[j].points, loops[i].points[0]) != 0) containers[i].push_back(j);
    }
  }
  std::vector<size_t> depth(n), order(n);
  std::vector<std::optional<size_t>> parent(n);
  for (size_t i = 0; i < n; ++i) {
    depth[i] = containers[i].size();
    order[i] = i;
  }
  for (size_t i = 0; i < n; ++i) {
    // The containers of a loop are nested in one another, so the deepest of them is its direct
    // parent.
    for (const uint32_t j : containers[i]) {
      if (!parent[i] || depth[j] > depth[*parent[i]] ||
          (depth[j] == depth[*parent[i]] && j > *parent[i])) {
        parent[i] = j;
      }
    }
  }
  // A parent has a smaller depth than its children, so this order sets wind, filled and root
  // before a child reads them.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return std::pair(depth[a], a) < std::pair(depth[b], b); });
  std::vector<long> wind(n, 0);
  std::vector<bool> filled(n, false), hole(n, false);
  std::vector<std::optional<size_t>> root(n);
  for (const size_t i : order) {
    // Three nested loops of one direction wind to 1, 2 and 3, or to -1, -2 and -3. Non-zero fills
    // them all, and only the outermost is returned. Even-odd fills depths 0 and 2: the first loop
    // gets the second as its hole, and the third starts a region of its own.
    wind[i] = (parent[i] ? wind[*parent[i]] : 0) + (loops[i].area > 0 ? 1 : -1);
    filled[i] = even_odd ? depth[i] % 2 == 0 : wind[i] != 0;
    if (filled[i] && (!parent[i] || !filled[*parent[i]])) {
      root[i] = i;
    } else {
      root[i] = parent[i] ? root[*parent[i]] : std::nullopt;
      hole[i] = parent[i] && filled[*parent[i]] && !filled[i];
    }
  }
  std::vector<std::vector<size_t>> holes_of(n);
  for (size_t i = 0; i < n; ++i) {
    if (hole[i] && root[i]) holes_of[*root[i]].push_back(i);
  }
  std::vector<std::pair<size_t, bool>> out;
  for (size_t i = 0; i < n; ++i) {
    if (root[i] != i) continue;
    out.push_back({i, false});
    for (const size_t h : holes_of[i]) out.push_back({h, true});
  }
  return out;
}

// Splits the transform into frame.residual, which is baked into the points, and a turn by
// frame.angle plus the translation, which become the element's rotation and position. Gives
// nothing for a transform that collapses the plane, a path without segments or paints that all
// convert to nothing.
std::vector<Piece> vector(const geom::Path& path, const Affine& t, const Frame& frame,
                          const VectorPaint& paint, const std::string& name, Cx& cx) {
  const double det = t[0] * t[3] - t[1] * t[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return {};
  const geom::Path local = path.transform(frame.residual);
  const std::optional<geom::Box> pb = local.bounds();
  const double tol = pb ? std::max({(*pb)[2] - (*pb)[0], (*pb)[3] - (*pb)[1], 1e-9}) * 1e-9 : 1e-9;
  std::vector<Contour> contours = contours_of(local, tol);
  const std::optional<geom::Box> cb = bounds(contours);
  if (!cb) return {};
  const Pt m{(*cb)[0], (*cb)[1]};
  const double w = (*cb)[2] - (*cb)[0], h = (*cb)[3] - (*cb)[1];
  shift(contours, m);

  doc::VectorNetwork net;
  const auto lists = build_network(contours, paint.stroke, net);
  if (paint.fill) {
    const double d = std::max({w, h, 1e-9});
    bool cut = false;
    net.regions = regions_of(contours, lists, loops_of(contours, d), path.even_odd, d, cx, cut);
    if (cut) {
      // The cut path replaces the fill alone. The stroke must follow the original contours, so it
      // becomes an element of its own above the fill. Only an even_odd path can set `cut`, so
      // cut_even_odd must return a non-zero one for the recursion to end.
      std::vector<Piece> out =
          vector(cut_even_odd(path), t, frame, {paint.fill, paint.fill_opacity, nullptr}, name, cx);
      if (paint.stroke) append(out, vector(path, t, frame, {nullptr, 1, paint.stroke}, name, cx));
      return out;
    }
  }
  net.no_regions = net.regions.empty();

  // Placement: the unrotated box turns about its centre.
  const double rad = frame.angle * std::numbers::pi / 180.0;
  const double cs = std::cos(rad), sn = std::sin(rad);
  const Pt c{w / 2, h / 2};
  const Pt mc = m + c;
  // Turns the box's centre about the origin, adds the translation and steps back by half the size.
  // For a 10 by 4 box with m at (0, 0), a turn of 90 degrees and no translation, the centre (5, 2)
  // goes to (-2, 5) and pos is (-7, 3).
  const Pt pos = Pt{t[4], t[5]} + Pt{cs * mc.x - sn * mc.y, sn * mc.x + cs * mc.y} - c;
  // L⁻¹·R(θ): the user-space images of the local axes.
  const double id = 1 / det;
  // The inverse of t's linear part; dividing by det is why a det near zero is turned away at the
  // top.
  const double li00 = t[3] * id, li10 = -t[1] * id, li01 = -t[2] * id, li11 = t[0] * id;
  PaintFrame pf;
  pf.m = {li00 * cs + li01 * sn, li10 * cs + li11 * sn, -li00 * sn + li01 * cs,
          -li10 * sn + li11 * cs};
  // The box's corner in user space. For a scale of 2 without rotation, pf.m has 0.5 on its
  // diagonal, and an m of (20, 10) gives (10, 5).
  pf.o = {pf.m[0] * m.x + pf.m[2] * m.y, pf.m[1] * m.x + pf.m[3] * m.y};
  pf.w = w;
  pf.h = h;

  doc::Element e(cx.take_id(), doc::ElementKind(doc::ElementKind::Vector{std::move(net)}));
  if (paint.fill) {
    if (auto p = paint::convert(*paint.fill, pf, cx.warnings, paint.fill_opacity)) {
      e.fills.push_back(doc::FillLayer{.id = cx.take_id(), .paint = std::move(*p)});
    }
  }
  if (paint.stroke) {
    if (auto layer = stroke_layer(*paint.stroke, frame, pf, cx))
      e.strokes.push_back(std::move(*layer));
  }
  if (e.fills.empty() && e.strokes.empty()) return {};
  e.name = name;
  e.size = doc::Size{doc::Dim::Fixed{r4(w)}, doc::Dim::Fixed{r4(h)}};
  if (frame.angle != 0) e.rare.mut().rotation = frame.angle;
  std::vector<Piece> out;
  out.push_back({std::move(e), Box4{pos.x, pos.y, w, h}});
  return out;
}

// Decides how many elements a shape needs and in which order they are drawn. `outline_source` is
// the path in the reader's form and is used only where the stroke becomes an outline; when it is
// null, that branch gives no stroke.
std::vector<Piece> shape(const geom::Path& path, const svg::PathData* outline_source,
                         const Affine& t, const ShapeStyle& style, const std::string& name,
                         Cx& cx) {
  const svg::Paint* fill = style.fill ? &*style.fill : nullptr;
  const svg::Stroke* stroke = style.stroke && style.stroke->width > 0 ? style.stroke : nullptr;
  if (!fill && !stroke) return {};
  // One element has one rotation, so the fill's gradient chooses the axes, and the stroke's
  // gradient does so only when there is no fill.
  const std::optional<double> hint =
      radial_hint(fill ? fill : (stroke ? &stroke->paint : nullptr), t);
  const Frame frame = Frame::of(t, hint);
  if (!stroke) return vector(path, t, frame, {fill, style.fill_opacity, nullptr}, name, cx);
  geom::Path stroked;
  if (std::optional<geom::Path> caps = zero_length_caps(path, *stroke, stroked)) {
    // The caps are filled with the stroke's paint where the stroke would be drawn; the
    // subpaths with a length are stroked as usual.
    const Frame cframe = Frame::of(t, radial_hint(&stroke->paint, t));
    std::vector<Piece> dots =
        vector(*caps, t, cframe, {&stroke->paint, stroke->opacity, nullptr}, name, cx);
    // Without the fill, the recursion draws just the stroke of the remaining subpaths. These all
    // have a length, so zero_length_caps gives nothing there and the recursion goes no deeper.
    ShapeStyle rest = style;
    rest.fill.reset();
    std::vector<Piece> lines;
    if (!stroked.is_empty()) {
      // Built anew from the remaining subpaths, because `outline_source` may still hold the
      // zero-length ones.
      const svg::PathData source = reader_path(stroked);
      lines = shape(stroked, &source, t, rest, name, cx);
    }
    append(lines, std::move(dots));
    std::vector<Piece> filled;
    if (fill) filled = vector(path, t, frame, {fill, style.fill_opacity, nullptr}, name, cx);
    if (style.stroke_first) {
      append(lines, std::move(filled));
      return lines;
    }
    append(filled, std::move(lines));
    return filled;
  }
  std::vector<Piece> out;
  // Under a similarity the stroke keeps one width in every direction and can stay a stroke layer.
  // An element holding both paints has its stroke above its fill, so stroke_first needs two
  // elements.
  if (frame.similar) {
    if (fill && style.stroke_first) {
      append(out, vector(path, t, frame, {nullptr, 1, stroke}, name, cx));
      append(out, vector(path, t, frame, {fill, style.fill_opacity, nullptr}, name, cx));
    } else {
      append(out, vector(path, t, frame, {fill, style.fill_opacity, stroke}, name, cx));
    }
    return out;
  }
  cx.warn("a stroke under a skew or non-uniform scale was converted to a filled outline");
  std::vector<Piece> outline;
  if (fill) append(out, vector(path, t, frame, {fill, style.fill_opacity, nullptr}, name, cx));
  if (outline_source) {
    // Outlined in user space and transformed afterwards, so that the width of the stroke is skewed
    // along with the path.
    if (std::optional<geom::Path> o = stroke_outline(*outline_source, *stroke, t)) {
      const Frame sframe = Frame::of(t, radial_hint(&stroke->paint, t));
      outline =
          vector(*o, t, sframe, {&stroke->paint, stroke->opacity, nullptr}, name + " stroke", cx);
    }
  }
  if (style.stroke_first) {
    append(outline, std::move(out));
    return outline;
  }
  append(out, std::move(outline));
  return out;
}

}  // namespace pelm::editor::import::geometry
