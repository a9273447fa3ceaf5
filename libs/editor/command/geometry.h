// The geometry commands: sizing, moving, nudging, resizing and rotating elements one at a time or
// as a group, and `apply_box`, the one primitive through which a box changes size. A box that
// changes size runs its children's pins (see pins.h); a vector's network is scaled with it, and
// a vector squashed to zero width or height is remembered so that it can regain its shape.
//
//   StateMap before;
//   bool changed = command::apply_box(s, before, node, {10, 20, 300, 200});
//   command::move_by(s, before, targets, 5, 0);
//
// Written positions are rounded to 4 decimals and kept within ±1e9, sizes within [0, 1e9]; a
// target whose new box is not finite is left unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "doc/model/vector.h"
#include "editor/command/command.h"
#include "editor/session/session.h"
#include "editor/tool/handle.h"

namespace pelm::editor::command {

// A box in the parent's coordinate space: the top-left corner of the unrotated box and its size.
struct BoxXYWH {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Gives the element of `node` the box; scales a vector's network with it and applies the pins of
// its children when the size changes. True when the element or a pinned descendant changed.
bool apply_box(session::Session& s, session::StateMap& before, uint64_t node, BoxXYWH box);

// Whether two networks are the same: equal structure, coordinates within
// max(|p|, |q|, 1) × 1e-6. Region fills are not compared.
bool same_network(const doc::VectorNetwork& a, const doc::VectorNetwork& b);

// `apply_box` with the node's current position and the given size.
bool set_size(session::Session& s, session::StateMap& before, uint64_t node, double w, double h);

// Moves every target by a page-space delta; in-flow targets and targets whose parent cannot be
// inverted stay.
void move_by(session::Session& s, session::StateMap& before, std::span<const uint64_t> targets,
             double dx, double dy);

// Resizes the targets by dragging `handle` by the page-space (dx, dy): one target named alone in
// its own axes, several as a group in page space.
void resize(session::Session& s, session::StateMap& before, std::span<const uint64_t> targets,
            bool single, transform::Handle handle, bool proportional, bool from_center, double dx,
            double dy);

// Turns the targets by `degrees` about the pivot (by default one target's own centre, or the
// centre of the targets' bounding box).
void rotate(session::Session& s, session::StateMap& before, std::span<const uint64_t> targets,
            std::optional<std::pair<double, double>> pivot, double degrees);

// Runs SetSize, MoveBy, Nudge, ResizeBy and RotateBy: checks the numbers, resolves the targets,
// then changes the page.
session::EditorResult<void> run_transform(session::Session& s, const Command& c,
                                          session::StateMap& before);

// SetField Width or Height for the nodes: each keeps its position and other dimension.
void set_dimension(session::Session& s, session::StateMap& before, std::span<const uint64_t> nodes,
                   bool width, double value);

}  // namespace pelm::editor::command
