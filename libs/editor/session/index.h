// SceneIndex: the flat, derived index of one page's element tree that tools, panels, settling and
// the agent query instead of walking the tree. One node per element in pre-order, with its parent
// and children, world matrix and box after layout, inherited hidden and locked flags, whether it
// flows in an auto-layout parent, its kind and its component bits. The subtree of node i is the
// range [i, end).
//
//   SceneIndex index = SceneIndex::build(page, layout);
//   if (auto i = index.get(id)) draw_handles(index.nodes[*i].quad());
//   dirty = {*index.get(id)};
//   Refreshed r = index.refresh(page, layout, dirty);   // after a property edit
//   index = SceneIndex::placed(std::move(index), page, layout);   // after a layout pass
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/flat_map.h"
#include "base/id_hash.h"
#include "doc/delta/matrix.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/session/kind.h"

namespace pelm::editor::session {

using Matrix = doc::delta::Matrix;

// The process-wide generation counter; a stamp is a fetch-and-add of 1 (the value before).
uint64_t next_generation();

struct LocalBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct Node {
  std::optional<uint64_t> parent;
  std::optional<Matrix> inverse;
  std::vector<uint64_t> children;
  doc::Id id;
  uint64_t depth = 0;
  uint64_t end = 0;
  Matrix world = doc::delta::IDENTITY;
  double width = 0;
  double height = 0;
  LocalBox local_box;
  double rotation = 0;
  uint64_t slot = 0;
  uint32_t order = 0;
  doc::Flags flags;
  bool hidden = false;
  bool locked = false;
  bool in_flow = false;
  bool flows = false;
  bool has_obb = false;
  bool pinned = false;
  Kind kind = Kind::Frame;
  Comp comp;

  // The corners (0, 0), (w, 0), (w, h), (0, h) of the box through `world`, as (x, y) pairs.
  std::array<double, 8> quad() const;

  // Every field equal, floats by bit pattern.
  friend bool operator==(const Node& a, const Node& b);
};

// Slot values from a node up to its top-level ancestor: up to 32 held in place, deeper ones on
// the heap.
class SlotPath {
 public:
  static constexpr size_t INLINE = 32;

  void push_back(uint64_t v);
  size_t size() const { return size_; }
  uint64_t operator[](size_t i) const { return i < INLINE ? inline_[i] : heap_[i - INLINE]; }
  bool spilled() const { return !heap_.empty(); }

 private:
  std::array<uint64_t, INLINE> inline_;  // only the first size_ entries are ever read
  std::vector<uint64_t> heap_;
  size_t size_ = 0;
};

struct Moved {
  Matrix world;
  double width = 0;
  double height = 0;
};

// What `refresh` did: the nodes it re-derived, the old geometry of those whose matrix or size
// changed (the values before the first change), and whether any node changed.
struct Refreshed {
  std::vector<uint64_t> visited;
  base::FlatMap<uint64_t, Moved, base::IdHash> moved;
  bool changed = false;

  // Appends `visited`, keeps the earliest `moved` entry per node, ORs `changed`.
  void merge(const Refreshed& later);
};

struct SceneIndex {
  std::vector<Node> nodes;
  std::vector<uint64_t> roots;
  std::vector<uint64_t> obb_nodes;
  std::vector<uint64_t> instances;
  // The nodes with `pinned` set, ascending; kept by `build` and `refresh`.
  std::vector<uint64_t> pinned_nodes;
  base::FlatMap<doc::Id, uint64_t, base::IdHash> by_id;
  std::unordered_set<doc::Id, base::IdHash> duplicates;
  uint64_t component_count = 0;
  uint64_t pinned_count = 0;
  uint64_t generation = 0;

  // Indexes the document as laid out. An id met a second time is listed in `duplicates`, and that
  // element is not indexed, nor its subtree.
  static SceneIndex build(const doc::Document& doc, const doc::layout::Layout& layout);
  // `build` with an empty layout: the tree's shape, flags, kinds and component bits.
  static SceneIndex shape_of(const doc::Document& doc);
  // Recomputes every node's geometry after a layout pass, walking the document in lock step.
  static SceneIndex placed(SceneIndex index, const doc::Document& doc,
                           const doc::layout::Layout& layout);

  // Re-derives the nodes in `dirty` (sorted and cleared of repeats in place), descending into a
  // subtree only where inherited values changed. Valid only while the document keeps the shape
  // the index was built from.
  Refreshed refresh(const doc::Document& doc, const doc::layout::Layout& layout,
                    std::vector<uint64_t>& dirty);

  std::optional<uint64_t> get(doc::Id id) const;
  const Node* node_of(doc::Id id) const;
  // The element of node i, or null when its path no longer leads to an element with its id.
  const doc::Element* element(const doc::Document& doc, uint64_t i) const;
  doc::Element* element_mut(doc::Document& doc, uint64_t i) const;
  SlotPath path(uint64_t i) const;
  std::vector<uint64_t> slot_path(uint64_t i) const;
  std::vector<uint64_t> ancestors(uint64_t i) const;
  // The elements from the top level down to node i, or none when any step no longer matches.
  std::optional<std::vector<const doc::Element*>> element_chain(const doc::Document& doc,
                                                                uint64_t i) const;
  Matrix parent_matrix(uint64_t i) const;
  bool in_mask_or_boolean(uint64_t i) const;

  // Every field but `generation` equal.
  bool same_nodes(const SceneIndex& other) const;

 private:
  // A child that gains or loses variant values changes its parent's VARIANT_SET bit, which the
  // parent's own refresh would not see: its component bits are derived again here.
  void reflect_variant_change(const doc::Document& doc, uint64_t parent);
};

}  // namespace pelm::editor::session
