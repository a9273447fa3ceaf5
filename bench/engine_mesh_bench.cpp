// Fill meshes against the bare tessellator on the same contours (our share is the difference),
// the crossing check on a large outline, the cost estimate at and far past its limit, stroke
// meshes beside the CPU stroker on the same path, and path shapes: making one, its coverage
// estimate, and icon-sized shapes tessellated by three worker threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/mesh/internal/contours.h"
#include "engine/mesh/internal/crossings.h"
#include "engine/mesh/internal/glu_fill.h"
#include "engine/mesh/mesh.h"
#include "engine/paths/cost.h"
#include "engine/paths/path_shape.h"
#include "doc/model/paint.h"
#include "geom/path/path.h"
#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/stroke.h"

namespace {

using pelm::geom::Path;
namespace eng = pelm::engine;

// Going in reverse starts at angle 2π and counts down, so it begins at the same point but winds
// the other way. The start point is not repeated at the end: close() supplies the last edge.
void circle(Path& p, double cx, double cy, double r, int n, bool reverse) {
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * (reverse ? n - i : i) / n;
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    i == 0 ? p.move_to(x, y) : p.line_to(x, y);
  }
  p.close();
}

Path circle_path(int n) {
  Path p;
  circle(p, 0, 0, 500, n, false);
  return p;
}

// A square with 200 circular holes of 84 points each (16,896 points in all with the square).
Path holes_path() {
  Path p;
  p.move_to(0, 0);
  p.line_to(2000, 0);
  p.line_to(2000, 2000);
  p.line_to(0, 2000);
  p.close();
  // 20 columns 95 apart and 10 rows 190 apart. A hole is 80 wide, so holes neither touch each
  // other nor reach the square's edge. They wind against the square, so the winding number inside
  // them is 1 - 1 = 0.
  for (int i = 0; i < 200; ++i) circle(p, 70 + (i % 20) * 95, 100 + (i / 20) * 190, 40, 84, true);
  return p;
}

// The path arrives by value and is viewed as a span of one, so the loop copies nothing to make its
// input.
void BM_FillMesh(benchmark::State& st, Path p) {
  for (auto _ : st) benchmark::DoNotOptimize(eng::fill_mesh(std::span(&p, 1), eng::never(), 0.25));
  st.counters["points"] = double(p.flat_points(0.25));
}

void BM_Tessellator(benchmark::State& st, Path p) {
  // The contours are made once, outside the timing; turning a path into contours is therefore part
  // of what BM_FillMesh costs beyond this. They use the same 0.25 as the mesh so that both work on
  // the same points.
  auto contours = eng::internal::tess_contours(p, 0.25);
  for (auto _ : st) {
    // A fresh output in each pass, so that vertices from earlier passes cannot pile up in it.
    eng::internal::FillOut out;
    benchmark::DoNotOptimize(
        eng::internal::glu_fill(contours, false, eng::never(), eng::MAX_MESH_VERTS, out));
  }
}

void BM_CrossingCheck20k(benchmark::State& st) {
  // The outline is a convex ring with no crossings, so the check cannot end early by reaching its
  // crossing limit.
  auto contours = eng::internal::tess_contours(circle_path(20000), 0.25);
  for (auto _ : st)
    benchmark::DoNotOptimize(
        eng::internal::check_crossings(contours, eng::never(), eng::MAX_FILL_CROSSINGS));
}

