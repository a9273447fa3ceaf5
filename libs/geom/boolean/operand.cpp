/*
 * Turns a tree of paths into polygon shapes by a post-order walk on an explicit work list. Leaves
 * are flattened and read under their own fill rules, their shapes go on a result stack, and a
 * node's second visit replaces its children's shapes with one combined result. The walk, the child
 * count and the combining share one child order, a mask before its content, so a change to it must
 * reach all three.
 */
#include "geom/boolean/operand.h"

#include <algorithm>
#include <cmath>

#include "geom/boolean/clipper_bridge.h"

namespace pelm::geom {

namespace {

using Kids = std::vector<Operand>;

// The children of a node, for walking (the mask first, then the content).
template <class F>
void for_children(const Operand& n, F&& f) {
  if (const auto* op = std::get_if<Operand::Op>(&n.v)) {
    for (const Operand& k : op->operands) f(k);
  } else if (const auto* m = std::get_if<Operand::Mask>(&n.v)) {
    if (m->mask) f(*m->mask);
    for (const Operand& k : m->content) f(k);
  } else if (const auto* g = std::get_if<Operand::Group>(&n.v)) {
    for (const Operand& k : g->operands) f(k);
  }
}

// Moves the children out and leaves the node childless. Moved-from operands hold empty vectors or
// a null mask, so destroying those left in `kids` releases nothing deep.
void move_children(Operand& n, Kids& out) {
  auto take = [&](Kids& kids) {
    for (Operand& k : kids) out.push_back(std::move(k));
    kids.clear();
  };
  if (auto* op = std::get_if<Operand::Op>(&n.v)) {
    take(op->operands);
  } else if (auto* m = std::get_if<Operand::Mask>(&n.v)) {
    if (m->mask) out.push_back(std::move(*m->mask));
    m->mask.reset();
    take(m->content);
  } else if (auto* g = std::get_if<Operand::Group>(&n.v)) {
    take(g->operands);
  }
}

// The pointers lead into `all`, which has to stay alive and unchanged while they are used.
std::vector<const Contour*> contours_of(const std::vector<Shapes>& all) {
  std::vector<const Contour*> out;
  for (const Shapes& s : all) {
    for (const Shape& shape : s) {
      for (const Contour& c : shape) out.push_back(&c);
    }
  }
  return out;
}

Shapes binary(const Shapes& subject, const Shapes& clip, PolyOp op) {
  std::vector<Shapes> a(1), b(1);
  a[0] = subject;
  b[0] = clip;
  return poly_overlay(contours_of(a), contours_of(b), op, FillRule::NonZero);
}

Shapes leaf(const Operand::Paths& leaf, double requested) {
  if (leaf.paths.size() == 1) {
    return normalize(leaf.paths[0], path_tolerance(leaf.paths[0], requested));
  }
  // Each path is resolved under its own fill rule and tolerance before the union, since one
  // overlay call reads all its contours under a single rule.
  std::vector<Shapes> parts;
  for (const Path& p : leaf.paths) parts.push_back(normalize(p, path_tolerance(p, requested)));
  return union_all(std::move(parts));
}

// Computes A − (B ∪ C ∪ …) with one difference instead of one per operand. With nothing to remove,
// the first result comes back as it is, without another polygon pass.
Shapes subtract(std::vector<Shapes> rs) {
  if (rs.empty() || rs[0].empty()) return {};
  Shapes first = std::move(rs[0]);
  rs.erase(rs.begin());
  Shapes clip = union_all(std::move(rs));
  if (clip.empty()) return first;
  return binary(first, clip, PolyOp::Difference);
}

// Folds from the left and stops at the first empty operand, as later ones cannot bring area back.
Shapes intersect(std::vector<Shapes> rs) {
  if (rs.empty()) return {};
  Shapes acc = std::move(rs[0]);
  for (size_t i = 1; i < rs.size(); ++i) {
    if (acc.empty() || rs[i].empty()) return {};
    acc = binary(acc, rs[i], PolyOp::Intersect);
  }
  return acc;
}

// The result of a visited node from its children's results, in child order.
Shapes combine(const Operand& n, std::vector<Shapes> rs) {
  if (std::holds_alternative<Operand::Group>(n.v)) return union_all(std::move(rs));
  if (const auto* m = std::get_if<Operand::Mask>(&n.v)) {
    // A null mask is not visited as a child, so `rs[0]` would then be content; this check has to
    // come before it is taken as the mask.
    if (!m->mask || rs.empty()) return {};
    Shapes mask = std::move(rs[0]);
    rs.erase(rs.begin());
    Shapes content = union_all(std::move(rs));
    if (mask.empty() || content.empty()) return {};
    return binary(mask, content, PolyOp::Intersect);
  }
  const auto& op = std::get<Operand::Op>(n.v);
  if (rs.empty()) return {};
  switch (op.op) {
    case doc::BoolOp::Union:
      return overlay_all(std::move(rs), FillRule::NonZero);
    // Even-odd over all operands at once keeps what an odd number of them cover: a point in three
    // stays, a point in two goes.
    case doc::BoolOp::Exclude:
      return overlay_all(std::move(rs), FillRule::EvenOdd);
    case doc::BoolOp::Subtract:
      return subtract(std::move(rs));
    case doc::BoolOp::Intersect:
      return intersect(std::move(rs));
  }
  return {};
}

size_t child_count(const Operand& n) {
  size_t k = 0;
  for_children(n, [&](const Operand&) { ++k; });
  return k;
}

}  // namespace

Operand::~Operand() {
  Kids work;
  move_children(*this, work);
  while (!work.empty()) {
    // `last` loses its children to `work` before it is destroyed, so its own destructor call finds
    // none and the nesting does not grow with the tree's depth.
    Operand last = std::move(work.back());
    work.pop_back();
    move_children(last, work);
  }
}

double path_tolerance(const Path& path, double requested) {
  const std::optional<Box> b = path.bounds();
  if (!b) return requested;
  const double e = std::max((*b)[2] - (*b)[0], (*b)[3] - (*b)[1]);
  // A 100-wide path gets 100/16384, about 0.0061; the floor of 1e-9 takes over for sides below
  // about 1.6e-5.
  const double t = e > 0 && std::isfinite(e) ? std::max(e * 0x1p-14, 1e-9) : 0.001;
  // `fmin` returns the other argument when one is NaN, so a NaN request falls back to `t`.
  return std::fmin(requested, t);
}

double extent(const Operand& tree) {
  std::optional<Box> box;
  std::vector<const Operand*> work{&tree};
  while (!work.empty()) {
    const Operand* n = work.back();
    work.pop_back();
    if (const auto* leaf = std::get_if<Operand::Paths>(&n->v)) {
      for (const Path& p : leaf->paths) {
        const std::optional<Box> b = p.bounds();
        if (!b) continue;
        if (!box) {
          box = b;
        } else {
          box = Box{std::min((*box)[0], (*b)[0]), std::min((*box)[1], (*b)[1]),
                    std::max((*box)[2], (*b)[2]), std::max((*box)[3], (*b)[3])};
        }
      }
    }
    for_children(*n, [&](const Operand& k) { work.push_back(&k); });
  }
  if (!box) return 0;
  return std::max((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
}

Shapes normalize(const Path& path, double tolerance) {
  std::vector<Contour> contours;
  for (Polyline& pl : path.flatten(tolerance)) {
    if (pl.points.size() >= 3) contours.push_back(std::move(pl.points));
  }
  if (contours.empty()) return {};
  std::vector<const Contour*> subject;
  subject.reserve(contours.size());
  for (const Contour& c : contours) subject.push_back(&c);
  return poly_overlay(subject, {}, PolyOp::SubjectOnly,
                      path.even_odd ? FillRule::EvenOdd : FillRule::NonZero);
}

Shapes overlay_all(std::vector<Shapes> all, FillRule rule) {
  // Dropping the empty inputs first lets a lone remaining result return without a polygon pass,
  // under either rule.
  std::erase_if(all, [](const Shapes& s) { return s.empty(); });
  if (all.empty()) return {};
  if (all.size() == 1) return std::move(all[0]);
  return poly_overlay(contours_of(all), {}, PolyOp::SubjectOnly, rule);
}

Shapes union_all(std::vector<Shapes> all) {
  return overlay_all(std::move(all), FillRule::NonZero);
}

std::optional<Shapes> evaluate_until(const Operand& tree, const std::function<bool()>& cancel,
                                     double requested) {
  struct Item {
    const Operand* node;
    bool visited;
  };
  std::vector<Item> work{{&tree, false}};
  std::vector<Shapes> results;
  while (!work.empty()) {
    // Asked once per popped item: once for a leaf, twice for other nodes. A union of two leaves
    // asks 1 + 2 + 1 = 4 times.
    if (cancel && cancel()) return std::nullopt;
    const Item it = work.back();
    work.pop_back();
    if (const auto* l = std::get_if<Operand::Paths>(&it.node->v)) {
      results.push_back(leaf(*l, requested));
      continue;
    }
    if (!it.visited) {
      // Lies below the children on the stack, so it comes up again only after their results are
      // in.
      work.push_back({it.node, true});
      // Pushed in reverse so that the children are evaluated, and their results stacked, in order.
      std::vector<const Operand*> kids;
      for_children(*it.node, [&](const Operand& k) { kids.push_back(&k); });
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.push_back({*k, false});
      continue;
    }
    // The top `n` results belong to this node's children, in child order. One result replaces
    // them, so a finished subtree leaves exactly one.
    const size_t n = std::min(child_count(*it.node), results.size());
    std::vector<Shapes> rs(std::make_move_iterator(results.end() - static_cast<ptrdiff_t>(n)),
                           std::make_move_iterator(results.end()));
    results.resize(results.size() - n);
    results.push_back(combine(*it.node, std::move(rs)));
  }
  if (results.empty()) return Shapes{};
  return std::move(results.back());
}

Shapes evaluate(const Operand& tree, double requested) {
  return evaluate_until(tree, {}, requested).value_or(Shapes{});
}

Path to_path(const Shapes& shapes) {
  Path p;
  for (const Shape& shape : shapes) {
    for (const Contour& c : shape) {
      if (c.empty()) continue;
      p.move_to(c[0].x, c[0].y);
      for (size_t i = 1; i < c.size(); ++i) p.line_to(c[i].x, c[i].y);
      p.close();
    }
  }
  return p;
}

}  // namespace pelm::geom
