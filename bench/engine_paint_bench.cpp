// The engine's paint preparation. Before the timings the program checks the half-float
// conversion against the compiler's own over all 2^32 f32 bit patterns and fails on a mismatch.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>

#include "doc/model/paint.h"
#include "engine/effects/effects.h"
#include "engine/lens/lens.h"
#include "engine/log/log.h"
#include "engine/paint/filters.h"
#include "engine/paint/glass.h"
#include "engine/paint/gradients.h"
#include "engine/paint/half.h"
#include "engine/paint/half_oracle.h"
#include "engine/paint/shaders.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/transform.h"
#include "geom/stroke/raster_bridge.h"

namespace {

using namespace pelm;
using namespace pelm::engine;

// Counts calls to the replaced operator new below. It is constant-initialised, so it is ready
// before any static initialiser that allocates, and atomic because any thread may allocate.
std::atomic<uint64_t> g_allocs{0};

doc::Stop stop(uint32_t hex) {
  // Splits 0xRRGGBB into bytes; the casts drop the higher bits. 0x1ABAED becomes 0x1A, 0xBA, 0xED.
  return doc::Stop{.color = doc::ColorSpec::Hex{{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
                                                 static_cast<uint8_t>(hex)}}};
}

doc::ShaderPaint metal9() {
  return {"metal", {stop(0xAAAAAC), stop(0xFFFFFF)},
          {{"softness", "0.2"}, {"repetition", "3"}, {"shiftRed", "0.4"}, {"shiftBlue", "0.2"}, {"contour", "0.5"},
           {"distortion", "0.15"}, {"angle", "60"}, {"tint", "0.8"}, {"highlight", "0.9"}},
          {}};
}

void BM_ShaderParseMetal(benchmark::State& state) {
  const doc::ShaderPaint p = metal9();
  Log log;
  for (auto _ : state) benchmark::DoNotOptimize(Shader::parse(p, log));
}
BENCHMARK(BM_ShaderParseMetal);

void BM_FilterParseHalftone(benchmark::State& state) {
  const doc::ShaderPaint p{"halftone",
                           {stop(0xF2F1E8), stop(0x2B2B2B), stop(0x1ABAED), stop(0xE8558A), stop(0xF5D623), stop(0x2A2725)},
                           {{"size", "6"}, {"angle", "30"}, {"shape", "diamond"}, {"mode", "cmyk"}},
                           {}};
  Log log;
  for (auto _ : state) benchmark::DoNotOptimize(Filter::parse(p, log));
}
BENCHMARK(BM_FilterParseHalftone);

std::vector<doc::RawArg> glass12() {
  std::vector<doc::RawArg> a;
  for (const char* t : {"frost(4)", "thickness(40)", "bevel(30)", "ior(2.2)", "chroma(1)", "glow(0.3)", "edge(0.2)",
                        "angle(120deg)", "sat(1.2)", "gather(0.8)", "mag(1.1)", "tint(#FFFFFF40)"})
    a.push_back({t});
  return a;
}

void BM_GlassParse(benchmark::State& state) {
  const std::vector<doc::RawArg> a = glass12();
  Log log;
  for (auto _ : state) benchmark::DoNotOptimize(Glass::parse(a, log));
}
BENCHMARK(BM_GlassParse);

void BM_GlassReach(benchmark::State& state) {
  Log log;
  const Glass g = Glass::parse(glass12(), log);
  double s = 100;
  for (auto _ : state) {
    // Makes the compiler assume s may have changed; otherwise it could compute reach(100) once and
    // move it out of the loop.
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(g.reach(s));
  }
}
BENCHMARK(BM_GlassReach);

void BM_WriteInstance(benchmark::State& state) {
  Log log;
  const Glass g = Glass::parse(glass12(), log);
  InstancePaint rec;
  double b = 30, te = 40;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b);
    write_instance(rec, g, 2, b, te);
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_WriteInstance);

std::shared_ptr<const Gradient> linear(std::vector<doc::Stop> stops, double angle) {
  Log log;
  FillOf f = fill_of(doc::Paint::Linear{.angle = angle, .stops = std::move(stops)}, log, 200, 100);
  // std::get throws if fill_of yields some other kind of fill, so this helper is only for stops
  // that make a real gradient. The returned pointer shares ownership, so the gradient outlives the
  // local f.
  return std::get<Fill::Gradient>(f.fill->v).gradient;
}

