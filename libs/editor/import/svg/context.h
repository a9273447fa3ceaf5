// The shared pieces of an SVG conversion: the context `Cx` (warnings, id counter, leaf boxes,
// fonts), the de-duplicated warning list, the affine transform convention, the split of a
// transform into an angle and a residual (`Frame`), the conversion of a reader path into a
// geometry path, opacity folding, group making, settling and the visual reach of elements.
//
//   Cx cx;
//   cx.size = {100, 100};
//   doc::Element g = cx.group_of("Icon", std::move(pieces));
//   std::optional<Box4> box = cx.settle(g);                  // children placed inside the box
//   Warnings warnings;
//   warnings.add("miter-clip joins drawn as miter joins");   // listed once however often
//   Frame frame = Frame::of({0, 1, -1, 0, 5, 5});            // angle 90, similar
//   geom::Path path = path_of(svg_path.data, svg::FillRule::EvenOdd);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "geom/path/path.h"
#include "svg/tree/tree.h"
#include "text/fonts/fonts.h"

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

// What a shape is drawn with. The fill rule travels in the geometry path.
struct ShapeStyle {
  // Absent when the node has no fill.
  std::optional<svg::Paint> fill;
  float fill_opacity = 1;
  // Absent when the node has no stroke; points into the reader's tree.
  const svg::Stroke* stroke = nullptr;
  // The paint order puts the stroke before the fill.
  bool stroke_first = false;
};

// [x, y, w, h] of a leaf's unrotated box, or [x0, y0, x1, y1] of a reach, in root user space.
using Box4 = std::array<double, 4>;

// The conversion context of one import; it lives on the import thread only.
struct Cx {
  Warnings warnings;
  // The text engine's font set, made on the first text node.
  std::optional<text::fonts::Fonts> fonts;
  // Makes `fonts` when it is first needed (the system set unless a test gives another).
  std::function<text::fonts::Fonts()> make_fonts;
  // Element id -> the leaf's box [x, y, w, h].
  std::unordered_map<uint64_t, Box4> boxes;
  // Every element and every fill or stroke layer takes its id from here.
  uint64_t next_id = 1;
  // The SVG's width and height.
  std::pair<double, double> size{0, 0};

  void warn(std::string text) { warnings.add(text); }
  // The counter's value; the counter moves on.
  doc::Id take_id() { return doc::Id{next_id++}; }
  // The font set, made once.
  text::fonts::Fonts& font_set();
  // Records a produced leaf's box.
  void leaves(doc::Id id, const Box4& box) { boxes[id.value] = box; }

  // A new group with the next id, the name and the children.
  doc::Element group_of(std::string name, std::vector<doc::Element> children);
  // Positions the descendants of a group or mask element inside its box (the union of the
  // children's boxes) and gives that box; a leaf gives its recorded box. None without a box.
  std::optional<Box4> settle(doc::Element& element) const;
  // The visual extent [x0, y0, x1, y1]: a leaf's rotated box widened by its stroke (or by its
  // font size for text); the union of the children for groups and masks. None when any leaf
  // has no box or a group is empty.
  std::optional<Box4> reach(const doc::Element& element) const;
};

}  // namespace pelm::editor::import
