#include "geom/stroke/cap_plan.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "geom/internal/curve.h"
#include "geom/shape/shapes.h"

namespace pelm::geom {

namespace {

bool is_plain(Cap c) {
  return c == Cap::None || c == Cap::Round || c == Cap::Square;
}

// The caps of each subpath: none for closed ones, the style's caps for every open one when it
// has them, else the source's pairs in order.
std::vector<std::optional<CapPair>> caps_per_subpath(const std::vector<Subpath>& subs,
                                                     const StrokeSource& src,
                                                     const StrokeStyle& style) {
  std::vector<std::optional<CapPair>> out;
  out.reserve(subs.size());
  for (size_t i = 0; i < subs.size(); ++i) {
    if (subs[i].closed) {
      out.emplace_back();
    } else if (style.caps) {
      out.push_back(*style.caps);
    } else {
      out.push_back(i < src.caps.size() ? src.caps[i] : CapPair{Cap::None, Cap::None});
    }
  }
  return out;
}

// The cap the stroker draws for every end: the one plain cap all open ends share, or the dash
// cap of a dashed stroke; None otherwise.
Cap uniform_cap(const std::vector<std::optional<CapPair>>& caps, const StrokeStyle& style) {
  std::optional<Cap> uniform;
  bool any = false, equal = true;
  Cap first = Cap::None;
  for (const auto& pair : caps) {
    if (!pair) continue;
    for (Cap c : {pair->first, pair->second}) {
      if (!any) first = c;
      equal = equal && c == first;
      any = true;
    }
  }
  if (any && equal && is_plain(first)) uniform = first;
  if (style.dash) {
    std::optional<Cap> dash_cap = style.dashcap;
    if (!dash_cap && style.caps) dash_cap = style.caps->first;
    if (dash_cap && is_plain(*dash_cap)) uniform = *dash_cap;
  }
  return uniform.value_or(Cap::None);
}

void push_polygon(Path& out, std::initializer_list<Pt> pts) {
  bool first = true;
  for (Pt p : pts) {
    if (first) {
      out.move_to(p.x, p.y);
    } else {
      out.line_to(p.x, p.y);
    }
    first = false;
  }
  out.close();
}

// A circle through (c.x + r, c.y), clockwise on screen or against it. Nothing for a radius
// that is not positive and finite.
void push_circle_turning(Path& out, Pt c, double r, bool clockwise) {
  if (!(r > 0) || !std::isfinite(r)) return;
  const double h = CIRCLE_K * r, s = clockwise ? 1.0 : -1.0;
  out.move_to(c.x + r, c.y);
  out.cubic_to(c.x + r, c.y + s * h, c.x + h, c.y + s * r, c.x, c.y + s * r);
  out.cubic_to(c.x - h, c.y + s * r, c.x - r, c.y + s * h, c.x - r, c.y);
  out.cubic_to(c.x - r, c.y - s * h, c.x - h, c.y - s * r, c.x, c.y - s * r);
  out.cubic_to(c.x + h, c.y - s * r, c.x + r, c.y - s * h, c.x + r, c.y);
  out.close();
}

// The shape of `cap` at end point p with outward direction d. Every shape winds the way the
// stroker's outlines do (negative shoelace area with y down).
void push_cap_shape(Path& out, Cap cap, Pt p, Pt d, double w) {
  const Pt n{-d.y, d.x};
  switch (cap) {
    case Cap::Square: {
      const Pt side = n * (0.5 * w), depth = d * (SQUARE_CAP_DEPTH * w);
      push_polygon(out, {p + side, p + side + depth, p - side + depth, p - side});
      break;
    }
    case Cap::Arrow: {
      const Pt base = p - d * (ARROW_LENGTH * w), half = n * (ARROW_HALF_WIDTH * w);
      push_polygon(out, {p, base - half, base + half});
      break;
    }
    case Cap::Circle:
      push_circle_turning(out, p, DOT_RADIUS * w, false);
      break;
    case Cap::Round:
      push_circle_turning(out, p, ROUND_CAP_RADIUS * w, false);
      break;
    case Cap::None:
      break;
  }
}

double edge_length(Pt from, const Edge& e) {
  if (const auto* q = std::get_if<Edge::Quad>(&e.v)) {
    double len = 0;
    Pt prev = from;
    for (int i = 1; i <= 32; ++i) {
      const Pt p = internal::quad_at(from, q->ctrl, q->to, i / 32.0);
      len += (p - prev).len();
      prev = p;
    }
    return len;
  }
  if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
    double len = 0;
    Pt prev = from;
    for (int i = 1; i <= 32; ++i) {
      const Pt p = internal::cubic_at(from, c->c1, c->c2, c->to, i / 32.0);
      len += (p - prev).len();
      prev = p;
    }
    return len;
  }
  return (std::get<Edge::Line>(e.v).to - from).len();
}

// The parameter at which a curve has run `f` of its length, from a 64-step arc-length table.
template <class At>
double param_at_fraction(At at, double f) {
  std::array<double, 65> table;
  table[0] = 0;
  Pt prev = at(0.0);
  for (int j = 1; j <= 64; ++j) {
    const Pt p = at(j / 64.0);
    table[j] = table[j - 1] + (p - prev).len();
    prev = p;
  }
  const double target = f * table[64];
  int j = 1;
  while (j < 64 && table[j] < target) ++j;
  const double step = table[j] - table[j - 1];
  const double within = step > 0 ? std::clamp((target - table[j - 1]) / step, 0.0, 1.0) : 1.0;
  return (j - 1 + within) / 64.0;
}

// The first fraction `f` (by length) of edge `e` starting at `from`.
Edge cut_edge(Pt from, const Edge& e, double f) {
  if (const auto* q = std::get_if<Edge::Quad>(&e.v)) {
    const double t =
        param_at_fraction([&](double s) { return internal::quad_at(from, q->ctrl, q->to, s); }, f);
    const internal::QuadPart part = internal::quad_head(from, q->ctrl, q->to, t);
    return Edge::Quad{part.ctrl, part.to};
  }
  if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
    const double t = param_at_fraction(
        [&](double s) { return internal::cubic_at(from, c->c1, c->c2, c->to, s); }, f);
    const internal::CubicPart part = internal::cubic_head(from, c->c1, c->c2, c->to, t);
    return Edge::Cubic{part.c1, part.c2, part.to};
  }
  const Pt to = std::get<Edge::Line>(e.v).to;
  return Edge::Line{from + (to - from) * f};
}

}  // namespace

