// Distance measurements between two boxes, shown while Alt is held with the Move tool: from the
// selection (or the hovered element when nothing is selected) to the hovered element or to the
// common parent.
//
//   MeasureLines m = measure::measure({0, 0, 50, 20}, {60, 0, 40, 20});
//   // one line from (50, 10) to (60, 10) labelled "10"
//
// Each box is [x0, x1] × [y0, y1] with y growing downwards. Horizontal lines come first, then
// vertical ones. Apart on an axis, one line joins the facing edges: at the middle of the overlap
// across, or, without overlap, at the subject's centre with an extension line along the other
// box's nearer edge. Overlapping on an axis (and across), two lines join the start edges and the
// end edges. A line shorter than 0.005 or not finite is left out.
#pragma once

#include <optional>

#include "editor/session/views.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::measure {

// An axis-aligned box by its two corners.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

session::MeasureLines measure(const Box& subject, const Box& reference);

// The session's measurement: Alt held on the last pointer, the Move tool, no gesture, no text or
// node editing; subject and reference as above. None otherwise.
std::optional<session::Measurement> of_session(const session::Session& s);

}  // namespace pelm::editor::measure
