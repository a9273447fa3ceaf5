/*
 * Opens a vector network as chains of typed nodes and supplies the plain geometry of those chains:
 * segments, bounds, drawing, reversal and affine moves. The builder works in a fixed order: it
 * resolves node indexes to list positions and gathers at most two edges per node, keys the regions
 * by their edge ids, then walks one chain after another, marking edges as visited. The opened path
 * is normalized before it is returned, so node kinds agree with the handles. Handles are offsets
 * from their node, so moving a chain touches positions alone.
 */
#include "geom/edit/edit_path.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "geom/internal/vec.h"

namespace pelm::geom {

namespace {

using internal::cross;
using internal::is_zero;

// A network node's kind as a node type; none for an absent or unrecognised kind.
std::optional<NodeType> mapped_kind(const doc::VNode& n) {
  if (!n.kind) return std::nullopt;
  if (n.kind->is<doc::NodeKind::Mirrored>()) return NodeType::Mirrored;
  if (n.kind->is<doc::NodeKind::Disconnected>()) return NodeType::Disconnected;
  if (n.kind->is<doc::NodeKind::Straight>()) return NodeType::Straight;
  if (n.kind->is<doc::NodeKind::Asymmetric>()) return NodeType::Asymmetric;
  return std::nullopt;
}

bool smooth_kind(const doc::VNode& n) {
  return n.kind &&
         (n.kind->is<doc::NodeKind::Mirrored>() || n.kind->is<doc::NodeKind::Asymmetric>());
}

void widen(std::optional<Box>& acc, const Box& b) {
  if (!acc) {
    acc = b;
    return;
  }
  Box& a = *acc;
  a[0] = std::fmin(a[0], b[0]);
  a[1] = std::fmin(a[1], b[1]);
  a[2] = std::fmax(a[2], b[2]);
  a[3] = std::fmax(a[3], b[3]);
}

// Hash of a sorted edge-id list, the key that links closed chains to regions.
struct IdsHash {
  // The result depends on the order of the ids, so both sides sort before they hash. A collision
  // costs only time, because the map still compares the whole lists.
  size_t operator()(const std::vector<uint32_t>& ids) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t id : ids) h = (h ^ id) * 0x100000001b3ull;
    return static_cast<size_t>(h);
  }
};

// The adjacency of one node: its edges (positions in the network's edge list) in edge order.
struct Adj {
  std::array<size_t, 2> e{};
  uint8_t n = 0;
};

class Builder {
 public:
  explicit Builder(const doc::VectorNetwork& net) : net_(net) {}

  std::optional<EditPath> build() {
    if (!index_nodes()) return std::nullopt;
    index_regions();
    EditPath out;
    visited_.assign(net_.edges.size(), false);
    // List order decides the order of the chains. A node without unvisited edges is skipped, so
    // isolated nodes leave nothing behind.
    for (size_t v = 0; v < net_.nodes.size(); ++v) {
      const Adj& a = adj_[v];
      bool open_edge = false;
      for (uint8_t k = 0; k < a.n; ++k) open_edge = open_edge || !visited_[a.e[k]];
      if (!open_edge) continue;
      std::optional<EditSubpath> sp = walk(chain_start(v));
      if (sp) out.subpaths.push_back(std::move(*sp));
    }
    // The flag closes a lone open chain with a straight segment that no edge stands for, hence no
    // region link. This must come before normalize(), which treats the ends of open and closed
    // chains differently.
    if (net_.closed && out.subpaths.size() == 1 && !out.subpaths[0].closed) {
      out.subpaths[0].closed = true;
      out.subpaths[0].region.reset();
    }
    out.normalize();
    return out;
  }

