// Incremental relayout: after an edit, places again only the subtrees around the changed
// elements, starting below the nearest fixed-size free ancestor (a boundary) of each change.
//
//   // after changing the element at path {0, 2, 1} and removing `gone`:
//   if (auto previous = relayout(page, measurer, layout, {{0, 2, 1}}, {gone})) {
//     // `previous` maps every re-placed or removed id to its placement before the call
//   } else {
//     std::tie(layout, warnings) = compute_resumable(page, measurer);  // gave up
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "doc/layout/measure.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"

namespace pelm::doc::layout {

// A path from the page to an element: the index of a top-level element, then child indices.
using Path = std::vector<uint64_t>;

// Updates a resumable `layout` in place. Absent when it gives up: before placing, the layout is
// untouched; after placing (a warning or a double placement), `placed` and `hug_offsets` are
// restored and `contexts` discarded.
std::optional<IdMap<std::optional<Placement>>> relayout(const Document& doc, TextMeasurer& measurer, Layout& layout,
                                                        const std::vector<Path>& dirty, const std::vector<Id>& removed);

}  // namespace pelm::doc::layout