void BM_GradientsGetHit(benchmark::State& state) {
  Log log;
  Gradients g;
  const auto gr = linear({stop(0xFF0000), stop(0x00FF00), stop(0x0000FF)}, 30);
  // The first call makes the entry, so the loop meets only a key that is already there.
  g.get(*gr, 1.0f, log);
  for (auto _ : state) benchmark::DoNotOptimize(g.get(*gr, 1.0f, log));
}
BENCHMARK(BM_GradientsGetHit);

void BM_GradientsGetMiss6(benchmark::State& state) {
  Log log;
  const auto gr = linear({stop(0xFF0000), stop(0x00FF00), stop(0x0000FF), stop(0xFFFF00), stop(0x00FFFF), stop(0xFF00FF)}, 30);
  auto g = std::make_unique<Gradients>();
  float opacity = 0.5f;
  int n = 0;
  for (auto _ : state) {
    // Starts a new cache every 4,096 passes so that the misses do not grow it without bound.
    // Freeing the old one and making the new one both happen with the clock stopped.
    if (++n == 4096) {
      state.PauseTiming();
      g = std::make_unique<Gradients>();
      n = 0;
      state.ResumeTiming();
    }
    opacity = std::nextafter(opacity, 1.0f);  // a new (key, opacity): always a miss
    benchmark::DoNotOptimize(g->get(*gr, opacity, log));
  }
}
BENCHMARK(BM_GradientsGetMiss6);

void BM_FillOfLinear4(benchmark::State& state) {
  const doc::Paint p = doc::Paint::Linear{.angle = 45, .stops = {stop(0xFF0000), stop(0x00FF00), stop(0x0000FF), stop(0xFFFFFF)}};
  Log log;
  for (auto _ : state) benchmark::DoNotOptimize(fill_of(p, log, 200, 100));
}
BENCHMARK(BM_FillOfLinear4);

// A closed flower of 200 cubics filling most of a size × size box.
geom::Path flower(double size) {
  geom::Path p;
  // The curve ends lie at r0 and the outermost control points at r1. A cubic stays within the hull
  // of its points, so nothing passes 0.48 * size from the centre and the flower stays inside its
  // box.
  const double c = size / 2, r0 = size * 0.3, r1 = size * 0.48;
  const int n = 200;
  const auto pt = [&](double a, double r) { return std::array<double, 2>{c + r * std::cos(a), c + r * std::sin(a)}; };
  const auto s = pt(0, r0);
  p.move_to(s[0], s[1]);
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * (i + 1) / n;
    // Even segments pull both control points out to r1 and odd ones keep them at r0, which gives
    // 100 petals. A petal peaks near a quarter of r0 plus three quarters of r1: for size 1022 that
    // is about 445 from the centre.
    const auto c1 = pt(a0 + (a1 - a0) / 3, i % 2 ? r0 : r1), c2 = pt(a0 + 2 * (a1 - a0) / 3, i % 2 ? r0 : r1);
    const auto e = pt(a1, r0);
    p.cubic_to(c1[0], c1[1], c2[0], c2[1], e[0], e[1]);
  }
  p.close();
  return p;
}

void BM_LensMap(benchmark::State& state) {
  // An argument of 1024 gives a shape 1022 wide, which the two extra texels bring back to 1024.
  const double side = static_cast<double>(state.range(0)) - 2;  // texels: side + 2
  const LensShape shape{.fills = {flower(side)}, .rect = {0, 0, side, side}};
  for (auto _ : state) benchmark::DoNotOptimize(lens_map(shape, 1));
}
BENCHMARK(BM_LensMap)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The coverage step of a 1024 × 1024 lens map alone, and Cairo filling the same path into an A8
// surface of that size.
void BM_LensCoverage1024(benchmark::State& state) {
  const geom::Path path = flower(1022);
  const raster::Path rp = *geom::to_raster_path(path);
  // Shifts the path by one pixel each way, so the 1022-wide flower has a one-pixel border in the
  // 1024 mask.
  const raster::Transform ts = raster::Transform::from_row(1, 0, 0, 1, 1, 1);
  for (auto _ : state) {
    // The mask is created within the timing, as the surface is in the Cairo benchmark, so both pay
    // for allocating and clearing.
    std::optional<raster::Mask> m = raster::Mask::create(1024, 1024);
    raster::fill_path(m->view(), rp, raster::FillRule::NonZero, ts);
    benchmark::DoNotOptimize(m->data().data());
  }
}
BENCHMARK(BM_LensCoverage1024)->Unit(benchmark::kMillisecond);