 private:
  // Node indexes are usually 0 … n − 1, so a table serves; sparse ones go through a hash map.
  void index_positions() {
    size_t n = net_.nodes.size();
    uint32_t top = 0;
    for (const doc::VNode& v : net_.nodes) top = std::max(top, v.index);
    // With 4 nodes the limit is 24: a top index of 3 gives a table of 4 entries, while a top index
    // of 100 goes to the map.
    if (static_cast<size_t>(top) < 2 * n + 16) {
      dense_.assign(static_cast<size_t>(top) + 1, SIZE_MAX);
      for (size_t i = 0; i < n; ++i) dense_[net_.nodes[i].index] = i;
      return;
    }
    pos_of_.reserve(n);
    for (size_t i = 0; i < n; ++i) pos_of_[net_.nodes[i].index] = i;
  }

  // The position of the node with the given index; SIZE_MAX when there is none. A later node
  // with a duplicate index wins.
  size_t position(uint32_t index) const {
    if (!dense_.empty() || pos_of_.empty()) {
      return index < dense_.size() ? dense_[index] : SIZE_MAX;
    }
    auto it = pos_of_.find(index);
    return it == pos_of_.end() ? SIZE_MAX : it->second;
  }

  // False refuses the whole network. Success guarantees that no node has more than two edges, so
  // each connected part is a simple chain or a single cycle; find_end() relies on this to
  // terminate.
  bool index_nodes() {
    index_positions();
    adj_.assign(net_.nodes.size(), Adj{});
    ends_.resize(net_.edges.size());
    for (size_t e = 0; e < net_.edges.size(); ++e) {
      size_t ia = position(net_.edges[e].a);
      size_t ib = position(net_.edges[e].b);
      if (ia == SIZE_MAX || ib == SIZE_MAX || ia == ib) return false;
      ends_[e] = {ia, ib};
      for (size_t p : {ia, ib}) {
        Adj& a = adj_[p];
        if (a.n == 2) return false;  // a junction
        a.e[a.n++] = e;
      }
    }
    return true;
  }

  void index_regions() {
    prev_solid_.resize(net_.regions.size());
    std::optional<uint32_t> last_solid;
    for (size_t r = 0; r < net_.regions.size(); ++r) {
      // Stored before the region itself is considered, so a region is not its own predecessor. For
      // solid, hole, hole, solid the entries are none, 0, 0, 0.
      prev_solid_[r] = last_solid;
      if (!net_.regions[r].hole)
        last_solid = static_cast<uint32_t>(std::min<size_t>(r, UINT32_MAX));
      std::vector<uint32_t> key;
      key.reserve(net_.regions[r].edges.size());
      for (const auto& [id, fwd] : net_.regions[r].edges) key.push_back(id);
      std::sort(key.begin(), key.end());
      // The key leaves out the direction flags and try_emplace keeps the first entry, so of two
      // regions with the same edges the earlier one gets the chain.
      region_of_.try_emplace(std::move(key), r);
    }
  }

  size_t other_end(size_t e, size_t from) const {
    return ends_[e].first == from ? ends_[e].second : ends_[e].first;
  }

  // Walks from s along edge e to the chain's far end; none when the chain is a cycle or ends
  // nowhere.
  std::optional<size_t> find_end(size_t s, size_t e) const {
    size_t cur = other_end(e, s);
    size_t used = e;
    while (true) {
      if (cur == s) return std::nullopt;
      const Adj& a = adj_[cur];
      if (a.n == 1) return cur;
      size_t next = SIZE_MAX;
      for (uint8_t k = 0; k < a.n; ++k) {
        // Comparing edges instead of neighbours matters when two edges join the same pair of
        // nodes: the search must leave by the second edge.
        if (a.e[k] != used) {
          next = a.e[k];
          break;
        }
      }
      if (next == SIZE_MAX) return std::nullopt;
      cur = other_end(next, cur);
      used = next;
    }
  }

  // An end node or a node on a cycle is its own start. From a middle node both ends are searched,
  // and the one earlier in the list wins.
  size_t chain_start(size_t v) const {
    const Adj& a = adj_[v];
    if (a.n != 2) return v;
    std::optional<size_t> e1 = find_end(v, a.e[0]);
    if (!e1) return v;
    std::optional<size_t> e2 = find_end(v, a.e[1]);
    return e2 ? std::min(*e1, *e2) : *e1;
  }

