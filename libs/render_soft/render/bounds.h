// Which device pixels an element can touch: shape, content and visual bounds, the reach of its
// effects and of background blurs, the corner radii and stroke extent bounds need. Every walk
// over a subtree keeps its own work stack.
//
//   std::optional<DRect> vb = visual_bounds(cx, warnings, element, parent_world);
//   if (!vb || outward(*vb).intersect(visible).is_empty()) return;   // culled
#pragma once

#include <optional>

#include "doc/model/element.h"
#include "geom/shape/shapes.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/geometry.h"
#include "render_soft/render/warnings.h"
#include "render_soft/styles/tokens.h"

namespace pelm::soft {

struct Reach {
  bool blurred = false;
  double sigma = 0;
  double outset = 0;    // shadows and glows beyond the content, device pixels
  double blur_pad = 0;  // the layer blur beyond the content, device pixels
};

// The four corner radii of a box outline: top-left, top-right, bottom-right, bottom-left.
geom::Radii radii(Warnings& warnings, const doc::Element& element, const Tokens* tokens = nullptr);

// How far, in local units, the element's strokes can reach beyond its outline.
double stroke_extent(Warnings& warnings, const doc::Element& element);

// The element's opacity as a number in [0, 1] (1 when absent or unresolved).
double element_opacity(Warnings& warnings, const doc::Element& element, const Tokens* tokens = nullptr);

Reach effect_reach(const doc::List<doc::Effect>& effects, const Affine& parent, const Affine& world);

// The element's outline and strokes with its children's, no effects: what a mask outline or a
// boolean operand can cover. Not memoised.
std::optional<DRect> shape_bounds(Cx& cx, Warnings& warnings, const doc::Element& element,
                                  const Affine& parent);

// What the element draws itself plus its children as they appear (no effects of its own).
std::optional<DRect> content_bounds(Cx& cx, Warnings& warnings, const doc::Element& element,
                                    const Affine& world);

// Everything the element paints, effects included; memoised per id for the render.
std::optional<DRect> visual_bounds(Cx& cx, Warnings& warnings, const doc::Element& element,
                                   const Affine& parent);

// Local units a background blur in the subtree reaches: Σ 1.5 × radius + 2.
double backdrop_reach(const doc::Element& element);

// Whether something in the subtree reads the pixels behind it; memoised per id.
bool needs_backdrop(Cx& cx, const doc::Element& element);

// The blur reach of a sigma: 0 up to 0.1, ∞ when not finite, else ceil(3σ) + 1.
double blur_reach_of(double sigma);

}  // namespace pelm::soft
