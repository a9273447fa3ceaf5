// The scene diff: the render deltas that describe a page from scratch (`full_scene`), and those
// that turn the scene of one page state into the scene of another (`diff`) with as few moves as
// possible: under each parent the longest run of surviving children keeps its place and only the
// others move. Its output order and indices are a contract: every index counts the receiver's
// children as they are after all earlier deltas of the list.
//
//   std::vector<Delta> first = full_scene(page, layout);        // Clear, then one Upsert each
//   std::vector<Delta> step = diff(before, before_layout, after, after_layout);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "doc/delta/delta.h"
#include "doc/delta/payload.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"

namespace pelm::doc::delta {

// One element of a snapshot.
struct Entry {
  std::optional<Id> parent;  // none at the page's top level
  ElementPayload payload;
  Id id;
  uint32_t index = 0;  // position among its parent's entries
};

// Every element of the page in pre-order with its payload. An id seen before drops the element
// with its subtree (the first element with an id wins).
std::vector<Entry> snapshot(const Document& doc, const layout::Layout& layout);

// Clear, then one Upsert per snapshot entry, in snapshot order.
std::vector<Delta> full_scene(const Document& doc, const layout::Layout& layout);

// The deltas from the old page state to the new: every Delete first (one per removed subtree
// root, in old pre-order), then element by element in new pre-order nothing, an Upsert, a
// Transform, a Reparent, or a Reparent followed by a Transform.
std::vector<Delta> diff(const Document& old_doc, const layout::Layout& old_layout,
                        const Document& new_doc, const layout::Layout& new_layout);

// An Upsert of the entry at `index`, with a copy of its payload.
Delta upsert(const Entry& entry, uint32_t index);

}  // namespace pelm::doc::delta
