// Instance field sync: once an instance's tree lines up with its source, every instance layer
// takes the master layer's values in the categories where the two differ, except those it
// overrides. Children of a resized layer are re-placed by their constraints. What changed is
// reported to the caller: before-states for undo, the layers synced, new slots and fixed sizes.
//
//   FieldCx cx;
//   sync_fields(instance, master, false, cx, sources);
//   for (doc::Id id : cx.synced) mark_changed(id);
//   if (cx.structure_changed) restructure_again();
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "editor/component/structure.h"
#include "editor/session/state.h"

namespace pelm::editor::component {

struct FieldCx {
  std::vector<doc::Id> synced;    // layers changed, in the order they were synced
  std::vector<doc::Id> new_slots; // layers that became slots with their master layer
  session::StateMap before_states;  // the first state of each changed layer
  std::unordered_map<doc::Id, std::pair<double, double>, base::IdHash> new_sizes;
  std::optional<IdSet> dirty_keys;  // master layers to compare; absent: all
  std::optional<IdSet> paint_only;  // layers whose changes so far only repaint
  bool structure_changed = false;   // a slot flag or an instance kind switched
};

// Syncs the instance and every layer below it from `source` (the master or picked variant).
// `inside` is false for an instance's top element.
void sync_fields(doc::Element& instance, const doc::Element& source, bool inside, FieldCx& cx,
                 const Sources& sources);

// The step `sync_fields` repeats down the tree: `layer` takes its own values from `fields` and
// its children are matched with the mirror children of `children`; `slot` is that element's slot
// flag. Slot content inside an instance is never visited.
void sync_tree(doc::Element& layer, const doc::Element& fields, const doc::Element& children, bool slot,
               bool inside, bool dirty, FieldCx& cx, const Sources& sources);

// Syncs one layer's own values from its source layer.
void sync_one(doc::Element& layer, const doc::Element& source, bool inside, FieldCx& cx);

// `g` re-placed by its constraints for a parent resized from (w, h) to (w2, h2); none when its
// constraints, position or size leave it where it is. An axis whose result is not finite or lies
// beyond a billion keeps its values.
std::optional<doc::Element> replaced(const doc::Element& g, double w, double h, double w2, double h2);

}  // namespace pelm::editor::component
