/*
 * Computes drawable geometry from a network of nodes, edges and regions. The VectorGeom
 * constructor builds the lookup maps in Net, and Net::segment turns an edge into a cubic for the
 * stroke, region and bounds code alike. For strokes, edge_graph builds a temporary Graph and walks
 * it into chains, marking edges as taken so that none is walked twice. For fills, region loops are
 * assembled from listed edge ids, and fill_shapes falls back to the edge path when no region gives
 * a fill.
 */
#include "geom/vector/network.h"

#include <algorithm>

namespace pelm::geom {

namespace {

bool finite_node(const doc::VNode* n) {
  return n != nullptr && std::isfinite(n->x) && std::isfinite(n->y);
}

bool smooth(const doc::VNode& n) {
  return n.kind &&
         (n.kind->is<doc::NodeKind::Mirrored>() || n.kind->is<doc::NodeKind::Asymmetric>());
}

template <class T>
const T* find_or_null(const std::unordered_map<uint32_t, const T*>& m, uint32_t k) {
  const auto it = m.find(k);
  return it == m.end() ? nullptr : it->second;
}

// The vertices of the edge graph in compact form: each distinct node index named by an edge,
// numbered in order of first appearance, with its incident edge positions in edge order.
struct Graph {
  std::vector<uint32_t> node;             // vertex -> node index
  std::vector<uint32_t> va, vb;           // edge -> end vertices
  std::vector<uint32_t> first, incident;  // vertex -> range of incident edge positions
  // How far next_free has advanced in each vertex's run. It only moves forward, so taken edges are
  // not scanned again on later visits.
  std::vector<uint32_t> cursor;
  std::vector<bool> taken;

