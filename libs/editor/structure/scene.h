// The scene deltas of one settle: what the render engine must be told so that its copy of the
// page equals a full scene of the page as it is now. `deltas_refreshed` serves settles that kept
// the tree's shape and visits only changed and refreshed nodes; `deltas` compares an old and a
// new index, trying the same shape, then an order-keeping walk, then the general walk that moves
// only the children outside the longest run of kept positions. Indices and order are those of a
// full diff of the two page states.
//
//   Placements before{&old_layout, &old_placements};
//   auto d = scene::deltas(s, old_index, before, prior, &touched, s.index, s.layout);
//   if (!d) d = doc::delta::full_scene(s.document, s.layout);   // starts with Clear
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/flat_map.h"
#include "doc/delta/delta.h"
#include "doc/layout/results.h"
#include "editor/session/index.h"
#include "editor/session/index_patch.h"
#include "editor/session/session.h"
#include "editor/session/state.h"

namespace pelm::editor::structure {

// The placement each element had before a settle, where it changed (none: it had none).
using OldPlacements = doc::layout::IdMap<std::optional<doc::layout::Placement>>;

// The placements before an edit: a layout, overlaid with the earlier placements of what changed.
struct Placements {
  const doc::layout::Layout* layout = nullptr;
  const OldPlacements* overlay = nullptr;

  const doc::layout::Placement* get(doc::Id id) const;
};

// The changed set: `before`, then `touched`.
struct Shown {
  const session::StateMap& before;
  const session::StateMap* touched = nullptr;

  bool contains(doc::Id id) const;
  // The prior state of an id: from `before`, else `touched`; null when neither holds it.
  const doc::Element* prior(doc::Id id) const;
  // Calls `f(id)` for every id of `before`, then of `touched`.
  template <class F>
  void each(F&& f) const {
    for (const auto& [id, s] : before) f(id);
    if (touched)
      for (const auto& [id, s] : *touched) f(id);
  }
};

// Which walk produced a delta list (counted by tests and benchmarks).
enum class Strategy : uint8_t { Refreshed, SameShape, Ordered, General, Full };

// The context of one delta computation.
struct Scenes {
  const doc::Document& document;
  const session::SceneIndex& old_index;
  Shown shown;
  const session::SceneIndex& new_index;
  const doc::layout::Layout& layout;
  // The world matrix and size of nodes before their last refresh (same-shape settles only).
  const base::FlatMap<uint64_t, session::Moved, base::IdHash>* moved = nullptr;
  Placements before;
  bool reordered = false;

  // Appends the deltas of one element placed at `index` of its new parent; false only when the
  // new index has no element for `new_node`. With `settled` false the element is known to have
  // moved and gets a Reparent unless it is sent in full.
  bool record(uint64_t old_node, uint64_t new_node, uint32_t index, bool settled,
              std::vector<doc::delta::Delta>& out) const;
  // The Upsert of a new node at `index`; false when the node has no element.
  bool upsert(uint64_t new_node, uint32_t index, std::vector<doc::delta::Delta>& out) const;
};

namespace scene {

// Appends one Delete per removed subtree (its topmost element, old tree order); answers per old
// node whether the engine no longer holds it.
std::vector<uint8_t> deletes(const session::SceneIndex& old_index,
                             const session::SceneIndex& new_index,
                             std::vector<doc::delta::Delta>& out);

// The deltas of a settle that kept the tree's shape: the changed and refreshed nodes, in order.
std::vector<doc::delta::Delta> deltas_refreshed(const session::Session& s,
                                                const session::SceneIndex& index,
                                                const session::Refreshed& refreshed,
                                                const Placements& before_placements,
                                                const doc::layout::Layout& layout,
                                                const session::StateMap& before,
                                                const session::StateMap* touched);

// The deltas from the old index to the new one; none when a full scene must be sent. `used`,
// when given, receives the strategy that answered.
std::optional<std::vector<doc::delta::Delta>> deltas(
    const session::Session& s, const session::SceneIndex& old_index,
    const Placements& before_placements, const session::StateMap& before,
    const session::StateMap* touched, const session::SceneIndex& new_index,
    const doc::layout::Layout& layout, Strategy* used = nullptr);

// The deltas of a settle whose index was patched to a new shape (`index` now holds it; `refreshed`
// holds the nodes re-derived since, with their earlier geometry): equal to those of `deltas` from
// the index before the patch, but visiting only the changed child lists, the changed set and the
// refreshed nodes. None when an element has gone missing.
std::optional<std::vector<doc::delta::Delta>> deltas_reshaped(
    const session::Session& s, const session::SceneIndex& index, const session::Reshape& shape,
    const session::Refreshed& refreshed, const Placements& before_placements,
    const doc::layout::Layout& layout, const session::StateMap& before,
    const session::StateMap* touched, Strategy* used = nullptr);

}  // namespace scene

}  // namespace pelm::editor::structure