  Pt at(size_t p) const { return {net_.nodes[p].x, net_.nodes[p].y}; }

  // The automatic handle of node p toward its neighbour n on an implicit edge.
  Pt auto_handle(size_t p, size_t n) const {
    const Adj& a = adj_[p];
    if (!smooth_kind(net_.nodes[p]) || a.n != 2) return {};
    size_t first_far = other_end(a.e[0], p);
    size_t other = first_far == n ? other_end(a.e[1], p) : first_far;
    // A sixth of the vector from the other neighbour to n: between (0, 0) and (20, 12) the handle
    // toward the second is (20/6, 2), toward the first its negative. When both edges lead to the
    // same neighbour the result is zero.
    Pt d = at(n) - at(other);
    return {d.x / 6, d.y / 6};
  }

  PathNode make_node(size_t p, Pt in) const {
    const doc::VNode& n = net_.nodes[p];
    return PathNode{n.cap, at(p), in, {}, mapped_kind(n).value_or(NodeType::Straight)};
  }

  // Takes the first unvisited edge at each node until it is back at start or no edge remains. On a
  // cycle the start node's first edge therefore sets the direction.
  std::optional<EditSubpath> walk(size_t start) {
    EditSubpath sp;
    std::vector<size_t> where{start};
    std::vector<uint32_t> ids;
    sp.nodes.push_back(make_node(start, {}));
    size_t cur = start;
    while (true) {
      const Adj& a = adj_[cur];
      size_t e = SIZE_MAX;
      for (uint8_t k = 0; k < a.n; ++k) {
        if (!visited_[a.e[k]]) {
          e = a.e[k];
          break;
        }
      }
      if (e == SIZE_MAX) break;
      visited_[e] = true;
      const doc::VEdge& edge = net_.edges[e];
      ids.push_back(edge.id);
      auto [pa, pb] = ends_[e];
      Pt ha{edge.ha.first, edge.ha.second};
      Pt hb{edge.hb.first, edge.hb.second};
      if (is_zero(ha) && is_zero(hb) && edge.implicit_handles) {
        ha = auto_handle(pa, pb);
        hb = auto_handle(pb, pa);
      }
      bool forward = pa == cur;
      size_t next = forward ? pb : pa;
      // An edge may be stored against the walk. For an edge 1 to 0 with ha (1, 2) and hb (3, 4),
      // node 0 leaves with (3, 4) and node 1 receives (1, 2).
      sp.nodes.back().handle_out = forward ? ha : hb;
      Pt in = forward ? hb : ha;
      if (next == start) {
        sp.nodes.front().handle_in = in;
        sp.closed = true;
        break;
      }
      sp.nodes.push_back(make_node(next, in));
      where.push_back(next);
      cur = next;
    }
    // Inference waits for the end of the walk because a closed chain's first node gets its
    // incoming handle from the last edge.
    for (size_t i = 0; i < sp.nodes.size(); ++i) {
      if (!mapped_kind(net_.nodes[where[i]]))
        sp.nodes[i].kind = infer_kind(sp.nodes[i].handle_in, sp.nodes[i].handle_out);
    }
    if (sp.nodes.size() < 2) return std::nullopt;
    if (sp.closed) link_region(sp, std::move(ids));
    return sp;
  }

  void link_region(EditSubpath& sp, std::vector<uint32_t> ids) const {
    std::sort(ids.begin(), ids.end());
    auto it = region_of_.find(ids);
    if (it == region_of_.end()) return;
    size_t r = it->second;
    bool hole = net_.regions[r].hole;
    sp.region = SubpathRegion{static_cast<uint32_t>(std::min<size_t>(r, UINT32_MAX)), hole,
                              hole ? prev_solid_[r] : std::nullopt};
  }

