// Resolver: which component an instance on this page stands for. A short-lived, read-only view
// over one page (document, scene index, layout) that resolves master references, lists a set's
// variants and axes, picks variants from an instance's chosen values, and tells whether placing
// an instance would make a component contain itself. Every node is a node index of the index.
//
//   Resolver r(doc, index, layout);
//   if (auto m = r.source_of(el)) sync_from(*m);
//   if (r.would_cycle(place, master, true)) return fail("a component cannot contain an instance of itself");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "doc/model/component.h"
#include "doc/model/target.h"

namespace pelm::doc {
class Element;
struct Document;
}  // namespace pelm::doc
namespace pelm::doc::layout {
struct Layout;
}
namespace pelm::editor::session {
struct SceneIndex;
}

namespace pelm::editor::component {

// A variant property of a set with its values, in order.
struct Axis {
  std::string name;
  std::vector<std::string> values;
  friend bool operator==(const Axis&, const Axis&) = default;
};

// A variant's value per axis: (axis name, value) pairs in axis order.
using Coordinate = std::vector<doc::AxisValue>;

using NodeSet = std::unordered_set<uint64_t>;
// Exact dependencies per master node, shared by the `cyclic` calls of one pass.
using DependencyCache = std::unordered_map<uint64_t, NodeSet>;

struct FreeInstance {
  uint64_t instance = 0;
  uint64_t source = 0;  // the master, or the picked variant of a set
  uint64_t master = 0;
  friend bool operator==(const FreeInstance&, const FreeInstance&) = default;
};

struct FreeSource {
  uint64_t instance = 0;
  uint64_t source = 0;
  friend bool operator==(const FreeSource&, const FreeSource&) = default;
};

class Resolver {
 public:
  Resolver(const doc::Document& doc, const session::SceneIndex& index,
           const doc::layout::Layout& layout);

  // The component root `t` names: by id any master or non-directive child of a set, by name or
  // word the first master in tree order with that name; never by handle.
  std::optional<uint64_t> target(const doc::Target& t) const;
  // `target` of a local instance's master; none for other elements.
  std::optional<uint64_t> master_of(const doc::Element& el) const;
  // `master_of`, with a set replaced by the variant the instance's chosen values pick.
  std::optional<uint64_t> source_of(const doc::Element& el) const;

  std::vector<uint64_t> variants(uint64_t set) const;
  std::vector<Axis> axes(uint64_t set) const;
  Coordinate coordinate(uint64_t variant, const std::vector<Axis>& axes) const;
  // The variant with the smallest y, then the smallest x; ties (NaN included) keep the earlier.
  std::optional<uint64_t> default_variant(uint64_t set) const;
  std::optional<uint64_t> pick_variant(uint64_t set, const std::vector<doc::AxisValue>* chosen) const;

  // The nodes `start` depends on through its instances, `start` included. Exact follows the
  // picked variant of a set; broad follows every variant.
  NodeSet dependencies(uint64_t start, bool exact) const;
  // Whether an instance of `master` placed under `place` makes a component contain itself.
  bool would_cycle(std::optional<uint64_t> place, uint64_t master, bool exact) const;
  // Whether the existing instance at `instance` lies inside a component `master` depends on.
  bool cyclic(uint64_t instance, uint64_t master, DependencyCache& cache) const;

  std::vector<FreeInstance> free_instances_with_masters() const;
  std::vector<FreeSource> free_instances() const;

  bool is_component_root(uint64_t node) const;
  // The element of a node, or null when the index no longer matches the page.
  const doc::Element* element(uint64_t node) const;
  const session::SceneIndex& index() const { return index_; }

 private:
  std::vector<uint64_t> enclosing_roots(uint64_t from) const;

  const doc::Document& doc_;
  const session::SceneIndex& index_;
  const doc::layout::Layout& layout_;
  std::unordered_map<std::string_view, uint64_t> by_name_;
};

}  // namespace pelm::editor::component
