// Hit testing: which element lies on top under a point, which element a click selects given the
// containers the user has opened, which layers lie under a point, and which elements a marquee
// selects. Pure queries of the page's scene index (and, for ellipses and vectors, of their
// elements); nothing is changed.
//
// Points are world coordinates. A zoom that is not a finite positive normal number counts as 1;
// a point or rectangle with a NaN coordinate hits nothing.
//
//   hit::Scope scope(s.index, s.entered, s.selection.ids);
//   if (auto leaf = hit::leaf_at(s.index, s.document, x, y, zoom))
//     picked = hit::resolve(s.index, scope, *leaf);
//   std::vector<uint64_t> boxed = hit::marquee(s.index, {x0, y0, w, h});
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/id_hash.h"
#include "doc/model/document.h"
#include "editor/session/index.h"
#include "geom/path/cubic.h"
#include "geom/path/path.h"
#include "geom/path/pt.h"

namespace pelm::editor::hit {

// The open containers: a click descends through open containers and selects the first closed
// one on the way down.
class Scope {
 public:
  Scope() = default;
  // Every board, the entered container and its ancestors, and the ancestors of every selected
  // element; ids the index does not hold are ignored.
  Scope(const session::SceneIndex& index, std::optional<doc::Id> entered,
        std::span<const doc::Id> selection);
  // A copy with `node` and its ancestors opened.
  Scope enter(const session::SceneIndex& index, uint64_t node) const;

  bool open(uint64_t node) const { return open_.contains(node); }
  bool empty() const { return open_.empty(); }

 private:
  void open_up(const session::SceneIndex& index, uint64_t node);
  std::unordered_set<uint64_t> open_;
};

// Node → whether its subtree's visible region holds the point, for one query.
using RegionCache = std::unordered_map<uint64_t, bool>;

// What hit testing needs of one vector network, computed once: each edge's cubic with the box of
// its control points, the network's bounds and, when prepared with fills, its fill shapes.
struct VectorShape {
  struct Edge {
    geom::Cubic cubic;
    geom::Box box;  // x0, y0, x1, y1 of the four control points
  };
  std::vector<Edge> edges;
  std::optional<geom::Box> bounds;
  bool simple = false;        // no edges: the nodes join in order
  bool region_fills = false;  // some region has fills of its own
  std::optional<std::vector<geom::Path>> fills;  // none unless prepared with fills
  std::optional<geom::Path> edge_path;           // the simple form's drawn path
};

// The hit geometry of `network`; `fills` also prepares the fill shapes.
VectorShape vector_shape(const doc::VectorNetwork& network, bool fills);

// Vector hit geometry kept between queries, by element id. Each entry holds a copy of the network
// it was made from and is used only while the element's network still equals it, so an edited
// network is never answered from stale geometry. Holds at most CAPACITY networks.
class VectorCache {
 public:
  static constexpr size_t CAPACITY = 32;

  // The geometry of the element's network, made now or found from an earlier query.
  const VectorShape& shape(doc::Id id, const doc::VectorNetwork& network, bool fills);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    doc::VectorNetwork network;
    VectorShape shape;
  };
  std::unordered_map<doc::Id, Entry, base::IdHash> entries_;
};

// A top-level frame or auto-layout frame with at least one child.
bool is_board(const session::SceneIndex& index, uint64_t node);

// The topmost visible, unlocked element whose own shape is hit and that no clip or mask hides.
// A `vectors` cache, where given, keeps vector geometry between queries.
std::optional<uint64_t> leaf_at(const session::SceneIndex& index, const doc::Document& page,
                                double x, double y, double zoom, VectorCache* vectors = nullptr);
// What a click on `leaf` selects.
std::optional<uint64_t> resolve(const session::SceneIndex& index, const Scope& scope,
                                uint64_t leaf);
// `leaf_at` then `resolve`; with `deep` the leaf itself, except a board's own background.
std::optional<uint64_t> pick(const session::SceneIndex& index, const doc::Document& page,
                             const Scope& scope, bool deep, double x, double y, double zoom,
                             VectorCache* vectors = nullptr);
// Whether the node's own shape (not its children) holds the point.
bool own_hit(const session::SceneIndex& index, const doc::Document& page, uint64_t node, double x,
             double y, double zoom, VectorCache* vectors = nullptr);
// The shape test of an ellipse of size w × h at a local point.
bool circle_hit(const doc::Element& el, double w, double h, double lx, double ly, double slop);
// The shape test of a vector at a local point.
bool vector_hit(const doc::Element& el, const doc::VectorNetwork& network, double lx, double ly,
                double zoom);
// The same test over prepared geometry; the shape must have been made with fills when the
// element or its regions have any.
bool vector_hit(const doc::Element& el, const VectorShape& shape, double lx, double ly,
                double zoom);
// Whether a path, every subpath taken as closed, holds the point under its fill rule.
bool fill_contains(const geom::Path& shape, double x, double y, double tolerance);
// Whether the visible region of the node's subtree holds the point.
bool region_contains(const session::SceneIndex& index, const doc::Document& page, uint64_t node,
                     RegionCache& cache, double x, double y, double zoom,
                     VectorCache* vectors = nullptr);
// Whether a clipping ancestor hides the point.
bool clipped_out(const session::SceneIndex& index, uint64_t node, double x, double y);
// Whether an ancestor mask or boolean group hides the point.
bool masked_out(const session::SceneIndex& index, const doc::Document& page, uint64_t node,
                RegionCache& cache, double x, double y, double zoom,
                VectorCache* vectors = nullptr);
// The top-level elements and board children a marquee over `rect` selects, in page order.
std::vector<uint64_t> marquee(const session::SceneIndex& index, const doc::layout::Rect& rect);
// Every layer under the point, topmost first, each before its containers.
std::vector<uint64_t> layers_at(const session::SceneIndex& index, const doc::Document& page,
                                double x, double y, double zoom, VectorCache* vectors = nullptr);

}  // namespace pelm::editor::hit
