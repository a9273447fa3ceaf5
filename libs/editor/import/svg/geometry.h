// SVG shapes into vector elements. Every SVG shape reaches here as a path; it becomes one or more
// `Vector` elements whose network holds nodes, edges with cubic handles, and fill regions with
// holes worked out under the SVG fill rule. The node's transform is split: a rotation becomes the
// element's rotation, scale and skew are baked into the nodes, the translation into the position.
//
//   Cx cx;
//   ShapeStyle style{.fill = svg::Paint{svg::Color{255, 0, 0}}};
//   std::vector<geometry::Piece> pieces =
//       geometry::shape(path_of(node.data, rule), &node.data, affine_of(node.abs_transform),
//                       style, "Path", cx);
//   for (auto& [element, box] : pieces) ...   // box: unrotated [x, y, w, h] in root space
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/import/svg/context.h"
#include "geom/path/path.h"
#include "svg/tree/tree.h"

namespace pelm::editor::import::geometry {

// One produced element and its unrotated box [x, y, w, h] in root space (unrounded).
struct Piece {
  doc::Element element;
  Box4 box;
};

// One subpath in element space: on-curve points, one control pair and curve flag per segment;
// segment i runs from point i to point (i + 1) mod the point count.
struct Contour {
  std::vector<geom::Pt> points;
  std::vector<std::pair<geom::Pt, geom::Pt>> controls;
  std::vector<bool> curve;
  bool closed = false;

  // The contour as a closed path (an open contour closes with a straight line).
  geom::Path closed_path() const;
};

// One contour flattened into a polygon.
struct Loop {
  std::vector<geom::Pt> points;
  size_t contour = 0;
  double area = 0;
  geom::Box bbox{};
};

// The largest number of loops whose containment is worked out.
inline constexpr size_t MAX_LOOPS = 4000;
// The crossing count at which an even-odd fill is no longer cut into polygons.
inline constexpr size_t MAX_CROSSINGS = 513;

// The union of the tight bounds of every segment; none without a segment.
std::optional<geom::Box> bounds(const std::vector<Contour>& contours);

// The polygon edges of the loops never cross or touch (neighbouring edges of one loop aside);
// false as well when the comparisons exceed 64 × edges + 100000.
bool disjoint(const std::vector<Loop>& loops);

// Proper crossings between the polygon edges of the polylines (neighbours within one polyline
// skipped), counted up to `stop_at`; `stop_at` when the comparison budget runs out.
size_t crossings(const std::vector<geom::Polyline>& polylines, size_t stop_at);

// The regions of disjoint loops: each filled outer loop followed by its holes, as loop indices
// with a hole flag.
std::vector<std::pair<size_t, bool>> containment(const std::vector<Loop>& loops, bool even_odd);

// One shape (a fill, a stroke or both) into its pieces, in drawing order. `outline_source` is
// the path in the reader's form for stroke outlines (may be null when there is no stroke).
std::vector<Piece> shape(const geom::Path& path, const svg::PathData* outline_source,
                         const Affine& transform, const ShapeStyle& style, const std::string& name,
                         Cx& cx);

// The paint's own fill and stroke, for one element.
struct VectorPaint {
  const svg::Paint* fill = nullptr;
  float fill_opacity = 1;
  const svg::Stroke* stroke = nullptr;
};

// One element for the given fill and stroke under `frame`, or none.
std::vector<Piece> vector(const geom::Path& path, const Affine& transform, const Frame& frame,
                          const VectorPaint& paint, const std::string& name, Cx& cx);

}  // namespace pelm::editor::import::geometry
