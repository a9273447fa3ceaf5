// Re-homing: rewriting an element so that it keeps its world placement under a new parent. Copy
// re-homes the copied roots to the page's top level; paste, reparenting, component wrapping and
// the placing of imported images re-home elements into their new containers.
//
//   rehome(el, node.world, doc::delta::IDENTITY, /*in_flow=*/false, node.width, node.height);
//   // el.position, rotation, flip, size and oriented box now say the same world placement
#pragma once

#include <optional>
#include <utility>

#include "doc/delta/matrix.h"
#include "doc/model/element.h"

namespace pelm::editor::clipboard {

using doc::delta::Matrix;

// Rewrites `el`, whose world matrix is `world` and laid-out size w × h, for a parent whose world
// matrix is `parent`: position (none when `in_flow`), rotation, flip (a vertical flip becomes a
// horizontal one plus 180 degrees), fill sizes made fixed, and the oriented box. Numbers are
// rounded to 4 decimals and positions held to ±1e9. A parent matrix without a usable inverse, or
// a placement that is not finite, leaves the element as it is; so does a placement it already
// has (the element is then not marked edited).
//
// Groups, masks and boolean groups that hug their children place their box at the children's
// extent, so the positions stored in such a parent are offset from its box by its hug offset,
// and such an element's own box lies its hug offset away from its stored position. `stored`
// carries the difference (the parent's hug offset less the element's own) into the position.
void rehome(doc::Element& el, const Matrix& world, const Matrix& parent, bool in_flow, double w,
            double h, std::pair<double, double> stored = {0, 0});

// The inverse of `m`, or none when its determinant is not finite or below 1e-12 in magnitude.
std::optional<Matrix> invert(const Matrix& m);

}  // namespace pelm::editor::clipboard
