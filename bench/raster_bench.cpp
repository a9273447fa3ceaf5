// The rasteriser against Cairo on the same paths, into 1024 × 1024 8-bit masks:
//   star    a 1,000-point star (2,000 edges), non-zero fill
//   text    a text-like page of 2,000 cubic curves (ring-shaped glyphs with holes)
//   stroke  a 1,000-segment wandering polyline, stroked 3 wide (miter joins) and filled
// Each case runs both ways; after the runs the program prints Cairo's CPU time over ours
// (above 1 means the rasteriser is faster).
#include "fixtures/median_reporter.h"
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <variant>

#include "base/splitmix64.h"
#include "raster/fill.h"
#include "raster/stroke.h"
#include "raster/testing/cairo_reference.h"

namespace {

using namespace pelm::raster;

// Side of the square mask that both rasterisers draw into. Three paths are built once each and
// handed unchanged to run_ours and run_cairo, which clear the mask, draw and repeat. The reporter
// then pairs the two timings of each case by benchmark name and prints their ratio.
constexpr int SIZE = 1024;

// Vertices alternate between radius 500 and 250 around (512, 512), so the star spans 12 to 1012
// and stays inside the mask. The 2,000 vertices give 1,999 drawn lines, and close() adds the last
// edge.
Path star() {
  PathBuilder b;
  const int points = 1000;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = std::numbers::pi * i / points;
    const double r = i % 2 ? 250.0 : 500.0;
    const float x = static_cast<float>(512 + r * std::cos(a)),
                y = static_cast<float>(512 + r * std::sin(a));
    if (i == 0) {
      b.move_to(x, y);
    } else {
      b.line_to(x, y);
    }
  }
  b.close();
  return *b.finish();
}

// Draws four cubics, one per quarter, with control points at k times the radius, the usual
// approximation of a circular arc. With reverse set, s mirrors the y offsets, so the same outline
// runs the other way round.
void ellipse(PathBuilder& b, double cx, double cy, double rx, double ry, bool reverse) {
  const double k = 0.5522847498307935;
  const double s = reverse ? -1.0 : 1.0;
  auto f = [](double v) { return static_cast<float>(v); };
  b.move_to(f(cx + rx), f(cy));
  b.cubic_to(f(cx + rx), f(cy + s * k * ry), f(cx + k * rx), f(cy + s * ry), f(cx), f(cy + s * ry));
  b.cubic_to(f(cx - k * rx), f(cy + s * ry), f(cx - rx), f(cy + s * k * ry), f(cx - rx), f(cy));
  b.cubic_to(f(cx - rx), f(cy - s * k * ry), f(cx - k * rx), f(cy - s * ry), f(cx), f(cy - s * ry));
  b.cubic_to(f(cx + k * rx), f(cy - s * ry), f(cx + rx), f(cy - s * k * ry), f(cx + rx), f(cy));
  b.close();
}

// 250 glyph-like rings of 8 cubics each, on lines of text across the page.
Path text() {
  PathBuilder b;
  // A fixed seed gives the same glyph sizes on every run, which keeps timings comparable.
  pelm::base::SplitMix64 rng{11};
  for (int i = 0; i < 250; ++i) {
    // 25 rings per line and 10 lines: x runs from 30 to 978 and y from 50 to 950. The radii below
    // stay under 16 and 18, so neighbours 39.5 apart do not touch.
    const double x = 30 + (i % 25) * 39.5, y = 50 + (i / 25) * 100.0;
    const double rx = 10 + static_cast<double>(rng.next() % 600) / 100,
                 ry = 14 + static_cast<double>(rng.next() % 400) / 100;
    ellipse(b, x + 0.37, y + 0.61, rx, ry, false);
    // The inner ellipse runs in the opposite direction, so the windings cancel to 0 inside it and
    // the non-zero rule leaves a hole.
    ellipse(b, x + 1.37, y + 0.61, rx * 0.55, ry * 0.7, true);
  }
  return *b.finish();
}

