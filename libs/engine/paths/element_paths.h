// An element's real outlines (ellipses with an arc or inner ratio, vector networks, lines) as
// one path look: one shared fill shape per filled outline, one stroke shape per stroke layer,
// and the element's fill and stroke stacks turned into path paints. Also the flattening
// tolerance of an element's transform, the lens paints of glass and filter fills, and whether a
// vector network is too heavy to build on the render thread.
//
//   Log log;
//   std::shared_ptr<const PathLook> look = element_paths(payload, log);  // none: nothing drawn
//   double t = tolerance_for(payload.matrix);    // about 0.03 canvas units whatever the zoom
//   if (heavy_network(network)) { /* build its paths on a worker */ }
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "engine/paths/path_look.h"

namespace pelm::doc {
struct FillLayer;
struct StrokeLayer;
struct Paint;
struct VectorNetwork;
namespace delta {
struct ElementPayload;
}
}  // namespace pelm::doc
namespace pelm::geom {
struct StrokeSource;
struct LineGeom;
}  // namespace pelm::geom

namespace pelm::engine {

class Log;

// The path look of the element, or none when it draws nothing through paths.
std::shared_ptr<const PathLook> element_paths(const doc::delta::ElementPayload& payload, Log& log);

// Appends one paint per drawable fill layer on `shape`; nothing without a shape.
void fill_paints(std::span<const doc::FillLayer> fills,
                 const std::shared_ptr<const PathShape>& shape, std::vector<PathPaint>& out,
                 Log& log, double w, double h);

// Appends one paint per drawable stroke layer, each on a shape of its own.
void stroke_paints(std::span<const doc::StrokeLayer> strokes, const geom::StrokeSource& source,
                   bool closed, std::vector<PathPaint>& out, Log& log, double tolerance,
                   double w, double h);

// Appends the paints of a line or connector: its box fill, its stroke layers, or the default
// stroke of its intent when no stroke layer is on.
void line_paints(const doc::delta::ElementPayload& payload, const geom::LineGeom& line,
                 std::vector<PathPaint>& out, Log& log, double tolerance);

// The lens of a glass paint or of a shader paint that names a filter; none for other paints.
std::shared_ptr<const LensPaint> lens_paint(const doc::Paint& paint, Log& log);

// Whether building the network's fill regions is too heavy for the render thread.
bool heavy_network(const doc::VectorNetwork& network);

// 0.03 / √|det| clamped to 1e-6..1000; 0.03 for a degenerate or non-finite transform.
double tolerance_for(const std::array<double, 6>& matrix);

}  // namespace pelm::engine