  const doc::VectorNetwork& net_;
  std::vector<size_t> dense_;
  std::unordered_map<uint32_t, size_t> pos_of_;
  std::vector<Adj> adj_;
  std::vector<std::pair<size_t, size_t>> ends_;
  std::vector<bool> visited_;
  std::unordered_map<std::vector<uint32_t>, size_t, IdsHash> region_of_;
  std::vector<std::optional<uint32_t>> prev_solid_;
};

}  // namespace

bool collinear_opposite(Pt a, Pt b) {
  double la = a.len(), lb = b.len();
  // The negated comparison also rejects NaN lengths. The quotient below is the sine of the angle
  // between the two, so the bound does not depend on handle length.
  if (!(la > 0) || !(lb > 0)) return false;
  return std::fabs(cross(a, b)) / (la * lb) <= 1e-6 && dot(a, b) < 0;
}

bool mirrored(Pt a, Pt b) {
  return collinear_opposite(a, b) && (a + b).len() <= (a.len() + b.len()) * 1e-6;
}

NodeType infer_kind(Pt in, Pt out) {
  if (is_zero(in) && is_zero(out)) return NodeType::Straight;
  if (mirrored(in, out)) return NodeType::Mirrored;
  if (collinear_opposite(in, out)) return NodeType::Asymmetric;
  return NodeType::Disconnected;
}

NodeType settle(NodeType kind, bool has_in, bool has_out, Pt in, Pt out) {
  bool live_in = has_in && !is_zero(in);
  bool live_out = has_out && !is_zero(out);
  if (!live_in && !live_out) return NodeType::Straight;
  // At the start of an open chain there is no pair to compare, so the kind is kept; Straight gives
  // way because the outgoing handle is live here.
  if (!has_in) return kind == NodeType::Straight ? NodeType::Disconnected : kind;
  switch (kind) {
    case NodeType::Disconnected:
      return NodeType::Disconnected;
    case NodeType::Asymmetric:
      if (!has_out) return kind;
      return collinear_opposite(in, out) ? NodeType::Asymmetric : NodeType::Disconnected;
    case NodeType::Mirrored:
      if (!has_out) return kind;
      break;
    case NodeType::Straight:
      if (!has_out) return NodeType::Disconnected;
      break;
  }
  // Reached by Mirrored and Straight nodes with both slots. Handles (-1, 0) and (2, 0) turn
  // Mirrored into Asymmetric; a Straight node takes whatever the pair shows.
  if (mirrored(in, out)) return NodeType::Mirrored;
  return collinear_opposite(in, out) ? NodeType::Asymmetric : NodeType::Disconnected;
}

size_t EditSubpath::segment_count() const {
  if (nodes.size() < 2) return 0;
  return closed ? nodes.size() : nodes.size() - 1;
}

Cubic EditSubpath::segment(size_t i) const {
  const PathNode& a = nodes[i];
  const PathNode& b = nodes[(i + 1) % nodes.size()];
  return {a.pos, a.pos + a.handle_out, b.pos + b.handle_in, b.pos};
}

bool EditSubpath::has_in(size_t i) const {
  return closed ? nodes.size() >= 2 : i > 0;
}

bool EditSubpath::has_out(size_t i) const {
  return closed ? nodes.size() >= 2 : i + 1 < nodes.size();
}

void EditSubpath::settle_node(size_t i) {
  PathNode& n = nodes[i];
  n.kind = settle(n.kind, has_in(i), has_out(i), n.handle_in, n.handle_out);
}

void EditSubpath::normalize() {
  // Outer handles of an open chain shape no segment, but would bend the closing one if the chain
  // were closed later.
  if (!closed && !nodes.empty()) {
    nodes.front().handle_in = {};
    nodes.back().handle_out = {};
  }
  for (size_t i = 0; i < nodes.size(); ++i) settle_node(i);
}

