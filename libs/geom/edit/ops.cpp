// Node editing on an edit path: hit tests, inserting and deleting nodes, moving nodes and
// handles, node types, opening and closing chains, and finding chain ends for the pen.
#include <algorithm>
#include <cmath>

#include "geom/edit/edit_path.h"
#include "geom/internal/vec.h"

namespace pelm::geom {

namespace {

using internal::is_zero;
using internal::unit_or_zero;

Pt mapped(const Matrix& m, Pt p) {
  return geom::apply(m, p);
}

// The subpath index is tested first, so the second test never indexes past the end of subpaths.
bool valid(const EditPath& p, size_t s, size_t n) {
  return s < p.subpaths.size() && n < p.subpaths[s].nodes.size();
}

// Strict improvement within the tolerance; ties keep the earlier candidate.
template <class T>
void consider(std::optional<std::pair<double, T>>& best, double d, double tol, T value) {
  // A not-a-number distance fails the first comparison, so it can never become the best candidate.
  if (d <= tol && (!best || d < best->first)) best = std::pair{d, std::move(value)};
}

// Cheap tests that let a hit test skip points and segments that cannot be within reach.
struct Reach {
  Pt at;
  double tol;
  double bound2;  // squared distances above this are surely beyond the tolerance; 0: no skip

  // The factor 1 + 1e-9 leaves room for rounding, so a point right at the tolerance still reaches
  // the exact test: a tolerance of 5 skips only squares above 25.000000025. Below 1e-100 skipping
  // is turned off, because squares of tiny values lose precision or underflow to zero.
  Reach(Pt p, double t) : at(p), tol(t), bound2(t >= 1e-100 ? t * t * (1 + 1e-9) : 0) {}

  // False only when q is surely farther than the tolerance (measured without a square root).
  bool may_hold(Pt q) const {
    if (bound2 == 0) return true;
    Pt d = q - at;
    // Written as a negated comparison so that a not-a-number square answers true and the decision
    // is left to `consider`.
    return !(d.x * d.x + d.y * d.y > bound2);
  }