  uint32_t degree(uint32_t v) const { return first[v + 1] - first[v]; }
};

// Lays out the incident lists by counting, summing and filling. Edges 5-9 and 9-7 give node {5, 9,
// 7}, first {0, 1, 3, 4} and incident {0, 0, 1, 1}, so vertex 1 (node 9) has degree 2.
Graph build_graph(const std::vector<doc::VEdge>& edges) {
  Graph g;
  std::unordered_map<uint32_t, uint32_t> vertex;
  vertex.reserve(edges.size() * 2);
  auto vertex_of = [&](uint32_t n) {
    const auto [it, fresh] = vertex.try_emplace(n, static_cast<uint32_t>(g.node.size()));
    if (fresh) g.node.push_back(n);
    return it->second;
  };
  g.va.reserve(edges.size());
  g.vb.reserve(edges.size());
  for (const doc::VEdge& e : edges) {
    g.va.push_back(vertex_of(e.a));
    g.vb.push_back(vertex_of(e.b));
  }
  const size_t nv = g.node.size();
  g.first.assign(nv + 1, 0);
  for (size_t i = 0; i < edges.size(); ++i) {
    ++g.first[g.va[i] + 1];
    // An edge from a node to itself is counted once here, unlike in Net::adjacency, where it lists
    // the node twice. The fill loop below must use the same test or the runs would overflow.
    if (g.vb[i] != g.va[i]) ++g.first[g.vb[i] + 1];
  }
  for (size_t v = 0; v < nv; ++v) g.first[v + 1] += g.first[v];
  g.incident.resize(g.first[nv]);
  // The write positions are a copy because degree and next_free still need the run starts in
  // first.
  std::vector<uint32_t> fill(g.first.begin(), g.first.end() - 1);
  for (size_t i = 0; i < edges.size(); ++i) {
    g.incident[fill[g.va[i]]++] = static_cast<uint32_t>(i);
    if (g.vb[i] != g.va[i]) g.incident[fill[g.vb[i]]++] = static_cast<uint32_t>(i);
  }
  g.cursor.assign(nv, 0);
  g.taken.assign(edges.size(), false);
  return g;
}

// The first free edge of vertex v from its cursor on, moving the cursor past taken ones.
std::optional<uint32_t> next_free(Graph& g, uint32_t v) {
  while (g.cursor[v] < g.degree(v)) {
    const uint32_t e = g.incident[g.first[v] + g.cursor[v]];
    if (!g.taken[e]) return e;
    ++g.cursor[v];
  }
  return std::nullopt;
}

// Walks one chain from vertex s along edge e, appending its subpath.
Chain walk(Graph& g, const Net& net, const std::vector<doc::VEdge>& edges, uint32_t s, uint32_t e,
           Path& out) {
  const uint32_t sn = g.node[s];
  // Taken before anything can fail: next_free does not mark edges itself, so an undrawable edge
  // left free would keep the loop in edge_graph going forever.
  g.taken[e] = true;
  const doc::VNode* start = find_or_null(net.node_map, sn);
  if (!finite_node(start)) return {sn, sn, false, false};
  out.move_to(start->x, start->y);
  bool forward = g.va[e] == s;
  std::optional<Cubic> c = net.segment(edges[e], forward);
  if (!c) return {sn, sn, false, false};
  push_segment(out, *c);
  uint32_t v = forward ? g.vb[e] : g.va[e];
  while (true) {
    // Tested before the degree, so a loop that leaves a junction and returns to it is closed
    // instead of ending there as an open chain.
    if (v == s) {
      out.close();
      return {sn, sn, true, true};
    }
    if (g.degree(v) != 2) return {sn, g.node[v], false, true};
    const std::optional<uint32_t> n = next_free(g, v);
    // Possible at degree 2 when a node has one ordinary edge and one edge to itself: the walk
    // arrives, goes round the self-edge and finds nothing left.
    if (!n) return {sn, g.node[v], false, true};
    g.taken[*n] = true;
    forward = g.va[*n] == v;
    c = net.segment(edges[*n], forward);
    // The undrawable edge stays taken, and the chain ends at the last node reached, keeping the
    // segments drawn so far.
    if (!c) return {sn, g.node[v], false, true};
    push_segment(out, *c);
    v = forward ? g.vb[*n] : g.va[*n];
  }
}

}  // namespace

void push_segment(Path& out, const Cubic& c) {
  if (c.p1 == c.p0 && c.p2 == c.p3) {
    out.line_to(c.p3.x, c.p3.y);
  } else {
    out.cubic_to(c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
  }
}

std::optional<Cubic> Net::segment(const doc::VEdge& e, bool forward) const {
  const doc::VNode* a = find_or_null(node_map, e.a);
  const doc::VNode* b = find_or_null(node_map, e.b);
  if (!finite_node(a) || !finite_node(b)) return std::nullopt;
  Pt ha{e.ha.first, e.ha.second}, hb{e.hb.first, e.hb.second};
  // One nonzero handle is enough to keep both as given; automatic handles replace only a pair that
  // is entirely zero.
  if (e.implicit_handles && ha == Pt{} && hb == Pt{}) {
    ha = auto_handle(e.a, e.b);
    hb = auto_handle(e.b, e.a);
  }
  const Pt pa{a->x, a->y}, pb{b->x, b->y};
  // Handles are offsets from their own node, so walking backwards swaps the ends and their handles
  // without negating anything.
  if (forward) return Cubic{pa, pa + ha, pb + hb, pb};
  return Cubic{pb, pb + hb, pa + ha, pa};
}

Pt Net::auto_handle(uint32_t n, uint32_t m) const {
  const doc::VNode* node = find_or_null(node_map, n);
  if (node == nullptr || !smooth(*node)) return {};
  const std::span<const uint32_t> adj = adjacent(n);
  if (adj.size() != 2) return {};
  // With l at x = 0 and m at x = 60 the handle at n is 10 toward m, and the call for the other
  // edge gives -10, so the curve passes through n without a corner. If both edges lead to m, then
  // l equals m and the handle is zero.
  const uint32_t l = adj[0] == m ? adj[1] : adj[0];
  const doc::VNode* pm = find_or_null(node_map, m);
  const doc::VNode* pl = find_or_null(node_map, l);
  if (!finite_node(pm) || !finite_node(pl)) return {};
  return {(pm->x - pl->x) / 6, (pm->y - pl->y) / 6};
}

std::span<const uint32_t> Net::adjacent(uint32_t n) const {
  const auto it = adjacency.find(n);
  if (it == adjacency.end()) return {};
  return {neighbours.data() + it->second.first, it->second.count};
}

// The maps point into the network's node and edge vectors, so adding or removing elements there
// invalidates them even while the network itself lives on.
VectorGeom::VectorGeom(const doc::VectorNetwork& network) : network_(&network) {
  net_.node_map.reserve(network.nodes.size());
  for (const doc::VNode& n : network.nodes) net_.node_map.insert_or_assign(n.index, &n);
  const std::vector<doc::VEdge>& edges = network.edges;
  net_.edge_map.reserve(edges.size());
  net_.adjacency.reserve(network.nodes.size());
  // Neighbour lists as runs of one array: count, place the runs, then fill in edge order.
  for (const doc::VEdge& e : edges) {
    net_.edge_map.insert_or_assign(e.id, &e);
    ++net_.adjacency.try_emplace(e.a).first->second.count;
    ++net_.adjacency.try_emplace(e.b).first->second.count;
  }
  uint32_t at = 0;
  // The map's order decides only where each run lies, not what is in it, so results do not depend
  // on it.
  for (auto& [node, span] : net_.adjacency) {
    span.first = at;
    at += span.count;
    // The count restarts as the fill position of the run and is back at its full value once the
    // loop below has placed every neighbour.
    span.count = 0;
  }
  net_.neighbours.resize(at);
  for (const doc::VEdge& e : edges) {
    Net::Span& a = net_.adjacency.at(e.a);
    net_.neighbours[a.first + a.count++] = e.b;
    Net::Span& b = net_.adjacency.at(e.b);
    net_.neighbours[b.first + b.count++] = e.a;
  }
}

// Walks from ends and junctions first, so that each chain begins at a natural end, and only then
// picks up the edges still free.
std::optional<EdgeGraph> VectorGeom::edge_graph() const {
  const std::vector<doc::VEdge>& edges = network_->edges;
  Graph g = build_graph(edges);
  std::vector<uint32_t> starts;
  for (uint32_t v = 0; v < g.node.size(); ++v) {
    if (g.degree(v) != 2) starts.push_back(v);
  }
  // Vertices are numbered by first appearance in the edges; sorting by node index makes the order
  // of the starts independent of that.
  std::sort(starts.begin(), starts.end(),
            [&](uint32_t a, uint32_t b) { return g.node[a] < g.node[b]; });
  EdgeGraph out;
  for (uint32_t s : starts) {
    while (const std::optional<uint32_t> e = next_free(g, s)) {
      out.chains.push_back(walk(g, net_, edges, s, *e, out.path));
    }
  }
  // Still free are rings whose nodes all have degree 2, and stretches cut off on both sides by
  // undrawable edges.
  for (uint32_t e = 0; e < edges.size(); ++e) {
    if (!g.taken[e]) out.chains.push_back(walk(g, net_, edges, g.va[e], e, out.path));
  }
  if (out.chains.empty()) return std::nullopt;
  const bool some_open =
      std::any_of(out.chains.begin(), out.chains.end(), [](const Chain& c) { return !c.closed; });
  out.open = some_open;
  // The network's closed flag applies only to a single open chain. The chain's start and end keep
  // the nodes where the walk began and stopped.
  if (some_open && out.chains.size() == 1 && network_->closed) {
    out.path.close();
    out.chains[0].closed = true;
    out.open = false;
  }
  return out;
}

std::optional<std::pair<Path, bool>> VectorGeom::edge_path() const {
  std::optional<EdgeGraph> g = edge_graph();
  if (!g) return std::nullopt;
  return std::pair{std::move(g->path), g->open};
}

std::vector<uint32_t> VectorGeom::leaves() const {
  std::vector<uint32_t> out;
  for (const doc::VNode& n : network_->nodes) {
    if (net_.adjacent(n.index).size() == 1) out.push_back(n.index);
  }
  return out;
}

// The box covers control points, so it can exceed the curve: with ends at y = 0 and both controls
// at y = 30 the curve reaches 22.5, but the box reaches 30.
std::optional<Box> VectorGeom::bounds() const {
  std::optional<Box> box;
  for (const doc::VEdge& e : network_->edges) {
    const std::optional<Cubic> c = net_.segment(e, true);
    if (!c) continue;
    for (Pt p : {c->p0, c->p1, c->p2, c->p3}) {
      // Net::segment checks the nodes but not the handles, so a control point can still be
      // infinite or NaN.
      if (!p.is_finite()) continue;
      if (!box) {
        box = Box{p.x, p.y, p.x, p.y};
      } else {
        box = Box{std::min((*box)[0], p.x), std::min((*box)[1], p.y), std::max((*box)[2], p.x),
                  std::max((*box)[3], p.y)};
      }
    }
  }
  return box;
}

// Regions solid, hole, solid give {1, 3}, the numbering that region_loops expects.
std::vector<size_t> solid_regions(const doc::VectorNetwork& network) {
  std::vector<size_t> out;
  for (size_t i = 0; i < network.regions.size(); ++i) {
    if (!network.regions[i].hole) out.push_back(i + 1);
  }
  return out;
}

void push_region_loop(Path& out, const Net& net,
                      const std::vector<std::pair<uint32_t, bool>>& steps) {
  bool begun = false;
  Pt last;
  for (const auto& [id, forward] : steps) {
    const doc::VEdge* e = find_or_null(net.edge_map, id);
    if (e == nullptr) continue;
    const std::optional<Cubic> c = net.segment(*e, forward);
    if (!c) continue;
    // The first usable segment always opens a subpath, as last holds no end point yet. A skipped
    // edge usually leaves a gap, which closes the current subpath and starts another.
    if (!begun || !(std::abs(c->p0.x - last.x) < 1e-6) || !(std::abs(c->p0.y - last.y) < 1e-6)) {
      if (begun) out.close();
      out.move_to(c->p0.x, c->p0.y);
      begun = true;
    }
    push_segment(out, *c);
    last = c->p3;
  }
  if (begun) out.close();
}

std::optional<RegionLoops> VectorGeom::region_loops(size_t r) const {
  const std::vector<doc::VRegion>& regions = network_->regions;
  if (r == 0 || r > regions.size()) return std::nullopt;
  RegionLoops out;
  push_region_loop(out.outer, net_, regions[r - 1].edges);
  if (regions[r - 1].hole) return out;
  // As r counts from 1, index r is already the region after this one. For solid, hole, hole, solid
  // and r = 1 the loop takes indices 1 and 2 and stops at 3.
  for (size_t i = r; i < regions.size() && regions[i].hole; ++i) {
    Path hole;
    push_region_loop(hole, net_, regions[i].edges);
    if (!hole.segs.empty()) out.holes.push_back(std::move(hole));
  }
  return out;
}

std::optional<Path> VectorGeom::region_path(size_t r) const {
  return region_fill(r, true);
}

std::optional<Path> VectorGeom::region_path_boolean(size_t r) const {
  return region_fill(r, false);
}

std::vector<Path> VectorGeom::fill_shapes() const {
  std::vector<Path> out;
  for (size_t r : solid_regions(*network_)) {
    if (std::optional<Path> p = region_path(r)) out.push_back(std::move(*p));
  }
  // Reached also when solid regions exist but none yields a path. The open flag is ignored, so an
  // open edge path is returned as a fill too.
  if (out.empty()) {
    if (std::optional<std::pair<Path, bool>> g = edge_path()) out.push_back(std::move(g->first));
  }
  return out;
}

}  // namespace pelm::geom
