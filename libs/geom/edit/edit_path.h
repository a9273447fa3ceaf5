// The node-edit model of a vector element: its network opened as chains of typed nodes, each
// node carrying its own incoming and outgoing handle (offsets from the node). The node editor
// and the pen work on this model and write it back into a network when an edit is committed.
//
//   using namespace pelm::geom;
//   std::optional<EditPath> ep = EditPath::from_network(net);   // none: junction or bad edge
//   if (ep) {
//     Path outline = ep->to_path();
//     ep->normalize();
//     if (auto box = ep->rebox()) { /* move the element by (box[0], box[1]) */ }
//     ep->write_into(net);                                       // renumbers, keeps fills
//   }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/vector.h"
#include "geom/path/cubic.h"
#include "geom/path/matrix.h"
#include "geom/path/path.h"
#include "geom/path/pt.h"

namespace pelm::geom {

// How a node's two handles relate. The numbers are the stored codes.
enum class NodeType : uint8_t { Straight = 0, Mirrored = 1, Asymmetric = 2, Disconnected = 3 };

// The link of a closed chain to the region of the source network it outlines.
struct SubpathRegion {
  uint32_t index = 0;              // position in the source network's regions
  bool hole = false;               // that region's hole flag
  std::optional<uint32_t> parent;  // for a hole: the nearest earlier region that is not a hole
  friend bool operator==(const SubpathRegion&, const SubpathRegion&) = default;
};

struct PathNode {
  std::optional<std::string> cap;  // kept from the source node, written back unchanged
  Pt pos;
  Pt handle_in;   // shapes the segment arriving at the node
  Pt handle_out;  // shapes the segment leaving it
  NodeType kind = NodeType::Straight;
  friend bool operator==(const PathNode&, const PathNode&) = default;
};

// (subpath index, node index), ordered by subpath then node.
struct NodeRef {
  size_t subpath = 0;
  size_t node = 0;
  friend auto operator<=>(const NodeRef&, const NodeRef&) = default;
};

struct EditSubpath {
  std::vector<PathNode> nodes;
  std::optional<SubpathRegion> region;
  bool closed = false;

  // Segment i runs from node i to node (i + 1) mod n.
  size_t segment_count() const;
  // The cubic of segment i (no range check beyond the node count).
  Cubic segment(size_t i) const;
  bool has_in(size_t i) const;
  bool has_out(size_t i) const;
  // Re-settles node i's type from its handles and slots.
  void settle_node(size_t i);

  // Open chains lose their outer handles; every type is re-settled.
  void normalize();
  std::optional<Box> bounds() const;
  void push_into(Path& out) const;
  // Node order reversed, each node's handles swapped; closed and region kept.
  void reverse();
  // The region a closed chain fills: a hole's parent, else its own region.
  std::optional<uint32_t> fill_region() const;

  friend bool operator==(const EditSubpath&, const EditSubpath&) = default;
};

enum class HandleSide : uint8_t { In, Out };

// What lies under the pointer: a node, a handle's end point, or a point on a segment.
struct NodeHitCases {
  struct Node {
    NodeRef node;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Handle {
    NodeRef node;
    HandleSide side;
    friend bool operator==(const Handle&, const Handle&) = default;
  };
  struct Segment {
    size_t subpath;
    size_t segment;
    double t;
    friend bool operator==(const Segment&, const Segment&) = default;
  };
};
struct NodeHit : NodeHitCases {
  std::variant<Node, Handle, Segment> v;
  template <class C>
  NodeHit(C c) : v(c) {}
  friend bool operator==(const NodeHit& a, const NodeHit& b) { return a.v == b.v; }
};

// Which nodes' handles a hit test looks at.
struct HandleScopeCases {
  struct All {};
  struct Off {};
  struct Only {
    std::vector<NodeRef> nodes;  // tested in this order; stale references are skipped
  };
};
struct HandleScope : HandleScopeCases {
  std::variant<All, Off, Only> v;
  template <class C>
  HandleScope(C c) : v(std::move(c)) {}
};

// The old region index behind each region of a written network (none for new regions).
using RegionOrigins = std::vector<std::optional<uint32_t>>;

struct EditPath {
  std::vector<EditSubpath> subpaths;

  // None when an edge names a missing node, joins a node to itself, or a node has three or
  // more edges.
  static std::optional<EditPath> from_network(const doc::VectorNetwork& network);

  void normalize();
  bool is_empty() const;
  std::vector<NodeRef> node_refs() const;
  std::optional<Box> bounds() const;
  // Moves the nodes so the bounds start at (0, 0); returns the old corner and the size.
  std::optional<std::array<double, 4>> rebox();
  Path to_path() const;
  void transform(const Matrix& m);
  void translate(double dx, double dy);

  // Node editing. Indexes out of range change nothing and answer false or none. Tolerances
  // are in the units `m` maps to (the screen when the caller scales by the zoom).
  std::optional<NodeHit> hit_test(const Matrix& m, const HandleScope& scope, double x, double y,
                                  double tolerance) const;
  // Splits segment `segment` at 0 < t < 1; the new node is (subpath, segment + 1).
  std::optional<NodeRef> insert_node(size_t subpath, size_t segment, double t);
  // Removes a node, merging its two segments into one curve; a chain left with one node goes.
  bool delete_node(size_t subpath, size_t node);
  // Moves each referenced node once; non-finite offsets change nothing.
  void move_nodes(std::vector<NodeRef> refs, Pt offset);
  // Places one handle's end point at (x, y); the other follows the node type. Non-finite input
  // changes nothing and answers false.
  bool move_handle(size_t subpath, size_t node, bool out_side, bool break_link, double x, double y);
  bool set_node_type(size_t subpath, size_t node, NodeType type);
  bool toggle_smooth(size_t subpath, size_t node);
  bool open_subpath(size_t subpath);
  bool close_subpath(size_t subpath);
  // The open chain end nearest to (x, y) within the tolerance: (subpath, at its start).
  std::optional<std::pair<size_t, bool>> endpoint_at(const Matrix& m, double x, double y,
                                                     double tolerance) const;

  // Write-back: numbered nodes and edges, ordered regions, and the old region per new region.
  std::pair<doc::VectorNetwork, RegionOrigins> network_and_origins() const;
  doc::VectorNetwork to_network() const;
  // A network for a new element moved to its own origin, with its box (x, y, width, height).
  std::optional<std::tuple<doc::VectorNetwork, double, double, double, double>> to_content() const;
  // Replaces the network's content, carrying its region fills over to the new regions.
  void write_into(doc::VectorNetwork& network) const;

  friend bool operator==(const EditPath&, const EditPath&) = default;
};

// Collinear and opposite, and of equal length within 1e-6 of their sum.
bool mirrored(Pt a, Pt b);
// Collinear and opposite (both non-zero).
bool collinear_opposite(Pt a, Pt b);
// The type a pair of handles shows by itself.
NodeType infer_kind(Pt in, Pt out);
// The type a node keeps given its handles and which of its slots exist; types only move
// Mirrored -> Asymmetric -> Disconnected, except that no live handle makes any node Straight.
NodeType settle(NodeType kind, bool has_in, bool has_out, Pt in, Pt out);

// One cubic standing for two adjacent ones (first.p3 == second.p0); never worse than the chord.
Cubic merge_segments(const Cubic& first, const Cubic& second);
// Smooth handles for a node from its neighbours: (handle_in, handle_out).
std::pair<Pt, Pt> auto_handles(const EditSubpath& subpath, size_t node);

}  // namespace pelm::geom