void BM_FillIsCheap(benchmark::State& st) {
  Path p = circle_path(int(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(eng::fill_is_cheap(std::span(&p, 1), 0.25));
}

// A zigzag of 1,000 segments: every corner takes a round join.
Path zigzag() {
  Path p;
  p.move_to(0, 0);
  // Corners alternate between y = 6 and y = 0: (0,0), (4,6), (8,0). 1,000 segments make 999 inner
  // corners.
  for (int i = 1; i <= 1000; ++i) p.line_to(i * 4.0, (i % 2) * 6.0);
  return p;
}

// 200 cubics in a wave.
Path waves() {
  Path p;
  p.move_to(0, 0);
  // Each cubic leaves and arrives in the direction (10, 20), so neighbours join smoothly and the
  // wave has no corners of its own.
  for (int i = 0; i < 200; ++i) p.cubic_to(i * 30 + 10, 20, i * 30 + 20, -20, i * 30 + 30, 0);
  return p;
}

void BM_StrokeMeshRound(benchmark::State& st) {
  Path p = zigzag();
  for (auto _ : st)
    benchmark::DoNotOptimize(eng::stroke_mesh(p, Path{}, eng::CAP_BUTT,
                                              pelm::doc::StrokeJoin::Round, eng::never(), 4, 4,
                                              0.25));
}

void BM_RasterStrokeRound(benchmark::State& st) {
  // Converted outside the loop, so only the stroking itself is timed.
  std::optional<pelm::raster::Path> p = pelm::geom::to_raster_path(zigzag());
  pelm::raster::Stroke style;
  style.width = 4;
  style.line_join = pelm::raster::LineJoin::Round;
  for (auto _ : st) benchmark::DoNotOptimize(pelm::raster::stroke(*p, style, 1.0f));
}

// Dashing included: the path shape dashes before it strokes.
void BM_StrokeMeshDashedCubics(benchmark::State& st) {
  // Only this first conversion is untimed. Each pass pays for dashing, for converting the dashes
  // back and for meshing them.
  std::optional<pelm::raster::Path> p = pelm::geom::to_raster_path(waves());
  const double pattern[] = {6, 3};
  for (auto _ : st) {
    std::optional<pelm::raster::Path> d = pelm::geom::dash_path(*p, pattern, 1.0f);
    Path dashed = pelm::geom::from_raster_path(*d, false);
    benchmark::DoNotOptimize(eng::stroke_mesh(dashed, Path{}, eng::CAP_BUTT,
                                              pelm::doc::StrokeJoin::Miter, eng::never(), 2, 4,
                                              0.25));
  }
}

// 1,000 segments, lines and cubics in turn.
Path long_path() {
  Path p;
  p.move_to(0, 0);
  for (int i = 0; i < 1000; ++i) {
    // The cubic's control points lie at x - 2 and x - 1, between the previous end at x - 3 and its
    // own end at x, so the path keeps moving right.
    double x = i * 3.0;
    if (i % 2 == 0)
      p.line_to(x, 5);
    else
      p.cubic_to(x - 2, 9, x - 1, -4, x, 0);
  }
  return p;
}

void BM_PathShapeNew(benchmark::State& st) {
  const Path p = long_path();
  for (auto _ : st) {
    // create consumes its recipe, so each pass copies the path into a new one; that copy is part
    // of the time.
    eng::FillRecipe r{{p}};
    benchmark::DoNotOptimize(eng::PathShape::create(std::move(r), 0.25));
  }
}

// The part of making a shape its key's byte stream costs: the path's hash alone.
void BM_PathHash(benchmark::State& st) {
  const Path p = long_path();
  for (auto _ : st) {
    // The hash restarts from the same state in each pass, so every pass does identical work.
    pelm::geom::Fnv h{14695981039346656037ULL};
    p.hash_into(h);
    benchmark::DoNotOptimize(h.state);
  }
}

// A 64-point icon-sized star at `at`.
Path icon(double at) {
  Path p;
  for (int i = 0; i < 64; ++i) {
    // Radii alternate between 12 and 7, giving 32 tips in a box 24 wide that starts at `at`.
    // Stepping `at` by 30, as the worker benchmark does, leaves gaps of 6 between icons.
    double a = 2 * std::numbers::pi * i / 64, r = i % 2 == 0 ? 12 : 7;
    double x = at + 12 + r * std::cos(a), y = 12 + r * std::sin(a);
    i == 0 ? p.move_to(x, y) : p.line_to(x, y);
  }
  p.close();
  return p;
}

// The first call computes; a fresh shape each time (made outside the timing).
void BM_PathShapeCoverage(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    auto s = eng::PathShape::create(eng::FillRecipe{{icon(0)}}, 0.25);
    st.ResumeTiming();
    // The shape is destroyed at the end of the pass with the clock running, so its release is
    // counted too.
    benchmark::DoNotOptimize(s->coverage());
  }
}

void BM_IconShapesOnThreeWorkers(benchmark::State& st) {
  std::vector<std::shared_ptr<const eng::PathShape>> shapes;
  for (int i = 0; i < 10000; ++i)
    shapes.push_back(eng::PathShape::create(eng::FillRecipe{{icon(i * 30.0)}}, 0.25));
  for (auto _ : st) {
    // Declared outside the workers' block because the threads hold a reference to it: the jthread
    // destructors join at the end of that block, while the counter still exists.
    std::atomic<size_t> next{0};
    {
      std::vector<std::jthread> workers;
      for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
          // fetch_add hands each index to one worker only, so no two threads work on the same
          // shape in a round. Each worker stops at its first index past the end.
          for (size_t i; (i = next.fetch_add(1)) < shapes.size();) {
            auto m = shapes[i]->tessellate(eng::never());
            if (m) shapes[i]->set_mesh(std::make_shared<const eng::Mesh>(std::move(*m)));
          }
        });
    }
  }
  st.counters["shapes"] = double(shapes.size());
}

// The path expression is evaluated at the start of each run, before the timed loop. Each mesh case
// is paired with a tessellator case on the same path; keep the pairs alike or the difference means
// nothing.
BENCHMARK_CAPTURE(BM_FillMesh, circle_1024, circle_path(1024))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tessellator, circle_1024, circle_path(1024))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillMesh, circle_8192, circle_path(8192))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tessellator, circle_8192, circle_path(8192))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillMesh, square_200_holes, holes_path())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tessellator, square_200_holes, holes_path())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossingCheck20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeMeshRound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterStrokeRound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeMeshDashedCubics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillIsCheap)->Arg(8192)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathShapeNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathShapeCoverage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FillMesh, icon_64, icon(0))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Tessellator, icon_64, icon(0))->Unit(benchmark::kMicrosecond);
// Real time is needed because the work happens on other threads, which the main thread's CPU time
// would miss.
BENCHMARK(BM_IconShapesOnThreeWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
