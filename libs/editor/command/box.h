// The box primitive's pieces shared by the geometry commands and the pins (not part of the
// library's interface): a box change that leaves its pin work on a list, the pins of one container
// that add to that list, and the loop that runs the list, so that deep chains of pinned containers
// cascade without recursion.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/command/geometry.h"
#include "geom/path/pt.h"

namespace pelm::editor::command::box {

// A container whose size went from (old_w, old_h) to (new_w, new_h) and whose children's pins
// must follow.
struct PinJob {
  uint64_t node = 0;
  double old_w = 0, old_h = 0, new_w = 0, new_h = 0;
};

// `apply_box` without its pins: a size change appends a job.
bool put(session::Session& s, session::StateMap& before, uint64_t node, BoxXYWH box,
         std::vector<PinJob>& jobs);
// The pins of one container's children; their size changes append jobs.
bool pin_children(session::Session& s, session::StateMap& before, const PinJob& job,
                  std::vector<PinJob>& jobs);
// Runs the jobs, and the jobs they add, until none is left.
bool drain(session::Session& s, session::StateMap& before, std::vector<PinJob>& jobs);

// What turns a laid-out position in the parent's box into a stored one. A hugging group's box
// starts where its children do: its children's laid-out positions lack the group's hug offset,
// and its own laid-out position has its offset added (`own`: the group keeps hugging).
geom::Pt stored_offset(const session::Session& s, uint64_t node, bool own);

// Sine and cosine of an angle in degrees, exact at 0, 90, 180 and 270.
std::pair<double, double> sin_cos(double degrees);

// The element's min and max bounds on one axis applied to a size: max first, then min.
double bounded(const doc::Element* el, bool vertical, double v);

}  // namespace pelm::editor::command::box
