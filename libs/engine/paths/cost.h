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
inline constexpr double FILL_MESH_NS_PER_POINT = 900;

// True when `paths`, each flattened at `tolerance_of(path)`, hold at most 8,192 points and the
// estimated sweep work stays within 8 × points + 4096. A path that pushes the running point
// count past the limit ends the test before anything is flattened.
bool fill_is_cheap(std::span<const geom::Path> paths,
                   const std::function<double(const geom::Path&)>& tolerance_of);
// `fill_is_cheap` with one tolerance for every path.
bool fill_is_cheap(std::span<const geom::Path> paths, double tolerance);

// True when the sweep over the polylines' edges (each closed back to its first point, edges
// with a non-finite coordinate dropped) meets at most `budget` open edges in total.
bool sweep_work(const std::vector<geom::Polyline>& polylines, uint64_t budget);

}  // namespace pelm::engine