std::optional<Box> EditSubpath::bounds() const {
  if (nodes.empty()) return std::nullopt;
  // A lone node has a box of zero size although push_into() draws nothing for it.
  if (nodes.size() == 1) return Box{nodes[0].pos.x, nodes[0].pos.y, nodes[0].pos.x, nodes[0].pos.y};
  std::optional<Box> out;
  for (size_t i = 0; i < segment_count(); ++i) widen(out, segment(i).bounds());
  return out;
}

void EditSubpath::push_into(Path& out) const {
  if (nodes.size() < 2) return;
  out.move_to(nodes[0].pos.x, nodes[0].pos.y);
  for (size_t i = 0; i < segment_count(); ++i) {
    Cubic c = segment(i);
    // The points are compared, not the handles: a handle of 1e-300 at x = 5 vanishes in the
    // addition and gives a line.
    if (c.p1 == c.p0 && c.p2 == c.p3) {
      out.line_to(c.p3.x, c.p3.y);
    } else {
      out.cubic_to(c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
    }
  }
  if (closed) out.close();
}

void EditSubpath::reverse() {
  std::reverse(nodes.begin(), nodes.end());
  for (PathNode& n : nodes) std::swap(n.handle_in, n.handle_out);
}

std::optional<uint32_t> EditSubpath::fill_region() const {
  if (!closed || !region) return std::nullopt;
  if (region->hole && region->parent) return region->parent;
  return region->index;
}

std::optional<EditPath> EditPath::from_network(const doc::VectorNetwork& network) {
  return Builder(network).build();
}

void EditPath::normalize() {
  // Removal shifts later subpath indexes, so node references taken before may no longer fit.
  std::erase_if(subpaths, [](const EditSubpath& s) { return s.nodes.size() < 2; });
  for (EditSubpath& s : subpaths) s.normalize();
}

bool EditPath::is_empty() const {
  return std::none_of(subpaths.begin(), subpaths.end(),
                      [](const EditSubpath& s) { return s.nodes.size() >= 2; });
}

std::vector<NodeRef> EditPath::node_refs() const {
  std::vector<NodeRef> out;
  for (size_t s = 0; s < subpaths.size(); ++s) {
    for (size_t n = 0; n < subpaths[s].nodes.size(); ++n) out.push_back({s, n});
  }
  return out;
}

std::optional<Box> EditPath::bounds() const {
  std::optional<Box> out;
  for (const EditSubpath& s : subpaths) {
    if (std::optional<Box> b = s.bounds()) widen(out, *b);
  }
  return out;
}

std::optional<std::array<double, 4>> EditPath::rebox() {
  std::optional<Box> b = bounds();
  if (!b) return std::nullopt;
  // The box was taken before the move, so the result still holds the old corner: nodes at (10, 20)
  // and (30, 60) give {10, 20, 20, 40}.
  translate(-(*b)[0], -(*b)[1]);
  return std::array<double, 4>{(*b)[0], (*b)[1], (*b)[2] - (*b)[0], (*b)[3] - (*b)[1]};
}

Path EditPath::to_path() const {
  Path out;
  for (const EditSubpath& s : subpaths) s.push_into(out);
  return out;
}

void EditPath::transform(const Matrix& m) {
  // Offsets take only the linear part. Scaling by 2 with a shift of (5, 5) sends a node at (0, 0)
  // to (5, 5) and its handle (1, 0) to (2, 0).
  Matrix lin = m;
  lin[4] = 0;
  lin[5] = 0;
  for (EditSubpath& s : subpaths) {
    for (PathNode& n : s.nodes) {
      n.pos = geom::apply(m, n.pos);
      n.handle_in = geom::apply(lin, n.handle_in);
      n.handle_out = geom::apply(lin, n.handle_out);
    }
  }
}

void EditPath::translate(double dx, double dy) {
  for (EditSubpath& s : subpaths) {
    for (PathNode& n : s.nodes) n.pos = n.pos + Pt{dx, dy};
  }
}

}  // namespace pelm::geom
