// The number rules of the property model applied to a row the agent writes: every number the row
// sets (opacity, radii, arc, skew, bounds, gaps and padding, text sizes and spacings, stroke
// widths and miters, paint and stop opacities, effect offsets, blurs and spreads) passes
// `check_number`
// of its property, so the row stores what an edit of that property would store. A number that
// is not finite refuses the row with the property's message.
//
//   doc::Element row = ...;          // o(-1e308) rd(-5)
//   if (auto r = hold_row_numbers(row); !r) refuse(r.error());
//   // row: opacity 0, radius 0
#pragma once

#include "doc/model/element.h"
#include "editor/session/error.h"

namespace pelm::editor::session {

// Normalises the numbers of one element (not its children) in place; the first number that is
// not finite fails with "<label> must be a finite number in range, not <value>", leaving the
// numbers met before it normalised.
EditorResult<void> hold_row_numbers(doc::Element& row);

}  // namespace pelm::editor::session
