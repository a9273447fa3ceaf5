// Element outlines: for every element kind, the paths its fills paint, what its strokes follow
// (with the end caps of each stroked subpath) and whether that outline is closed. The renderers,
// the SVG export and the flatten command all take outlines from here.
//
//   using namespace pelm::geom;
//   ElementGeom g = element_geom(el.kind, radii, arc, el.ratio.has_value(), el.caps, line_geom,
//                                w, h, el.ratio.value_or(0));
//   for (const Path& f : g.fills) { ... }
//   const StrokeSource src = g.stroke ? *g.stroke : StrokeSource{fills_as_one_path, {}};
//
// Vector elements have an empty outline here; their network geometry is built elsewhere.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "geom/line/line.h"
#include "geom/shape/shapes.h"
#include "geom/stroke/style.h"

namespace pelm::geom {

struct ElementGeom {
  std::vector<Path> fills;             // what fills paint, in order
  std::optional<StrokeSource> stroke;  // absent: strokes follow the fills, without caps
  bool closed = false;                 // every stroked outline is closed, so caps do not apply

  friend bool operator==(const ElementGeom&, const ElementGeom&) = default;
};

// An element's optional pair of optional caps (start, end), as the model holds it.
using ModelCaps = std::optional<std::pair<std::optional<doc::Cap>, std::optional<doc::Cap>>>;

// The outline of an element of kind `kind` and size w × h:
// - frames, auto layouts, rectangles, instances, clones and unknown heads other than "line":
//   the rounded box of the fitted radii, closed;
// - ellipses: from `circle_geometry` with `arc`, `ring` and `ratio`; an open arc's stroke carries
//   the element's caps (unset ones as None);
// - lines: from `line` (empty without one), the stroke carrying per subpath the element's caps
//   where set, else the line's default caps;
// - every other kind: empty.
ElementGeom element_geom(const doc::ElementKind& kind, const Radii& radii,
                         const std::optional<doc::Arc>& arc, bool ring, const ModelCaps& caps,
                         const std::optional<LineGeom>& line, double w, double h, double ratio);

}  // namespace pelm::geom