Path wandering_line() {
  PathBuilder b;
  pelm::base::SplitMix64 rng{5};
  double x = 512, y = 512, heading = 0;
  b.move_to(static_cast<float>(x), static_cast<float>(y));
  for (int i = 0; i < 1000; ++i) {
    // Turns by a random angle between -1.2 and 1.2 radians before each step of 24.
    heading += (static_cast<double>(rng.next() % 2001) / 1000.0 - 1.0) * 1.2;
    x += 24 * std::cos(heading);
    y += 24 * std::sin(heading);
    // Turn back from the edges.
    if (x < 40 || x > SIZE - 40 || y < 40 || y > SIZE - 40) heading += std::numbers::pi;
    // Reversing the heading only affects the next step, so this point may already lie too far out.
    // For example, a step from x = 41 to 17 is pulled back to 20.
    x = std::clamp(x, 20.0, SIZE - 20.0);
    y = std::clamp(y, 20.0, SIZE - 20.0);
    b.line_to(static_cast<float>(x), static_cast<float>(y));
  }
  return *b.finish();
}

// Cairo receives only the width from here and otherwise keeps its defaults of butt caps and miter
// joins with a limit of 10. The other fields have to agree with those for a like-for-like
// comparison.
const Stroke& stroke_style() {
  static const Stroke s = [] {
    Stroke st;
    st.width = 3;
    return st;
  }();
  return s;
}

void run_ours(benchmark::State& state, const Path& path, bool stroked) {
  Mask mask = *Mask::create(SIZE, SIZE);
  for (auto _ : state) {
    mask.clear();
    if (stroked) {
      // The outline is rebuilt in every iteration, so the figure covers stroking as well as
      // filling, just as cairo_stroke does both. The result is dereferenced unchecked and must
      // hold a path.
      const std::optional<Path> outline = stroke(path, stroke_style(), 1.0f);
      fill_path(mask.view(), *outline, FillRule::NonZero, Transform::identity());
    } else {
      fill_path(mask.view(), path, FillRule::NonZero, Transform::identity());
    }
    benchmark::DoNotOptimize(mask.data().data());
  }
}

void run_cairo(benchmark::State& state, const Path& path, bool stroked) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, SIZE, SIZE);
  cairo_t* cr = cairo_create(surface);
  testing::append_path(cr, path);
  cairo_path_t* cpath = cairo_copy_path(cr);
  // Copying leaves the converted path current in the context; without this reset the first
  // iteration would draw it twice.
  cairo_new_path(cr);
  cairo_set_line_width(cr, stroke_style().width);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad rows, so the size to clear comes from the stride and not from the width.
  const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface)) * SIZE;
  for (auto _ : state) {
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, so
    // that it does not rely on stale state.
    cairo_surface_flush(surface);
    std::memset(data, 0, bytes);
    cairo_surface_mark_dirty(surface);
    // Filling or stroking consumes the current path, so it has to be appended again each time, and
    // that cost is timed.
    cairo_append_path(cr, cpath);
    if (stroked) {
      cairo_stroke(cr);
    } else {
      // The default fill rule is winding, which matches FillRule::NonZero on the other side.
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(data);
  }
  cairo_path_destroy(cpath);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

const Path& star_path() {
  static const Path p = star();
  return p;
}
const Path& text_path() {
  static const Path p = text();
  return p;
}
const Path& line_path() {
  static const Path p = wandering_line();
  return p;
}

void BM_star_raster(benchmark::State& s) {
  run_ours(s, star_path(), false);
}
void BM_star_cairo(benchmark::State& s) {
  run_cairo(s, star_path(), false);
}
void BM_text_raster(benchmark::State& s) {
  run_ours(s, text_path(), false);
}
void BM_text_cairo(benchmark::State& s) {
  run_cairo(s, text_path(), false);
}
void BM_stroke_raster(benchmark::State& s) {
  run_ours(s, line_path(), true);
}
void BM_stroke_cairo(benchmark::State& s) {
  run_cairo(s, line_path(), true);
}

BENCHMARK(BM_star_raster)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_star_cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_raster)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_raster)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_cairo)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then Cairo's time over ours for each case (from the medians when
// the runs are repeated).
class RatioReporter : public pelm::bench::MedianReporter {
 public:
  void Finalize() override {
    MedianReporter::Finalize();
    for (const char* c : {"star", "text", "stroke"}) {
      // The lookup depends on the function names following BM_<case>_raster and BM_<case>_cairo. A
      // case with either timing absent, for instance through a benchmark filter, prints no ratio.
      // With 300 for Cairo and 200 for ours it prints 1.50.
      const auto ours = time(std::string("BM_") + c + "_raster");
      const auto cairo = time(std::string("BM_") + c + "_cairo");
      if (ours && cairo) std::printf("%-7s cairo / raster = %.2f\n", c, *cairo / *ours);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  // Passing a custom reporter is why this program has its own main instead of BENCHMARK_MAIN.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
