// Stroke painting and line elements: every stroke layer becomes a filled outline painted with
// the layer's paint (centred, inside or outside the edge, per-side rings on boxes, paths with
// many subpaths stroked in pieces into one mask), the stroke outlines boolean operands count,
// and the geometry of line and connector elements with the anchors connectors look up.
//
//   StrokeJob job{cx, warnings, surface, m, clip, w, h, opacity};
//   paint_strokes(job, el.strokes, shape, source, /*alignable=*/true, radii);
//   std::vector<geom::Path> outlines = stroke_shapes(warnings, el.strokes, geometry, radii, w, h);
//   if (std::optional<geom::LineGeom> g = line_geom(cx, warnings, el)) draw(g->path);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "doc/model/element.h"
#include "geom/line/line.h"
#include "geom/shape/outline.h"
#include "geom/shape/shapes.h"
#include "geom/stroke/style.h"
#include "raster/path.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/warnings.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// Subpaths stroked in one piece.
inline constexpr size_t STROKE_CHUNK = 256;

// Where and how one element's strokes are painted.
struct StrokeJob {
  Cx* cx = nullptr;  // the render whose memory limit the stroke mask counts against
  Warnings& warnings;
  Surface& surface;
  Affine m;  // element-local to device
  const Clip* clip = nullptr;
  double w = 0;
  double h = 0;
  double opacity = 1;
  // Subpaths per piece; tests set it past the subpath count to stroke in one piece.
  size_t chunk = STROKE_CHUNK;
};

// Paints every layer in stack order over `shape` (element-local), stroking `source`. Inside
// and outside mean something only when `alignable` is set; `radii` is given for boxes only and
// is what per-side widths need.
void paint_strokes(const StrokeJob& job, std::span<const doc::StrokeLayer> layers,
                   const raster::Path& shape, const geom::StrokeSource& source, bool alignable,
                   const std::optional<geom::Radii>& radii);

// The stroke outlines of `layers` along `geometry`, as boolean operands count them (flattened
// at resolution scale 16).
std::vector<geom::Path> stroke_shapes(Warnings& warnings, std::span<const doc::StrokeLayer> layers,
                                      const geom::ElementGeom& geometry,
                                      const std::optional<geom::Radii>& radii, double w, double h);

// True for a Line element and for an unknown element whose head is "line".
bool is_line(const doc::Element& element);

// The box of the line's path together with its fill; none when neither has points.
std::optional<geom::Box> line_bounds(const geom::LineGeom& line);

// Anchor boxes of other elements, by id, handle or name, in the line's parent space.
class LayoutAnchors final : public geom::Anchors {
 public:
  LayoutAnchors(Cx& cx, double origin_x, double origin_y) : cx_(&cx), x_(origin_x), y_(origin_y) {}
  std::optional<geom::AnchorRect> rect(const doc::Target& target) const override;

 private:
  Cx* cx_;
  double x_;
  double y_;
};

// The geometry of a line element, or none (with the "line(...)" warnings where they apply).
std::optional<geom::LineGeom> line_geom(Cx& cx, Warnings& warnings, const doc::Element& element);

}  // namespace pelm::soft
