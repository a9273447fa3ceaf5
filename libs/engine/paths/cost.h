// Whether filling a set of paths is cheap enough to do inline on the render thread; anything
// else goes to a worker. The test bounds the flattened points and estimates the work of a
// sweep-line tessellator by counting the edges open at the start of each edge.
//
//   bool inline_ok = fill_is_cheap(paths, 0.25);
//   bool inline_ok2 = fill_is_cheap(paths, [&](const geom::Path& p) {
//     return geom::path_tolerance(p, 0.25); });
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pelm::geom {
struct Path;
struct Polyline;
}  // namespace pelm::geom

namespace pelm::engine {

// The most flattened points an inline fill may take.
inline constexpr uint64_t CHEAP_FILL_POINTS = 8192;

// The time `fill_mesh` takes per flattened point (release build, a circle of 8,192 points,
// tessellator included); the draw-list build uses it to keep inline tessellation inside its
// deadline.
inline constexpr double FILL_MESH_NS_PER_POINT = 750;

// True when `paths`, each flattened at `tolerance_of(path)`, hold at most 8,192 points and the
// estimated sweep work stays within 8 × points + 4096. A path that pushes the running point
// count past the limit ends the test before anything is flattened.
bool fill_is_cheap(std::span<const geom::Path> paths,
                   const std::function<double(const geom::Path&)>& tolerance_of);
// `fill_is_cheap` with one tolerance for every path.
bool fill_is_cheap(std::span<const geom::Path> paths, double tolerance);

// The most flattened points of an inside or outside stroke tessellated inline, and of a
// centred one (its dashes counted at 8 points each).
inline constexpr uint64_t CHEAP_RING_STROKE_POINTS = 2048;
inline constexpr uint64_t CHEAP_STROKE_POINTS = 20000;
// An estimate of this many dashes or more is taken as a pattern the dasher will refuse, which
// draws the stroke solid.
inline constexpr double REFUSED_DASHES = 900000;

// The estimated number of dashes of `path` flattened at `tolerance` under `dash`: its flattened
// length over the pattern's period (entries below 0 or NaN as 0, an odd list counted twice)
// times the "on" entries per period; 0 when the period is not positive.
//   a 100-long line dashed [5, 5] -> 10
double dash_estimate(const geom::Path& path, std::span<const double> dash, double tolerance);

// Whether a stroke of `path` (`pos` 0 centred, 1 inside, 2 outside; `dash` when dashed) at
// `tolerance` is cheap enough to tessellate inline. Inside and outside strokes go through the
// polygon operations: at most 2,048 points and a cheap fill of the path. Centred ones: at most
// 20,000 points plus 8 per estimated dash.
bool stroke_is_cheap(const geom::Path& path, const std::vector<double>* dash, uint8_t pos,
                     double tolerance);

// True when the sweep over the polylines' edges (each closed back to its first point, edges
// with a non-finite coordinate dropped) meets at most `budget` open edges in total.
bool sweep_work(const std::vector<geom::Polyline>& polylines, uint64_t budget);

}  // namespace pelm::engine
