// The id operations that pasting shares with duplicating, placing and component variants: fresh
// element and layer ids for whole subtrees (`refresh_ids`), the visit of every element reference
// an element holds (`remap_targets`) and of its layer-id slots (`layer_slots`, `each_layer_id`).
//
//   session::Mint mint(session::random_seed(), s.index);
//   IdMap map = refresh_ids(roots, mint);      // old id → fresh id, first element wins
//   remap_targets(el, [&](doc::Target& t) { ... });
//   layer_slots(el, [](std::optional<doc::Id>& slot) { slot.reset(); });
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "base/id_hash.h"
#include "doc/model/element.h"
#include "editor/session/edit.h"
#include "editor/session/ids.h"

namespace pelm::editor::clipboard {

using IdMap = std::unordered_map<doc::Id, doc::Id, base::IdHash>;

// Every present layer id of an element, read-only, in the order of `layer_slots`.
using session::each_layer_id;

// Visits the id slot of every fill layer, every stroke layer, every region fill of a vector's
// network (vectors only) and every effect that carries parameters (all but the element blur), in
// that order; empty slots are visited too.
void layer_slots(doc::Element& el, const std::function<void(std::optional<doc::Id>&)>& visit);

// Visits every element reference of `el`: the attached ends of a line, an instance's master, a
// clone's source, a directive's target, the targets of its placement directives, its master
// reference (`mref`) and its override target.
void remap_targets(doc::Element& el, const std::function<void(doc::Target&)>& visit);

// Gives every element of the trees a fresh id and every filled layer-id slot a fresh layer id
// (empty slots stay empty), marks them edited, then points id targets inside the trees at the
// fresh ids. The map holds each old id once: of elements sharing an id, the first (pre-order)
// keeps the mapping, so targets follow it; every element still gets its own fresh id.
IdMap refresh_ids(std::span<doc::Element> roots, session::Mint& mint);

}  // namespace pelm::editor::clipboard
