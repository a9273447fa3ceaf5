// Element outlines: for every element kind, the paths its fills paint, what its strokes follow
// (with the end caps of each stroked subpath) and whether that outline is closed. The renderers,
// the SVG export and the flatten command all take outlines from here.
//
//   using namespace pelm::geom;
//   ElementGeom g = element_geom(el.kind, radii, arc, el.ratio.has_value(), el.caps, line_geom,
//                                w, h, el.ratio.value_or(0));
//   for (const Path& f : g.fills) { ... }
//   const StrokeSource src = g.stroke ? *g.stroke : StrokeSource{fills_as_one_path, {}};
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "geom/line/line.h"
#include "geom/shape/shapes.h"
#include "geom/stroke/style.h"
#include "geom/vector/network.h"

namespace pelm::geom {

struct ElementGeom {
  std::vector<Path> fills;             // what fills paint, in order
  std::optional<StrokeSource> stroke;  // absent: strokes follow the fills, without caps
  bool closed = false;                 // every stroked outline is closed, so caps do not apply

  friend bool operator==(const ElementGeom&, const ElementGeom&) = default;
};

// An element's optional pair of optional caps (start, end), as the model holds it.
using ModelCaps = std::optional<std::pair<std::optional<doc::Cap>, std::optional<doc::Cap>>>;

// What the strokes of a vector network follow: the edge graph's path with one cap pair per
// stroked chain, and whether every chain is closed. Closed chains get (None, None); the element's
// start cap applies only where a chain starts at the first open end (leaf) of the network and its
// end cap only where one ends at the last; elsewhere a chain end takes its node's own cap text,
// else that of the first node carrying one, else None. None without an edge graph.
std::optional<std::pair<StrokeSource, bool>> vector_stroke(const VectorGeom& geom,
                                                           const ModelCaps& caps);

// The outline of an element of kind `kind` and size w × h:
// - frames, auto layouts, rectangles, instances, clones and unknown heads other than "line":
//   the rounded box of the fitted radii, closed;
// - ellipses: from `circle_geometry` with `arc`, `ring` and `ratio`; an open arc's stroke carries
//   the element's caps (unset ones as None);
// - vector elements: the fills of their network; the stroke and closed flag of `vector_stroke`,
//   or no stroke and closed without an edge graph;
// - lines: from `line` (empty without one), the stroke carrying per subpath the element's caps
//   where set, else the line's default caps;
// - every other kind: empty.
ElementGeom element_geom(const doc::ElementKind& kind, const Radii& radii,
                         const std::optional<doc::Arc>& arc, bool ring, const ModelCaps& caps,
                         const std::optional<LineGeom>& line, double w, double h, double ratio);

}  // namespace pelm::geom
