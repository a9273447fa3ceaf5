// Vector network geometry: the paths of a vector element's network of nodes, edges and regions.
// Edges become cubics (with automatic handles through smooth nodes where the network asks for
// them); all edges drawn as walked chains give what strokes follow; regions give fill paths with
// their holes cut out; and the network has bounds and open ends. Everything is computed from the
// network on demand; a `VectorGeom` holds only lookup maps and a reference to the network, so
// the network must outlive it (building one from a temporary does not compile).
//
//   using namespace pelm::geom;
//   const doc::VectorNetwork& net = *vector_kind.network;
//   VectorGeom vg(net);
//   if (std::optional<EdgeGraph> g = vg.edge_graph()) { stroke(g->path); ... g->chains ... }
//   for (const Path& fill : vg.fill_shapes()) { ... }
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/model/vector.h"
#include "geom/path/cubic.h"
#include "geom/path/path.h"

namespace pelm::geom {

// The lookup maps of one network, built once.
struct Net {
  // A run of `neighbours`.
  struct Span {
    uint32_t first = 0;
    uint32_t count = 0;
  };

  // Node index -> node (the later of two nodes sharing an index wins).
  std::unordered_map<uint32_t, const doc::VNode*> node_map;
  // Edge id -> edge (the later of two edges sharing an id wins).
  std::unordered_map<uint32_t, const doc::VEdge*> edge_map;
  // Node index -> its run in `neighbours`: the node at the other end of each incident edge end,
  // in edge order; an edge from a node to itself lists the node twice.
  std::unordered_map<uint32_t, Span> adjacency;
  std::vector<uint32_t> neighbours;

  // The neighbour list of node n (empty for a node no edge names).
  std::span<const uint32_t> adjacent(uint32_t n) const;

  // The cubic of `e` walked from a to b (forward) or back. None when an end node is missing or
  // not finite. Implicit all-zero handles are replaced by automatic ones.
  std::optional<Cubic> segment(const doc::VEdge& e, bool forward) const;

  // The automatic handle at node n pointing toward neighbour m: (m − l)/6 with l the node's
  // other neighbour, for smooth (Mirrored, Asymmetric) nodes of exactly two edge ends; else 0.
  Pt auto_handle(uint32_t n, uint32_t m) const;
};

// One walked run of edges.
struct Chain {
  uint32_t start = 0;    // node index where the walk began
  uint32_t end = 0;      // node index where it stopped
  bool closed = false;   // came back to its start; its subpath ends with a close
  bool stroked = false;  // drew at least one segment

  friend bool operator==(const Chain&, const Chain&) = default;
};

// All edges drawn as chains: one subpath per chain, in order.
struct EdgeGraph {
  Path path;
  std::vector<Chain> chains;
  bool open = false;  // some chain stays open
};

// A region's outer loop and the loops of the holes that follow it.
struct RegionLoops {
  Path outer;
  std::vector<Path> holes;
};

class VectorGeom {
 public:
  explicit VectorGeom(const doc::VectorNetwork& network);
  // The geometry refers to its network, so a temporary network cannot be used.
  explicit VectorGeom(const doc::VectorNetwork&& network) = delete;

  const doc::VectorNetwork& network() const { return *network_; }
  const Net& net() const { return net_; }

  // Every edge walked once, in chains that run on through nodes of exactly two edges; none when
  // the network yields no chain.
  std::optional<EdgeGraph> edge_graph() const;
  // The edge graph's path and open flag.
  std::optional<std::pair<Path, bool>> edge_path() const;
  // Node indices, in node order, with exactly one incident edge end.
  std::vector<uint32_t> leaves() const;
  // Region `r` (numbered from 1): its outer loop and, unless it is a hole itself, the holes
  // that directly follow it. None for 0 and numbers past the last region.
  std::optional<RegionLoops> region_loops(size_t r) const;
  // The fill of region `r` with its holes cut out; none when out of range or empty.
  std::optional<Path> region_path(size_t r) const;
  // The region fill of every solid region; without any, the edge graph's path (or nothing).
  std::vector<Path> fill_shapes() const;
  // The box of every edge's finite points, controls included; none without any.
  std::optional<Box> bounds() const;

  // The fill of region `r` always taken through boolean operations, for comparison.
  std::optional<Path> region_path_boolean(size_t r) const;

 private:
  std::optional<Path> region_fill(size_t r, bool allow_plain) const;

  const doc::VectorNetwork* network_;
  Net net_;
};

// The numbers (from 1) of all regions that are not holes, ascending.
std::vector<size_t> solid_regions(const doc::VectorNetwork& network);

// Appends the loop of `steps`: each usable edge's segment, a new closed subpath wherever a
// segment does not start within 1e-6 of where the previous one ended.
void push_region_loop(Path& out, const Net& net,
                      const std::vector<std::pair<uint32_t, bool>>& steps);

// Appends `c` as a line when its controls sit on its ends, else as a cubic.
void push_segment(Path& out, const Cubic& c);

}  // namespace pelm::geom
