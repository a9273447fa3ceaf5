// The 2×3 affine matrices of scene deltas and the one way an element's matrix is made from its
// placed box, so that the payloads sent to the renderer and the editor's scene index agree bit
// for bit. A matrix [a, b, c, d, e, f] maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
//
//   Matrix local = element_local_matrix(el, layout.get(el.id));
//   Matrix world = multiply(parent_world, local);   // the local matrix applies first
#pragma once

#include <array>

#include "doc/layout/results.h"
#include "doc/model/element.h"

namespace pelm::doc::delta {

using Matrix = std::array<double, 6>;

inline constexpr Matrix IDENTITY{1, 0, 0, 1, 0, 0};

// Rotation by `rotation` degrees (clockwise, y down) and mirroring, both about the centre of the
// box (x, y, w, h). Quarter turns use exact sines and cosines.
Matrix local_matrix(double x, double y, double w, double h, double rotation, bool flip_x,
                    bool flip_y);

// The element's matrix in its parent's coordinates: from the placement's local box and rotation,
// or, without a placement, an empty box at the origin turned by the element's own rotation.
Matrix element_local_matrix(const Element& el, const layout::Placement* placed);

// parent × local: the result applies `local` first, then `parent`.
Matrix multiply(const Matrix& parent, const Matrix& local);

}  // namespace pelm::doc::delta