void BM_CairoA8Fill1024(benchmark::State& state) {
  const geom::Path path = flower(1022);
  const raster::Path rp = *geom::to_raster_path(path);
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1024, 1024);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, 1, 1);
    // Index of the next unread point. Move and Line use one point, Quad two, Cubic three and Close
    // none; a wrong step would misread every later verb.
    size_t at = 0;
    const auto pts = rp.points();
    for (raster::Verb v : rp.verbs()) {
      switch (v) {
        case raster::Verb::Move: cairo_move_to(cr, pts[at].x, pts[at].y), at += 1; break;
        case raster::Verb::Line: cairo_line_to(cr, pts[at].x, pts[at].y), at += 1; break;
        case raster::Verb::Quad: {
          // Cairo has no quadratics; the flower has none, but keep the reader total.
          cairo_line_to(cr, pts[at + 1].x, pts[at + 1].y), at += 2;
          break;
        }
        case raster::Verb::Cubic:
          cairo_curve_to(cr, pts[at].x, pts[at].y, pts[at + 1].x, pts[at + 1].y, pts[at + 2].x, pts[at + 2].y);
          at += 3;
          break;
        case raster::Verb::Close: cairo_close_path(cr); break;
      }
    }
    // The counterpart of FillRule::NonZero in the mask benchmark; petals and winding must be
    // judged alike for the two times to compare.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    // Cairo requires a flush before the pixel data is read directly, and it makes pending drawing
    // part of the time.
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
}
BENCHMARK(BM_CairoA8Fill1024)->Unit(benchmark::kMillisecond);

void BM_LogWarnSeen(benchmark::State& state) {
  Log log;
  const std::string text = "metal speed(50%) is not a number: default used";
  // Logged once before the count is read, so the loop measures only a message the log has already
  // met.
  log.warn(text);
  const uint64_t before = g_allocs.load();
  for (auto _ : state) log.warn(text);
  // The total over the whole run, not per pass. The text is too long for a short-string buffer, so
  // a copy of it in warn would show up here.
  state.counters["allocs"] = static_cast<double>(g_allocs.load() - before);
}
BENCHMARK(BM_LogWarnSeen);

void BM_Family(benchmark::State& state) {
  std::array<double, 4> c{0.1, 0.2, 0.3, 0.9};
  double a = 4, b = 2, cc = 0, d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(family(7, c, 1, a, b, cc, d));
  }
}
BENCHMARK(BM_Family);

// Every f32 bit pattern through the half-float conversion.
bool check_half() {
  uint64_t bad = 0;
  // The counter is 64 bits wide because a 32-bit one would wrap from 0xFFFFFFFF to 0 and the loop
  // would never end.
  for (uint64_t b = 0; b <= 0xFFFFFFFFull; ++b) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(b));
    // bad++ runs only on a mismatch, so every mismatch is counted but only the first five are
    // printed.
    if (to_half(f) != testing_half::reference(f) && bad++ < 5)
      std::fprintf(stderr, "half mismatch at %08llx\n", static_cast<unsigned long long>(b));
  }
  std::printf("half-float conversion: %s over all 2^32 f32 bit patterns\n", bad ? "MISMATCH" : "exact");
  return bad == 0;
}

}  // namespace

// Counting replacements of the global allocator. g++ 12 at -O3 sees the replaced new and delete
// inlined into static initialisers and wrongly reports them as mismatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  // Relaxed order is enough, since the count orders no other memory. The default array form calls
  // this one and is counted as well; the over-aligned forms do not and are not.
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, while operator new must return a valid pointer even for zero bytes,
  // so at least one byte is requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The compiler may call this sized form instead of the plain one. Both must end in free, because
// the memory came from malloc.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

// The check runs before the arguments are read, so it also precedes runs that only list or filter
// benchmarks. A mismatch ends the program with status 1 and no timings.
int main(int argc, char** argv) {
  // PELM_BENCH_NO_CHECKS skips the exhaustive check (for profiling the timings alone).
  if (!std::getenv("PELM_BENCH_NO_CHECKS") && !check_half()) return 1;
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so whatever is left here is an unknown
  // argument.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
