// A work budget for boolean evaluation. One polygon call cannot be interrupted, so the work of
// every step `evaluate_until` takes is estimated beforehand from the step's input point counts,
// and the evaluation stops between steps before the step that would spend past the budget.
// Operands lying nearly, but not exactly, on top of each other are what makes the polygon work
// slow (their edges are joined pairwise), so such pairs count the product of their point counts.
//
//   using namespace pelm::geom;
//   BooleanBudget budget(tree, tolerance);
//   if (std::optional<Shapes> s = evaluate_until(tree, budget.cancel(), tolerance))
//     draw(to_path(*s));
//   else
//     draw(union_outline(tree, tolerance));  // and warn
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "geom/boolean/operand.h"

namespace pelm::geom {

// The points of every leaf path flattened at `tolerance` (as evaluation flattens them).
size_t point_count(const Operand& tree, double tolerance);

// The estimated work of each step of `evaluate_until`, in the order it asks before them (a node's
// first visit, which only lists its children, counts nothing): a leaf counts
// its flattened points; a combining step the points of its inputs, plus n·m for every two inputs that are
// single paths (seen through groups of one) of n and m points whose points all lie within `near`
// of each other without being equal (exact copies cancel or merge at once). A step's count stops
// growing past `cap`.
std::vector<double> step_work(const Operand& tree, double near, double cap);

struct BooleanBudget {
  // Work allowed per operand point, and work every evaluation may spend whatever its size.
  static constexpr double PER_POINT = 8;
  static constexpr double FLOOR = 65536;

  BooleanBudget(const Operand& tree, double tolerance);
  // The cancel callback: true before the first step that would spend past the budget.
  std::function<bool()> cancel();

  std::vector<double> work;
  double budget = 0;
};

// The warning of a boolean of `operands` operands stopped by its budget.
//   too_complex_warning(3) -> "a boolean group was too complex to compute: its 3 operands are
//   drawn as their union"
std::string too_complex_warning(size_t operands);

// The union of the tree's leaf paths without combining them: each path's own area, with the
// contours of all joined under the non-zero rule (no polygon work across paths).
Path union_outline(const Operand& tree, double tolerance);

}  // namespace pelm::geom