  // True when all four control points lie beyond the tolerance on one side, so the curve does.
  // Comparisons with a not-a-number coordinate are false, which keeps such segments.
  bool beyond_hull(const Cubic& c) const {
    auto all = [&](auto beyond) {
      return beyond(c.p0) && beyond(c.p1) && beyond(c.p2) && beyond(c.p3);
    };
    return all([&](Pt p) { return p.x - at.x > tol; }) ||
           all([&](Pt p) { return at.x - p.x > tol; }) ||
           all([&](Pt p) { return p.y - at.y > tol; }) ||
           all([&](Pt p) { return at.y - p.y > tol; });
  }
};

}  // namespace

// Nodes, handles and segments are searched in that order, and the first pass that finds anything
// decides, so a node within tolerance wins over a nearer handle. Distances are taken after mapping
// through `m`, so `x`, `y` and `tolerance` are in the mapped space.
std::optional<NodeHit> EditPath::hit_test(const Matrix& m, const HandleScope& scope, double x,
                                          double y, double tolerance) const {
  // A negative, infinite or not-a-number tolerance becomes 0, which leaves only exact hits.
  double tol = tolerance >= 0 && std::isfinite(tolerance) ? tolerance : 0;
  Pt at{x, y};
  Reach near{at, tol};
  std::optional<std::pair<double, NodeRef>> node;
  for (size_t s = 0; s < subpaths.size(); ++s) {
    for (size_t n = 0; n < subpaths[s].nodes.size(); ++n) {
      Pt q = mapped(m, subpaths[s].nodes[n].pos);
      if (near.may_hold(q)) consider(node, (q - at).len(), tol, NodeRef{s, n});
    }
  }
  if (node) return NodeHit{NodeHit::Node{node->second}};

  std::optional<std::pair<double, NodeHit::Handle>> handle;
  auto test_handles = [&](NodeRef r) {
    // The refs of an Only scope come from the caller, so those out of range are skipped.
    if (!valid(*this, r.subpath, r.node)) return;
    const EditSubpath& sp = subpaths[r.subpath];
    const PathNode& pn = sp.nodes[r.node];
    // A zero handle coincides with its node, which the first pass has already tested and missed.
    if (sp.has_in(r.node) && !is_zero(pn.handle_in)) {
      consider(handle, (mapped(m, pn.pos + pn.handle_in) - at).len(), tol,
               NodeHit::Handle{r, HandleSide::In});
    }
    if (sp.has_out(r.node) && !is_zero(pn.handle_out)) {
      consider(handle, (mapped(m, pn.pos + pn.handle_out) - at).len(), tol,
               NodeHit::Handle{r, HandleSide::Out});
    }
  };
  if (std::holds_alternative<HandleScope::All>(scope.v)) {
    for (size_t s = 0; s < subpaths.size(); ++s) {
      for (size_t n = 0; n < subpaths[s].nodes.size(); ++n) test_handles(NodeRef{s, n});
    }
  } else if (const auto* only = std::get_if<HandleScope::Only>(&scope.v)) {
    for (NodeRef r : only->nodes) test_handles(r);
  }
  if (handle) return NodeHit{handle->second};

  std::optional<std::pair<double, NodeHit::Segment>> seg;
  for (size_t s = 0; s < subpaths.size(); ++s) {
    const EditSubpath& sp = subpaths[s];
    size_t count = sp.segment_count();
    if (count == 0) continue;
    Pt start = mapped(m, sp.nodes[0].pos);
    for (size_t i = 0; i < count; ++i) {
      const PathNode& a = sp.nodes[i];
      // The modulo lets a closing segment run from the last node back to node 0: with three nodes,
      // segment 2 joins nodes 2 and 0.
      const PathNode& b = sp.nodes[(i + 1) % sp.nodes.size()];
      // Each node position is mapped once and shared by the segments on either side.
      Pt end = mapped(m, b.pos);
      Cubic mc{start, mapped(m, a.pos + a.handle_out), mapped(m, b.pos + b.handle_in), end};
      start = end;
      if (near.beyond_hull(mc)) continue;
      Box bx = mc.bounds();
      // The curve's own box is tighter than the control point test above, and both spare the
      // costlier nearest-point search.
      if (!(x >= bx[0] - tol && x <= bx[2] + tol && y >= bx[1] - tol && y <= bx[3] + tol)) continue;
      auto [t, d] = mc.nearest(at);
      consider(seg, d, tol, NodeHit::Segment{s, i, t});
    }
  }
  if (seg) return NodeHit{seg->second};
  return std::nullopt;
}

// Splits one segment at `t` without changing its shape. The ends 0 and 1 are refused, since they
// would only duplicate a node, and the negated test also refuses a not-a-number `t`. Refs to later
// nodes of the subpath shift up by one.
std::optional<NodeRef> EditPath::insert_node(size_t subpath, size_t segment, double t) {
  if (subpath >= subpaths.size()) return std::nullopt;
  EditSubpath& sp = subpaths[subpath];
  if (sp.nodes.size() < 2 || segment >= sp.segment_count() || !(t > 0 && t < 1))
    return std::nullopt;
  size_t i = segment, j = (i + 1) % sp.nodes.size();
  Cubic c = sp.segment(i);
  PathNode fresh;
  if (c.p1 == c.p0 && c.p2 == c.p3) {
    fresh.pos = c.p0 + (c.p3 - c.p0) * t;
    fresh.kind = NodeType::Straight;
  } else {
    // Repeated interpolation between the control points yields both halves. With x values 0, 3, 6,
    // 9 and t = 0.5, the q values are 1.5, 4.5, 7.5, the r values 3 and 6, and the new node sits
    // at 4.5 with handles -1.5 and 1.5.
    Pt q0 = c.p0 + (c.p1 - c.p0) * t, q1 = c.p1 + (c.p2 - c.p1) * t, q2 = c.p2 + (c.p3 - c.p2) * t;
    Pt r0 = q0 + (q1 - q0) * t, r1 = q1 + (q2 - q1) * t;
    Pt s = r0 + (r1 - r0) * t;
    // Handles are stored as offsets from their node. Both neighbours are written before the
    // insertion, while `j` is still a valid index for the far end.
    sp.nodes[i].handle_out = q0 - c.p0;
    sp.nodes[j].handle_in = q2 - c.p3;
    fresh.pos = s;
    fresh.handle_in = r0 - s;
    fresh.handle_out = r1 - s;
    fresh.kind = infer_kind(fresh.handle_in, fresh.handle_out);
  }
  sp.nodes.insert(sp.nodes.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(fresh));
  sp.settle_node(i);
  // The far neighbour has moved one place, or wrapped: splitting segment 2 of a closed three-node
  // chain puts the new node at 3, and (2 + 2) % 4 is node 0.
  sp.settle_node((i + 2) % sp.nodes.size());
  return NodeRef{subpath, i + 1};
}

bool EditPath::delete_node(size_t subpath, size_t node) {
  if (!valid(*this, subpath, node)) return false;
  EditSubpath& sp = subpaths[subpath];
  size_t n = sp.nodes.size();
  // Only a node with a segment on each side needs a merge; removing the end of an open chain just
  // drops its one segment.
  bool two_segments = n >= 3 && (sp.closed || (node > 0 && node + 1 < n));
  if (two_segments) {
    // Adding `n` before subtracting keeps the unsigned index from wrapping below zero: node 0 of 4
    // gives 3.
    size_t prev = (node + n - 1) % n, next = (node + 1) % n;
    // Both segments must be read before the handles are overwritten and the node is erased.
    Cubic merged = merge_segments(sp.segment(prev), sp.segment(node));
    sp.nodes[prev].handle_out = merged.p1 - merged.p0;
    sp.nodes[next].handle_in = merged.p2 - merged.p3;
  }
  sp.nodes.erase(sp.nodes.begin() + static_cast<std::ptrdiff_t>(node));
  if (sp.nodes.size() >= 2) {
    sp.normalize();
  } else {
    // A single remaining node has no segment, so the whole subpath goes, and later subpath indices
    // drop by one.
    subpaths.erase(subpaths.begin() + static_cast<std::ptrdiff_t>(subpath));
  }
  return true;
}

void EditPath::move_nodes(std::vector<NodeRef> refs, Pt offset) {
  if (!offset.is_finite()) return;
  // Sorting brings duplicates together for `unique`, so a node listed twice moves once. Handles
  // are offsets and follow their node.
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  for (NodeRef r : refs) {
    if (valid(*this, r.subpath, r.node)) {
      PathNode& pn = subpaths[r.subpath].nodes[r.node];
      pn.pos = pn.pos + offset;
    }
  }
}

bool EditPath::move_handle(size_t subpath, size_t node, bool out_side, bool break_link, double x,
                           double y) {
  if (!valid(*this, subpath, node) || !std::isfinite(x) || !std::isfinite(y)) return false;
  PathNode& pn = subpaths[subpath].nodes[node];
  // The type changes before the link rules below run, so a node that was broken or straight leaves
  // its opposite handle untouched.
  if (break_link || pn.kind == NodeType::Straight) pn.kind = NodeType::Disconnected;
  Pt h = Pt{x, y} - pn.pos;
  Pt& own = out_side ? pn.handle_out : pn.handle_in;
  Pt& other = out_side ? pn.handle_in : pn.handle_out;
  own = h;
  if (pn.kind == NodeType::Mirrored) {
    other = h * -1;
  } else if (pn.kind == NodeType::Asymmetric) {
    // The opposite handle turns but keeps its length: dragging to (3, 4) with an opposite length
    // of 10 gives (-6, -8). If either length is zero there is nothing to scale, and it stays as it
    // was.
    double keep = other.len(), hl = h.len();
    if (keep > 0 && hl > 0) other = h * (-keep / hl);
  }
  return true;
}

std::pair<Pt, Pt> auto_handles(const EditSubpath& sp, size_t i) {
  size_t n = sp.nodes.size();
  if (i >= n) return {};
  std::optional<Pt> prev, next;
  if (i > 0) {
    prev = sp.nodes[i - 1].pos;
  } else if (sp.closed && n > 1) {
    prev = sp.nodes[n - 1].pos;
  }
  if (i + 1 < n) {
    next = sp.nodes[i + 1].pos;
  } else if (sp.closed && n >= 2) {
    next = sp.nodes[0].pos;
  }
  Pt p = sp.nodes[i].pos;
  Pt d;
  double len = 0;
  if (prev && next) {
    // Between two neighbours the handles run parallel to the line joining them, each a third of
    // the mean distance. Neighbours (0, 0) and (6, 0) around (3, 4) give length 10 / 6, along x.
    d = unit_or_zero(*next - *prev);
    len = ((p - *prev).len() + (*next - p).len()) / 6;
  } else if (prev || next) {
    Pt v = prev ? p - *prev : *next - p;
    d = unit_or_zero(v);
    len = v.len() / 3;
  } else {
    return {};
  }
  return {d * -len, d * len};
}

bool EditPath::set_node_type(size_t subpath, size_t node, NodeType type) {
  if (!valid(*this, subpath, node)) return false;
  EditSubpath& sp = subpaths[subpath];
  PathNode& pn = sp.nodes[node];
  bool has_in = sp.has_in(node), has_out = sp.has_out(node);
  // A side without a segment counts as zero, so a leftover handle there cannot steer the result.
  Pt in = has_in ? pn.handle_in : Pt{}, out = has_out ? pn.handle_out : Pt{};
  if (type == NodeType::Mirrored || type == NodeType::Asymmetric) {
    if (is_zero(in) && is_zero(out)) {
      std::tie(pn.handle_in, pn.handle_out) = auto_handles(sp, node);
    } else {
      double t = in.len(), u = out.len();
      // The difference of the unit vectors is a tangent balanced between both handles: in (-1, 0)
      // and out (0, 1) give the direction (1, 1). When both point the same way it vanishes, and
      // the longer handle decides, with ties going to the out side.
      Pt v = unit_or_zero(out) - unit_or_zero(in);
      Pt d = v.len() > 1e-12 ? unit_or_zero(v) : t <= u ? unit_or_zero(out) : unit_or_zero(in) * -1;
      if (type == NodeType::Mirrored) {
        // With one side absent its length is zero, so the maximum picks the handle that exists
        // instead of halving it.
        double len = has_in && has_out ? (t + u) / 2 : std::max(t, u);
        pn.handle_in = d * -len;
        pn.handle_out = d * len;
      } else {
        // Each side keeps its own length, and a zero side borrows the other's.
        pn.handle_in = d * -(t > 0 ? t : u);
        pn.handle_out = d * (u > 0 ? u : t);
      }
    }
  } else if (type == NodeType::Straight) {
    pn.handle_in = {};
    pn.handle_out = {};
  }
  pn.kind = type;
  // The branches above may write both sides, so an absent side is cleared last.
  if (!has_in) pn.handle_in = {};
  if (!has_out) pn.handle_out = {};
  sp.settle_node(node);
  return true;
}

bool EditPath::toggle_smooth(size_t subpath, size_t node) {
  if (!valid(*this, subpath, node)) return false;
  EditSubpath& sp = subpaths[subpath];
  PathNode& pn = sp.nodes[node];
  if (pn.kind != NodeType::Straight) return set_node_type(subpath, node, NodeType::Straight);
  // Handles are computed afresh from the neighbours, so toggling to straight and back does not
  // restore the earlier ones.
  std::tie(pn.handle_in, pn.handle_out) = auto_handles(sp, node);
  pn.kind = NodeType::Mirrored;
  sp.settle_node(node);
  return true;
}

bool EditPath::open_subpath(size_t subpath) {
  if (subpath >= subpaths.size() || !subpaths[subpath].closed) return false;
  subpaths[subpath].closed = false;
  // Runs after the flag is changed, so it works on the chain in its new state.
  subpaths[subpath].normalize();
  return true;
}

bool EditPath::close_subpath(size_t subpath) {
  if (subpath >= subpaths.size() || subpaths[subpath].closed || subpaths[subpath].nodes.size() < 2)
    return false;
  subpaths[subpath].closed = true;
  subpaths[subpath].normalize();
  return true;
}

std::optional<std::pair<size_t, bool>> EditPath::endpoint_at(const Matrix& m, double x, double y,
                                                             double tolerance) const {
  std::optional<std::pair<double, std::pair<size_t, bool>>> best;
  Pt at{x, y};
  Reach near{at, tolerance >= 0 && std::isfinite(tolerance) ? tolerance : 0};
  for (size_t s = 0; s < subpaths.size(); ++s) {
    const EditSubpath& sp = subpaths[s];
    if (sp.closed || sp.nodes.empty()) continue;
    for (bool start : {true, false}) {
      Pt q = mapped(m, start ? sp.nodes.front().pos : sp.nodes.back().pos);
      // The raw tolerance is passed here, unlike in `hit_test`: a negative one matches nothing,
      // and an infinite one accepts the nearest end at any distance. A one-node chain reports its
      // start, because the start is tried first and ties keep it.
      if (near.may_hold(q)) consider(best, (q - at).len(), tolerance, std::pair{s, start});
    }
  }
  if (!best) return std::nullopt;
  return best->second;
}

}  // namespace pelm::geom
