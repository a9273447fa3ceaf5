// Boolean operand trees: boolean elements, masks and flattened groups as one tree whose leaves
// are paths, evaluated bottom-up into polygon shapes. Evaluation, measuring and dropping all use
// explicit work lists, so trees of any depth are safe on small stacks. Evaluation can be
// cancelled between steps (the render engine's workers drop stale work that way).
//
//   using namespace pelm::geom;
//   std::vector<Operand> kids;
//   kids.push_back(Operand::paths({square}));
//   kids.push_back(Operand::paths({circle}));
//   Operand tree = Operand::op(doc::BoolOp::Subtract, std::move(kids));
//   double e = extent(tree);
//   double tol = e > 0 && std::isfinite(e) ? std::max(e * 0x1p-14, 1e-9) : 0.001;
//   Path cut = to_path(evaluate(tree, tol));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "doc/model/shape.h"
#include "geom/boolean/shapes.h"
#include "geom/path/path.h"

namespace pelm::geom {

struct Operand;

struct OperandCases {
  // A leaf: the union of its paths, each filled under its own rule.
  struct Paths {
    std::vector<Path> paths;
  };
  // A boolean element over its operands.
  struct Op {
    doc::BoolOp op = doc::BoolOp::Union;
    std::vector<Operand> operands;
  };
  // A mask element: the mask shape clips the union of the content.
  struct Mask {
    std::unique_ptr<Operand> mask;
    std::vector<Operand> content;
  };
  // The union of the operands.
  struct Group {
    std::vector<Operand> operands;
  };
};

// A tree owning its children. Move-only: a copy would have to walk the whole tree.
struct Operand : OperandCases {
  std::variant<Paths, Op, Mask, Group> v;

  Operand() = default;
  template <class C>
  requires(!std::is_same_v<std::remove_cvref_t<C>, Operand>) Operand(C c) : v(std::move(c)) {}
  Operand(Operand&&) noexcept = default;
  Operand& operator=(Operand&&) noexcept = default;
  Operand(const Operand&) = delete;
  Operand& operator=(const Operand&) = delete;
  // Releases the children one by one from a work list, never recursing.
  ~Operand();

  static Operand paths(std::vector<Path> p) { return Operand(Paths{std::move(p)}); }
  static Operand op(doc::BoolOp o, std::vector<Operand> kids) {
    return Operand(Op{o, std::move(kids)});
  }
  static Operand mask(Operand m, std::vector<Operand> content) {
    return Operand(Mask{std::make_unique<Operand>(std::move(m)), std::move(content)});
  }
  static Operand group(std::vector<Operand> kids) { return Operand(Group{std::move(kids)}); }
};

// The flattening tolerance for `path` at the requested tolerance r: min(r, t) with
// t = max(e·2^-14, 1e-9) for the larger side e of the path's bounds (controls included) when e is
// positive and finite, else t = 0.001. A path without bounds gets r; a NaN r gets t.
//   a 100 × 100 square -> min(r, 100·2^-14); a single point -> min(r, 0.001)
double path_tolerance(const Path& path, double requested);

// The larger side of the box of every leaf path's finite points; 0 without any.
double extent(const Operand& tree);

// The area `path` covers under its own fill rule, flattened at `tolerance`. Polylines of fewer
// than three points are left out; open ones count as closed.
Shapes normalize(const Path& path, double tolerance);

// The results' contours read together under `rule` (non-zero: the union, even-odd: the
// exclusive or). Empty inputs are dropped; a single remaining input comes back unchanged.
Shapes overlay_all(std::vector<Shapes> all, FillRule rule);
// `overlay_all` under the non-zero rule.
Shapes union_all(std::vector<Shapes> all);

// The tree's area, or none when `cancel` answered true; `cancel` is asked before every step, so
// an answer of true at the first ask stops before any polygon work.
std::optional<Shapes> evaluate_until(const Operand& tree, const std::function<bool()>& cancel,
                                     double requested);
// The tree's area; never cancelled.
Shapes evaluate(const Operand& tree, double requested);

// One closed subpath per non-empty contour (move, lines, close), non-zero fill.
Path to_path(const Shapes& shapes);

}  // namespace pelm::geom
