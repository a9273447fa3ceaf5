// Strokes of whole elements: the outline an element's kind gives (boxes, ellipses, arcs and
// rings, vector networks, lines) with the source its strokes follow, and the drawing of line
// elements, whose fills, strokes and connector default strokes all come from their geometry.
//
//   StrokeJob job{&cx, warnings, surface, m, clip, w, h, opacity};
//   paint_element_strokes(job, element);   // after the fills of a box, ellipse or vector
//   draw_line(job, element);               // a line element's own drawing
#pragma once

#include <optional>

#include "doc/model/element.h"
#include "geom/shape/outline.h"
#include "geom/shape/shapes.h"
#include "render_soft/paint/stroke.h"

namespace pelm::soft {

// An element's outline for strokes and boolean operands.
struct ElementShape {
  geom::ElementGeom geom;
  std::optional<geom::Radii> radii;    // boxes only: what per-side widths need
  bool alignable = true;               // the strokes follow a filled area
  std::optional<geom::LineGeom> line;  // line elements: their resolved geometry

  // What strokes follow: the geometry's own stroke source, else the fills without caps.
  geom::StrokeSource source() const;
};

// The outline of `element` at size w × h (lines through `line_geom`); none when the kind has
// none of its own (text, images of other formats, masks, booleans).
std::optional<ElementShape> element_shape(Cx& cx, Warnings& warnings, const doc::Element& element,
                                          double w, double h);

// Paints the element's stroke layers along its outline.
void paint_element_strokes(const StrokeJob& job, const doc::Element& element);

// A line element: each fill path gets every fill layer, the stroke outline every stroke layer,
// or, without stroke layers, the connector intent's opaque default stroke.
void draw_line(const StrokeJob& job, const doc::Element& element);

}  // namespace pelm::soft
