/*
 * Estimates the work of evaluating a boolean operand tree and supplies a callback that asks to
 * stop once the estimate passes a budget. The budget grows with the tree's flattened point count,
 * and step_work() lists one cost per step in the order of the evaluation. The callback from
 * cancel() adds up one entry per call, so it fits only an evaluation that asks in that same order.
 * A warning text and an outline gathering the tree's paths cover the case where the evaluation is
 * given up.
 */
#include "geom/boolean/budget.h"

#include <algorithm>
#include <cmath>

namespace pelm::geom {

namespace {

// The children of a node in the order evaluation takes them (a mask first, then its content).
std::vector<const Operand*> children(const Operand& n) {
  // The pointers lead into the tree itself, so it must outlive the list and stay unchanged.
  std::vector<const Operand*> out;
  if (const auto* op = std::get_if<Operand::Op>(&n.v)) {
    for (const Operand& k : op->operands) out.push_back(&k);
  } else if (const auto* m = std::get_if<Operand::Mask>(&n.v)) {
    if (m->mask) out.push_back(m->mask.get());
    for (const Operand& k : m->content) out.push_back(&k);
  } else if (const auto* g = std::get_if<Operand::Group>(&n.v)) {
    for (const Operand& k : g->operands) out.push_back(&k);
  }
  return out;
}

size_t leaf_points(const Operand::Paths& leaf, double tolerance) {
  size_t n = 0;
  for (const Path& p : leaf.paths) n += p.flat_points(path_tolerance(p, tolerance));
  return n;
}

bool nearly_equal(const std::vector<Pt>& a, const std::vector<Pt>& b, double near) {
  // Identical lists return false too, so exact duplicates add no extra work.
  if (a.size() != b.size() || a == b) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Written as a negated test so that a NaN coordinate counts as not near.
    if (!(std::fabs(a[i].x - b[i].x) <= near && std::fabs(a[i].y - b[i].y) <= near)) return false;
  }
  return true;
}

// The one path an operand stands for, seen through groups of one (an element's own outline).
const Path* single_path(const Operand& k) {
  const Operand* t = &k;
  while (const auto* g = std::get_if<Operand::Group>(&t->v)) {
    if (g->operands.size() != 1) return nullptr;
    t = &g->operands[0];
  }
  const auto* l = std::get_if<Operand::Paths>(&t->v);
  return l && l->paths.size() == 1 ? &l->paths[0] : nullptr;
}

// The extra work of the inputs that are single paths lying nearly on top of each other.
double near_pairs(const std::vector<const Operand*>& kids, double near, double cap) {
  struct One {
    std::vector<Pt> points;
    double x0;
    double flat;
  };
  std::vector<One> ones;
  for (const Operand* k : kids) {
    const Path* p = single_path(*k);
    if (!p) continue;
    const std::optional<Box> b = p->bounds();
    // A NaN key would break the ordering that the sort below needs.
    if (!b || !std::isfinite((*b)[0])) continue;
    ones.push_back({p->points(), (*b)[0], double(p->flat_points(path_tolerance(*p, near)))});
  }
  std::ranges::sort(ones, {}, &One::x0);
  double work = 0;
  for (size_t i = 0; i < ones.size() && work <= cap; ++i) {
    // Sorting by x0 lets the scan stop at the first path starting more than near further on.
    for (size_t j = i + 1; j < ones.size() && ones[j].x0 - ones[i].x0 <= near; ++j) {
      // Each pair costs the product of its point counts: two paths of 100 points add 10000.
      if (nearly_equal(ones[i].points, ones[j].points, near))
        work += ones[i].flat * ones[j].flat;
    }
  }
  return work;
}

}  // namespace

size_t point_count(const Operand& tree, double tolerance) {
  size_t n = 0;
  // An explicit stack keeps deep trees off the call stack; the order is irrelevant for a sum.
  std::vector<const Operand*> work{&tree};
  while (!work.empty()) {
    const Operand* t = work.back();
    work.pop_back();
    if (const auto* l = std::get_if<Operand::Paths>(&t->v)) n += leaf_points(*l, tolerance);
    for (const Operand* k : children(*t)) work.push_back(k);
  }
  return n;
}

// For an operation on two leaves of 4 and 6 points the list is 0, 4, 6, 10, with any near-pair
// work added to the 10.
std::vector<double> step_work(const Operand& tree, double near, double cap) {
  // The same walk as the evaluation: a node is combined after its children, whose input points
  // are carried up on a stack of results.
  struct Item {
    const Operand* node;
    bool visited;
  };
  std::vector<Item> work{{&tree, false}};
  std::vector<double> points;
  std::vector<double> out;
  while (!work.empty()) {
    const Item it = work.back();
    work.pop_back();
    if (const auto* l = std::get_if<Operand::Paths>(&it.node->v)) {
      points.push_back(double(leaf_points(*l, near)));
      out.push_back(points.back());
      continue;
    }
    const std::vector<const Operand*> kids = children(*it.node);
    if (!it.visited) {
      out.push_back(0);  // the evaluation asks here too, before taking the children
      // Pushed below its children, so it comes up again once they are done.
      work.push_back({it.node, true});
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.push_back({*k, false});
      continue;
    }
    const size_t n = std::min(kids.size(), points.size());
    double in = 0;
    for (size_t i = points.size() - n; i < points.size(); ++i) in += points[i];
    points.resize(points.size() - n);
    // Only the input points go up to the parent; near-pair work is charged to this step alone.
    points.push_back(in);
    out.push_back(in + near_pairs(kids, near, cap));
  }
  return out;
}

BooleanBudget::BooleanBudget(const Operand& tree, double tolerance)
    : budget(PER_POINT * double(point_count(tree, tolerance)) + FLOOR) {
  // Needs budget already set, as it caps the pair search.
  work = step_work(tree, tolerance, budget);
}

std::function<bool()> BooleanBudget::cancel() {
  // Captures this, so the object must outlive the callback and stay in place. Each cancel() call
  // starts a fresh count.
  return [this, step = size_t{0}, spent = 0.0]() mutable {
    // Calls beyond the list add nothing, so the answer no longer changes.
    if (step < work.size()) spent += work[step++];
    return spent > budget;
  };
}

std::string too_complex_warning(size_t operands) {
  return "a boolean group was too complex to compute: its " + std::to_string(operands) +
         " operands are drawn as their union";
}

Path union_outline(const Operand& tree, double tolerance) {
  Path out;
  std::vector<const Operand*> work{&tree};
  while (!work.empty()) {
    const Operand* t = work.back();
    work.pop_back();
    if (const auto* l = std::get_if<Operand::Paths>(&t->v)) {
      // Each path is normalized on its own with its own tolerance, then appended; masks are
      // included like other children.
      for (const Path& p : l->paths) out.push_path(to_path(normalize(p, path_tolerance(p, tolerance))));
    }
    const std::vector<const Operand*> kids = children(*t);
    // Pushed in reverse so that paths are appended in tree order.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.push_back(*k);
  }
  return out;
}

}  // namespace pelm::geom
