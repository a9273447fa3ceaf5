// Pins: how the children of a freely placing container follow when the container is resized.
// A command that gives a container a new box applies its children's pins at once (`apply_box`);
// after layout changed a container's size (a hugging frame grew, a frame was fitted) the settle
// finds the containers whose size moved with `pin_todo` and applies them with `apply_pin_todo`,
// or does both through `pins_after_layout`. Pins cascade through a work list, never by recursion.
//
//   command::apply_pins(s, before, frame, 100, 50, 140, 50);   // children pinned r move by 40
//   auto jobs = command::pin_todo(s, fresh_index, earlier_size);
//   command::apply_pin_todo(s, jobs, before);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "editor/session/session.h"

namespace pelm::editor::command {

// Moves and resizes the pinned children of a frame, group, auto-layout frame or instance whose
// size goes from (old_w, old_h) to (new_w, new_h), and records the new size as the container's
// remembered size. True when any child changed.
bool apply_pins(session::Session& s, session::StateMap& before, uint64_t container, double old_w,
                double old_h, double new_w, double new_h);

// One container whose laid-out size moved away from its earlier size.
struct PinTodo {
  double old_w = 0;
  double old_h = 0;
  uint64_t node = 0;
  doc::Id id;
  double new_w = 0;
  double new_h = 0;
};

// A container's earlier size by id, or none.
using EarlierSize = std::function<std::optional<std::pair<double, double>>(doc::Id)>;

// The containers of the freshly laid-out `index` (over the session's page) with pinned free
// children whose size differs from their remembered size, or else from `earlier`.
std::vector<PinTodo> pin_todo(const session::Session& s, const session::SceneIndex& index,
                              const EarlierSize& earlier);

// Applies the jobs in order, skipping containers that a cascade earlier in the pass already
// handled. True when anything changed.
bool apply_pin_todo(session::Session& s, const std::vector<PinTodo>& jobs,
                    session::StateMap& before);

// The pins after a layout pass: finds the jobs of `fresh` (earlier sizes from the gesture's base
// index when a gesture is open and `from_base` is set, else from the session's index) and applies
// them with `fresh` as the session's index. Answers the index and whether pins changed anything.
std::pair<session::SceneIndex, bool> pins_after_layout(session::Session& s,
                                                       session::SceneIndex fresh, bool from_base,
                                                       session::StateMap& before);

}  // namespace pelm::editor::command