void push_circle(Path& path, double cx, double cy, double r) {
  push_circle_turning(path, {cx, cy}, r, true);
}

Subpath trim_end(const Subpath& sp, double length) {
  if (!(length > 0) || sp.edges.empty()) return sp;
  Subpath out = sp;
  double remaining = length;
  auto start_of = [&](size_t i) { return i == 0 ? out.start : out.edges[i - 1].end(); };
  size_t last = out.edges.size() - 1;
  double len = edge_length(start_of(last), out.edges[last]);
  while (last > 0 && remaining >= len) {
    remaining -= len;
    out.edges.pop_back();
    --last;
    len = edge_length(start_of(last), out.edges[last]);
  }
  double f = (len - remaining) / std::max(len, 1e-12);
  // At least 5 % of the edge stays, also when the lengths are not numbers.
  f = f >= 0.05 ? std::min(f, 1.0) : 0.05;
  out.edges[last] = cut_edge(start_of(last), out.edges[last], f);
  return out;
}

CapPlan plan_caps(const StrokeSource& src, const StrokeStyle& style, double width) {
  const std::vector<Subpath> subs = src.path.subpaths();
  const std::vector<std::optional<CapPair>> caps = caps_per_subpath(subs, src, style);
  CapPlan plan;
  plan.line_cap = uniform_cap(caps, style);
  const bool all_stroker = std::all_of(caps.begin(), caps.end(), [&](const auto& pair) {
    return !pair || (pair->first == plan.line_cap && pair->second == plan.line_cap);
  });
  const bool drawable = width > 0 && std::isfinite(width);
  if (all_stroker || !drawable) {
    plan.path = src.path;
    return plan;
  }
  plan.path.even_odd = src.path.even_odd;
  const double w = width;
  for (size_t i = 0; i < subs.size(); ++i) {
    const Subpath& sp = subs[i];
    if (!caps[i]) {
      sp.push_into(plan.path);
      continue;
    }
    const auto [a, b] = *caps[i];
    const Pt start = sp.start, end = sp.end();
    const std::optional<Pt> start_dir = sp.clone_reversed().end_tangent();
    const std::optional<Pt> end_dir = sp.end_tangent();
    Subpath cut = sp;
    if (b == Cap::Arrow && end_dir) cut = trim_end(cut, ARROW_TRIM * w);
    if (a == Cap::Arrow && start_dir) {
      cut = trim_end(cut.clone_reversed(), ARROW_TRIM * w).clone_reversed();
    }
    cut.push_into(plan.path);
    if (a != plan.line_cap && start_dir) push_cap_shape(plan.shapes, a, start, *start_dir, w);
    if (b != plan.line_cap && end_dir) push_cap_shape(plan.shapes, b, end, *end_dir, w);
  }
  return plan;
}

}  // namespace pelm::geom
