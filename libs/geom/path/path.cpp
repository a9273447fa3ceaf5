/*
 * Derives mapped copies, point lists, bounds and subpaths from a path's segment list, and reverses
 * subpaths or writes them back as segments. Splitting into subpaths is a single pass that
 * remembers the last move, because later drawing may resume from it. An edge stores no start
 * point: that is the end of the edge before it, or the subpath's start for the first edge, so
 * reversal has to look one step back.
 */
#include "geom/path/path.h"

#include <algorithm>

namespace pelm::geom {

namespace {

template <class F>
void for_each_point(const Seg& s, F&& f) {
  switch (s.v.index()) {
    case 0:
      f(std::get<Seg::Move>(s.v).to);
      break;
    case 1:
      f(std::get<Seg::Line>(s.v).to);
      break;
    case 2: {
      const auto& q = std::get<Seg::Quad>(s.v);
      f(q.ctrl);
      f(q.to);
      break;
    }
    case 3: {
      const auto& c = std::get<Seg::Cubic>(s.v);
      f(c.c1);
      f(c.c2);
      f(c.to);
      break;
    }
    default:
      break;
  }
}

}  // namespace

Pt Edge::end() const {
  return std::visit([](const auto& e) { return e.to; }, v);
}

Path Path::transform(const Matrix& m) const {
  Path out;
  out.even_odd = even_odd;
  out.segs.reserve(segs.size());
  for (const Seg& s : segs) {
    Seg t = s;
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, Seg::Quad>) {
            c.ctrl = apply(m, c.ctrl);
          } else if constexpr (std::is_same_v<C, Seg::Cubic>) {
            c.c1 = apply(m, c.c1);
            c.c2 = apply(m, c.c2);
          }
          // The lambda is compiled for every case, and `Close` has no `to`, so this test must be
          // made at compile time.
          if constexpr (!std::is_same_v<C, Seg::Close>) c.to = apply(m, c.to);
        },
        t.v);
    out.segs.push_back(t);
  }
  return out;
}

std::vector<Pt> Path::points() const {
  std::vector<Pt> out;
  out.reserve(segs.size() * 2);
  for (const Seg& s : segs) for_each_point(s, [&](Pt p) { out.push_back(p); });
  return out;
}

std::optional<Box> Path::bounds() const {
  std::optional<Box> box;
  for (const Seg& s : segs) {
    for_each_point(s, [&](Pt p) {
      // A NaN in the first point would stay in the box for good, since every later comparison with
      // it is false.
      if (!p.is_finite()) return;
      if (!box) {
        box = Box{p.x, p.y, p.x, p.y};
        return;
      }
      Box& b = *box;
      b[0] = std::min(b[0], p.x);
      b[1] = std::min(b[1], p.y);
      b[2] = std::max(b[2], p.x);
      b[3] = std::max(b[3], p.y);
    });
  }
  return box;
}

std::vector<Subpath> Path::subpaths() const {
  std::vector<Subpath> out;
  std::optional<Subpath> cur;
  Pt last_move{};
  bool after_close = true;
  auto finish = [&] {
    // Moving out of `*cur` leaves the optional engaged, so the reset below is what shows later
    // segments that no subpath is open.
    if (cur && !cur->edges.empty()) out.push_back(std::move(*cur));
    cur.reset();
  };
  for (const Seg& s : segs) {
    switch (s.v.index()) {
      case 0: {
        last_move = std::get<Seg::Move>(s.v).to;
        if (cur && (!cur->edges.empty() || cur->closed)) {
          finish();
          cur = Subpath{{}, last_move, false};
        } else if (cur) {
          cur->start = last_move;
        } else {
          cur = Subpath{{}, last_move, false};
        }
        after_close = false;
        break;
      }
      case 1:
      case 2:
      case 3: {
        // After move (5,5), close, line (6,5), the close has dropped the edgeless subpath, but
        // `last_move` is still (5,5) and the line starts there.
        if (!cur || after_close) {
          finish();
          cur = Subpath{{}, last_move, false};
        }
        if (const auto* l = std::get_if<Seg::Line>(&s.v)) {
          cur->edges.emplace_back(*l);
        } else if (const auto* q = std::get_if<Seg::Quad>(&s.v)) {
          cur->edges.emplace_back(*q);
        } else {
          cur->edges.emplace_back(std::get<Seg::Cubic>(s.v));
        }
        after_close = false;
        break;
      }
      default:
        if (cur) {
          cur->closed = true;
          finish();
        }
        after_close = true;
        break;
    }
  }
  finish();
  return out;
}

bool Path::is_empty() const {
  // Indices 1 to 3 are the line, quadratic and cubic, so this depends on the case order in `Seg`.
  return std::none_of(segs.begin(), segs.end(), [](const Seg& s) {
    const size_t i = s.v.index();
    return i >= 1 && i <= 3;
  });
}

std::optional<Pt> Subpath::end_tangent() const {
  const Pt last = end();
  // Walk the points backwards: the last edge's own points first, then earlier edges, then the
  // start.
  std::optional<Pt> from;
  auto consider = [&](Pt p) {
    if (from) return true;
    const double d = (last - p).len();
    // Nearer points give no reliable direction. With line (10,0) and cubic (20,0), (30,10),
    // (30,10), the last two points are at distance 0 and (20,0) gives about (0.707, 0.707).
    if (d > 1e-12) from = (last - p) * (1.0 / d);
    return from.has_value();
  };
  for (size_t i = edges.size(); i-- > 0;) {
    const Edge& e = edges[i];
    bool done = false;
    if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
      done = consider(c->to) || consider(c->c2) || consider(c->c1);
    } else if (const auto* q = std::get_if<Edge::Quad>(&e.v)) {
      done = consider(q->to) || consider(q->ctrl);
    } else {
      done = consider(std::get<Edge::Line>(e.v).to);
    }
    if (done) return from;
  }
  consider(start);
  return from;
}

void Subpath::push_into(Path& out) const {
  out.segs.push_back(Seg::Move{start});
  // Edges and segments share the same case types, so each one converts to a `Seg` directly.
  for (const Edge& e : edges) std::visit([&](const auto& c) { out.segs.push_back(c); }, e.v);
  if (closed) out.close();
}

Subpath Subpath::clone_reversed() const {
  Subpath r;
  r.closed = closed;
  r.start = end();
  r.edges.reserve(edges.size());
  for (size_t i = edges.size(); i-- > 0;) {
    // The reversed edge must end where this one began. From (0,0) with lines to (10,0) and (10,5),
    // the result starts at (10,5) with lines to (10,0) and (0,0).
    const Pt from = i == 0 ? start : edges[i - 1].end();
    const Edge& e = edges[i];
    if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
      r.edges.emplace_back(Edge::Cubic{c->c2, c->c1, from});
    } else if (const auto* q = std::get_if<Edge::Quad>(&e.v)) {
      r.edges.emplace_back(Edge::Quad{q->ctrl, from});
    } else {
      r.edges.emplace_back(Edge::Line{from});
    }
  }
  return r;
}

}  // namespace pelm::geom
