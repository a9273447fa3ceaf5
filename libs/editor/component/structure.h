// Instance structure: the mirror key of a layer, the mirror children of a master layer, new
// mirrors with ids derived from the master layer and the parent, rebuilding an instance's tree in
// its source's order while every surviving mirror keeps its id, overrides and content, the
// sources of nested instances that show another master, where a node lies relative to instances,
// and the components a set of edits touches.
//
//   for (const MirrorChild& c : source_children(master_layer)) ...
//   doc::Element m = new_mirror(master_layer, parent_id, index, used);
//   Sources sources;
//   collect_own(resolver, instance, master, sources, cache);
//   if (needs_structure(instance, master, sources))
//     restructure(instance, master, index, used, steps, true, done, sources);
//   if (place_of(index, n).kind == Place::Inside) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/id_hash.h"
#include "doc/model/element.h"

namespace pelm::editor::session {
struct SceneIndex;
struct Step;
}

namespace pelm::editor::component {

using IdSet = std::unordered_set<doc::Id, base::IdHash>;

// The id in the layer's "mref" when that names an id; otherwise the layer's own id.
doc::Id key_of(const doc::Element& layer);
// The id a layer's "mref" names by id, if it does.
std::optional<doc::Id> mref_id(const doc::Element& layer);

struct MirrorChild {
  doc::Id key;
  const doc::Element* child = nullptr;
};

// The layer's children that instances mirror, with their keys: directive rows and rows with an
// edit target left out, and of children sharing a key only the first.
std::vector<MirrorChild> source_children(const doc::Element& layer);

// One SplitMix64 step.
uint64_t sm(uint64_t x);

// The id of a new mirror of the layer keyed `key` under the parent `parent`: SM(SM(key) xor
// parent), stepped through SM while it is 0, on the page or in `used`; added to `used`.
doc::Id derived_id(doc::Id key, doc::Id parent, const session::SceneIndex& index, IdSet& used);

// A new mirror of `source` alone (no children) under the parent `parent`.
doc::Element fresh(const doc::Element& source, doc::Id parent, const session::SceneIndex& index,
                   IdSet& used);
// A new mirror of `source` and all its mirror descendants.
doc::Element new_mirror(const doc::Element& source, doc::Id parent, const session::SceneIndex& index,
                        IdSet& used);

class Resolver;
using DependencyCache = std::unordered_map<uint64_t, std::unordered_set<uint64_t>>;

// Elements that replace the source of nested instance layers, by the layer's id.
using Sources = std::unordered_map<doc::Id, doc::Element, base::IdHash>;

// Whether the instance's tree no longer lines up with its source: a layer whose children differ
// in number or keys from its source's mirror children. Slot content is not compared.
bool needs_structure(const doc::Element& instance, const doc::Element& source, const Sources& sources);

// A longest strictly increasing subsequence of `positions`, as indices into it in order.
std::vector<size_t> lis(std::span<const size_t> positions);

// What a restructure did: the layers whose children were rebuilt with the children inserted into
// them, and the mirrors made from nothing.
struct Restructured {
  std::vector<doc::Id> changed;
  std::vector<doc::Id> created;
};

// Rebuilds the instance's tree in the order of `source`'s mirror children. Children that are off
// the longest run already in order are taken out and put back at their place; a mirror whose
// master layer moved to another parent comes back from a pool by its key; new master layers get
// new mirrors; the mirrors of deleted master layers go, with everything below them. Slot content
// is the instance's own and never rebuilt. With `record`, removals and insertions are appended to
// `steps` as Take and Put steps that replay backwards to the tree before.
void restructure(doc::Element& instance, const doc::Element& source, const session::SceneIndex& index,
                 IdSet& used, std::vector<session::Step>& steps, bool record, Restructured& out,
                 const Sources& sources);

// Fills `sources` for the nested instances inside `instance` that show another master than their
// source layer does (through a ParentData override), unless that would make a component contain
// itself; `cache` keeps exact dependencies per master node between calls.
void collect_own(const Resolver& r, const doc::Element& instance, const doc::Element& source, Sources& sources,
                 DependencyCache& cache);

// The node a nested instance layer that overrides ParentData is re-sourced to: its own master
// (or picked variant) when that differs from what its source layer shows.
std::optional<uint64_t> resourced(const Resolver& r, const doc::Element& layer, const doc::Element& source);

// The master-side layer that `node` mirrors, inside the instance at `instance`.
const doc::Element* counterpart(const Resolver& r, uint64_t instance, uint64_t node);

// Where a node lies: not in any instance's mirrored content, a free instance itself, or inside
// the mirrored content of `node`.
struct Place {
  enum Kind : uint8_t { Own, Free, Inside };
  Kind kind = Own;
  uint64_t node = 0;  // the node itself for Free, the outermost instance for Inside
  friend bool operator==(const Place&, const Place&) = default;
};

Place place_of(const session::SceneIndex& index, uint64_t node);

// The ids of the components (masters, sets and variants) that edits of `changed` touch; ids not
// on the page are ignored.
IdSet dirty_sources(const session::SceneIndex& index, std::span<const doc::Id> changed);

}  // namespace pelm::editor::component
