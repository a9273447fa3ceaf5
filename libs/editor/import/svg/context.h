// The shared pieces of an SVG conversion: the de-duplicated warning list, the affine transform
// convention, the split of a transform into an angle and a residual (`Frame`), the conversion
// of a reader path into a geometry path, opacity folding and group making.
//
//   Warnings warnings;
//   warnings.add("miter-clip joins drawn as miter joins");   // listed once however often
//   Frame frame = Frame::of({0, 1, -1, 0, 5, 5});            // angle 90, similar
//   geom::Path path = path_of(svg_path.data, svg::FillRule::EvenOdd);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/element.h"
#include "geom/path/path.h"
#include "svg/tree/tree.h"

namespace pelm::editor::import {

// Warning texts in the order first met, no two equal.
class Warnings {
 public:
  void add(std::string_view text);
  const std::vector<std::string>& list() const { return list_; }
  std::vector<std::string> take() && { return std::move(list_); }

 private:
  std::vector<std::string> list_;
};

// [a, b, c, d, e, f] mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
using Affine = std::array<double, 6>;

inline constexpr Affine IDENTITY{1, 0, 0, 1, 0, 0};

// The reader's 32-bit transform, widened.
Affine affine_of(const svg::Transform& t);
// parent × child: the child applies first.
Affine compose(const Affine& parent, const Affine& child);
// None when the determinant is not finite or its magnitude is below 1e-12.
std::optional<Affine> inverse(const Affine& m);

// `value` rounded to `decimals` places, halves away from zero; −0 becomes 0 and a value whose
// rounding is not finite stays as it is.
double round_to(double value, int decimals);

// A transform split into a rotation and what is left of its linear part.
struct Frame {
  // Degrees in [0, 360), rounded to 4 decimals.
  double angle = 0;
  // The linear part with `angle` removed; no translation.
  Affine residual = IDENTITY;
  // √|det|.
  double scale = 1;
  // Whether the linear part is a rotation times a uniform scale, possibly mirrored.
  bool similar = true;

  // With a hint, the angle is the one congruent to the hint modulo 90° nearest to the measured.
  static Frame of(const Affine& m, std::optional<double> hint = std::nullopt);
};

// The reader's path copied segment by segment into a geometry path with the fill rule.
geom::Path path_of(const svg::PathData& data, svg::FillRule rule);

// Multiplies the element's opacity (1 when it has none) by `factor`, rounded to 6 decimals, and
// stores it as a plain opacity (any token binding is dropped).
doc::Element fold_opacity(doc::Element element, double factor);

// A plain group with the given id, name and children.
doc::Element group_element(doc::Id id, std::string name, std::vector<doc::Element> children);

}  // namespace pelm::editor::import
