// Element states: one element's own fields at one moment (the element with an empty child list),
// the map the editor keeps them in, and the three comparisons that decide what an edit needs:
// `same_content` (did it change at all), `same_layout_inputs` (must it be laid out again) and
// `same_index_inputs` (with the layout untouched, must its scene-index node be re-derived).
//
//   StateMap before;
//   enter(before, el);                               // the first state of an id is kept
//   if (!same_layout_inputs(*before.at(el.id), el)) queue_relayout(el.id);
//   write(live, *before.at(el.id));                  // undo: own fields back, children kept
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "doc/model/element.h"

namespace pelm::editor::session {

using State = std::unique_ptr<doc::Element>;

// States by id, ordered by id. Where several producers fill one map the first state entered for
// an id is kept.
using StateMap = std::map<doc::Id, State>;

// A copy of every field but the children.
doc::Element shallow(const doc::Element& el);
State boxed(const doc::Element& el);
// `shallow` without the retained row source (row text, continuation lines and their list); the
// edited mark and every other field are copied. The starting copy of an edit.
doc::Element shallow_unsourced(const doc::Element& el);

// Enters `shallow(el)` under its id unless the map already holds a state for it. True when added.
bool enter(StateMap& map, const doc::Element& el);

// The target's own fields become the state's; the target keeps its own children (children the
// state may carry are ignored).
void write(doc::Element& target, const doc::Element& state);

// Every own field equal except the retained row text, continuation lines with their list, and the
// edited mark. Children are never compared.
bool same_content(const doc::Element& a, const doc::Element& b);
// Everything layout and the index's geometry read: kind with payload, position, size, min, max,
// rotation, flip, flags, "no-" flags, spans, design-system binding, text sizing, auto-layout
// patch, extent, skew, the component bits but VARIANT_SET, and whether variant axes are declared.
bool same_layout_inputs(const doc::Element& a, const doc::Element& b);
// The index inputs the layout inputs leave out: oriented box present, pinned, variant values.
bool same_index_inputs(const doc::Element& a, const doc::Element& b);

// Whether the element's pin is set and is not (leading, leading).
bool is_pinned(const doc::Element& el);

// Estimated bytes held by the element and its descendants, for the undo journal's budget.
// Allocates nothing once the calling thread has walked a tree as deep before.
uint64_t element_bytes(const doc::Element& el);

}  // namespace pelm::editor::session
