// The CPU renderer's pixel routines on 2048 × 2048 layers, each beside Cairo doing the same:
//   over_masked   over_into through a coverage mask and a clip mask  | cairo_mask_surface (A8)
//   over_alpha    over_into at opacity 0.5, no masks                  | cairo_paint_with_alpha
//   blit/<mode>   blit in each of the 15 other blend modes           | the operator of that name
// and the effects: blur_plane over a sweep of sigmas (above 32 the cost must not grow),
// spread_plane ±16 and ±1e300, blur_rgba of a 1024² rectangle at sigma 10.
// Before timing, the program checks every premultiplied (s, sa, d, da) of the twelve separable
// blend modes and 10^7 random pairs of each non-separable mode against the scalar oracles, and
// exits with status 1 on any difference (pass --exhaustive=0 to skip the checks).
#include "fixtures/median_reporter.h"
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "base/splitmix64.h"
#include "render_soft/effects/blur.h"
#include "render_soft/effects/spread.h"
#include "render_soft/surface/blit.h"
#include "render_soft/surface/composite.h"
#include "render_soft/testing/oracle.h"

namespace {

using namespace pelm;
using namespace pelm::soft;

constexpr int SIDE = 2048;

void fill_random(uint8_t* px, size_t n, uint64_t seed) {
  base::SplitMix64 rng{seed};
  for (size_t i = 0; i < n; ++i, px += 4) {
    const uint64_t r = rng.next();
    const uint8_t a = (r & 3) == 0 ? 255 : uint8_t(r >> 8);
    px[3] = a;
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(a ? (r >> (16 + 12 * c)) % (a + 1u) : 0);
  }
}

struct Layers {
  Surface src = *Surface::create({0, 0, SIDE, SIDE});
  Surface dst = *Surface::create({0, 0, SIDE, SIDE});
  std::shared_ptr<const raster::Mask> cov, clip;
  Layers() {
    fill_random(src.pixmap.data().data(), size_t(SIDE) * SIDE, 1);
    fill_random(dst.pixmap.data().data(), size_t(SIDE) * SIDE, 2);
    raster::Mask a = *raster::Mask::create(SIDE, SIDE), b = *raster::Mask::create(SIDE, SIDE);
    base::SplitMix64 rng{3};
    for (size_t i = 0; i < a.data().size(); ++i) {
      const uint64_t r = rng.next();
      a.data()[i] = (r & 3) ? 255 : uint8_t(r >> 8);
      b.data()[i] = (r & 0x30) ? 255 : uint8_t(r >> 16);
    }
    cov = std::make_shared<const raster::Mask>(std::move(a));
    clip = std::make_shared<const raster::Mask>(std::move(b));
  }
};

Layers& layers() {
  static Layers l;
  return l;
}

// Cairo surfaces holding the same pixels (ARGB32 words are 0xAARRGGBB).
cairo_surface_t* cairo_copy(const Surface& s) {
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIDE, SIDE);
  unsigned char* data = cairo_image_surface_get_data(c);
  const int stride = cairo_image_surface_get_stride(c);
  for (int y = 0; y < SIDE; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    const uint8_t* p = s.pixmap.row(y).data();
    for (int x = 0; x < SIDE; ++x, p += 4) {
      row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  }
  cairo_surface_mark_dirty(c);
  return c;
}

cairo_surface_t* cairo_mask_copy(const raster::Mask& m) {
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_A8, SIDE, SIDE);
  unsigned char* data = cairo_image_surface_get_data(c);
  const int stride = cairo_image_surface_get_stride(c);
  for (int y = 0; y < SIDE; ++y) std::memcpy(data + y * stride, m.row(y).data(), SIDE);
  cairo_surface_mark_dirty(c);
  return c;
}

void BM_over_masked_soft(benchmark::State& state) {
  Layers& l = layers();
  const Coverage cov{{0, 0, SIDE, SIDE}, l.cov};
  const Clip clip{{0, 0, SIDE, SIDE}, {0, 0, SIDE, SIDE}, l.clip, nullptr, true};
  Surface dst = l.dst;
  for (auto _ : state) {
    over_into(dst, l.src, dst.bounds(), &cov, &clip, 1.0);
    benchmark::ClobberMemory();
  }
}

void BM_over_masked_cairo(benchmark::State& state) {
  Layers& l = layers();
  cairo_surface_t* src = cairo_copy(l.src);
  cairo_surface_t* dst = cairo_copy(l.dst);
  cairo_surface_t* mask = cairo_mask_copy(*l.cov);
  cairo_t* cr = cairo_create(dst);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, src, 0, 0);
  for (auto _ : state) {
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

void BM_over_alpha_soft(benchmark::State& state) {
  Layers& l = layers();
  Surface dst = l.dst;
  for (auto _ : state) {
    over_into(dst, l.src, dst.bounds(), nullptr, nullptr, 0.5);
    benchmark::ClobberMemory();
  }
}

void BM_over_alpha_cairo(benchmark::State& state) {
  Layers& l = layers();
  cairo_surface_t* src = cairo_copy(l.src);
  cairo_surface_t* dst = cairo_copy(l.dst);
  cairo_t* cr = cairo_create(dst);
  cairo_set_source_surface(cr, src, 0, 0);
  for (auto _ : state) {
    cairo_paint_with_alpha(cr, 0.5);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

const cairo_operator_t CAIRO_OPS[BLEND_MODE_COUNT] = {
    CAIRO_OPERATOR_OVER,          CAIRO_OPERATOR_MULTIPLY,       CAIRO_OPERATOR_SCREEN,
    CAIRO_OPERATOR_OVERLAY,       CAIRO_OPERATOR_DARKEN,         CAIRO_OPERATOR_LIGHTEN,
    CAIRO_OPERATOR_COLOR_DODGE,   CAIRO_OPERATOR_COLOR_BURN,     CAIRO_OPERATOR_HARD_LIGHT,
    CAIRO_OPERATOR_SOFT_LIGHT,    CAIRO_OPERATOR_DIFFERENCE,     CAIRO_OPERATOR_EXCLUSION,
    CAIRO_OPERATOR_HSL_HUE,       CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
    CAIRO_OPERATOR_HSL_LUMINOSITY};

void BM_blit_soft(benchmark::State& state) {
  Layers& l = layers();
  Surface dst = l.dst;
  const BlendMode mode = BlendMode(state.range(0));
  for (auto _ : state) {
    // Blending the same layer again would drift towards a fixed point; restore between runs.
    state.PauseTiming();
    dst.pixmap = l.dst.pixmap;
    state.ResumeTiming();
    blit(dst, l.src.pixmap, dst.bounds(), FilterQuality::Nearest, mode, nullptr, 0, 0, 1.0);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(blend_mode_keyword(mode)));
}

void BM_blit_cairo(benchmark::State& state) {
  Layers& l = layers();
  cairo_surface_t* src = cairo_copy(l.src);
  cairo_surface_t* dst = cairo_copy(l.dst);
  cairo_surface_t* fresh = cairo_copy(l.dst);
  const size_t bytes = size_t(cairo_image_surface_get_stride(dst)) * SIDE;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(cairo_image_surface_get_data(dst), cairo_image_surface_get_data(fresh), bytes);
    cairo_surface_mark_dirty(dst);
    state.ResumeTiming();
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, CAIRO_OPS[state.range(0)]);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
  }
  state.SetLabel(std::string(blend_mode_keyword(BlendMode(state.range(0)))));
  cairo_surface_destroy(fresh);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

// A plane with shapes and soft edges, the kind shadows see.
const std::vector<float>& shape_plane() {
  static const std::vector<float> p = [] {
    std::vector<float> v(size_t(SIDE) * SIDE, 0.0f);
    for (int y = 0; y < SIDE; ++y) {
      for (int x = 0; x < SIDE; ++x) {
        const double d = std::hypot(x - 900.0, y - 1100.0);
        float c = float(std::clamp(600.0 - d, 0.0, 1.0));
        if (x > 1300 && x < 1900 && y > 200 && y < 700) c = 1.0f;
        v[size_t(y) * SIDE + x] = c;
      }
    }
    return v;
  }();
  return p;
}

void BM_blur_plane(benchmark::State& state) {
  const double sigma = state.range(0) == 0 ? 1e300 : double(state.range(0));
  std::vector<float> p = shape_plane();
  for (auto _ : state) {
    state.PauseTiming();
    p = shape_plane();
    state.ResumeTiming();
    blur_plane(p, SIDE, SIDE, sigma);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetLabel(state.range(0) == 0 ? "sigma 1e300" : "sigma " + std::to_string(state.range(0)));
}

void BM_spread_plane(benchmark::State& state) {
  const double spread =
      state.range(0) == 0 ? 1e300 : (state.range(0) == 1 ? -1e300 : double(state.range(0)));
  std::vector<float> p = shape_plane();
  for (auto _ : state) {
    state.PauseTiming();
    p = shape_plane();
    state.ResumeTiming();
    spread_plane(p, SIDE, SIDE, spread);
    benchmark::DoNotOptimize(p.data());
  }
}

void BM_blur_rgba(benchmark::State& state) {
  Layers& l = layers();
  std::vector<uint8_t> px(l.src.pixmap.data().begin(), l.src.pixmap.data().end());
  for (auto _ : state) {
    blur_rgba(px, SIDE, SIDE, {512, 512, 1536, 1536}, 10.0);
    benchmark::DoNotOptimize(px.data());
  }
}

BENCHMARK(BM_over_masked_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_over_masked_cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_over_alpha_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_over_alpha_cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_soft)->DenseRange(1, 15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_cairo)->DenseRange(1, 15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blur_plane)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(33)
    ->Arg(48)
    ->Arg(64)
    ->Arg(65)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spread_plane)->Arg(16)->Arg(-16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blur_rgba)->Unit(benchmark::kMillisecond);

// Prints the usual table, then our time over Cairo's for each pair (from the medians when the
// runs are repeated).
class RatioReporter : public pelm::bench::MedianReporter {
 public:
  RatioReporter() : MedianReporter(Clock::Real, Key::FunctionAndArgs) {}
  void Finalize() override {
    MedianReporter::Finalize();
    ratio("over_masked", "BM_over_masked_soft/", "BM_over_masked_cairo/", 1.5);
    ratio("over_alpha", "BM_over_alpha_soft/", "BM_over_alpha_cairo/", 1.5);
    for (int m = 1; m < BLEND_MODE_COUNT; ++m) {
      const std::string arg = std::to_string(m);
      ratio("blit " + std::string(blend_mode_keyword(BlendMode(m))), "BM_blit_soft/" + arg,
            "BM_blit_cairo/" + arg, m < 12 ? 0.5 : 0.7);
    }
  }

 private:
  void ratio(const std::string& what, const std::string& ours, const std::string& theirs,
             double target) {
    const auto a = time(ours), b = time(theirs);
    if (!a || !b) return;
    const double r = *a / *b;
    std::printf("%-22s soft / cairo = %.2f (target <= %.2f)%s\n", what.c_str(), r, target,
                r <= target ? "" : "  MISSED");
  }
};

// The exhaustive blend checks; false on any difference.
bool exhaustive_checks() {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool ok = true;
  for (int m = 0; m < 12; ++m) {
    const auto t0 = std::chrono::steady_clock::now();
    const testing::ExhaustiveResult r = testing::check_separable(BlendMode(m), 1, 0, threads);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "exhaustive %-11s %llu cases, %llu mismatches, worst against f64 %d/255 (%.1f s)%s%s\n",
        std::string(blend_mode_keyword(BlendMode(m))).c_str(),
        static_cast<unsigned long long>(r.cases), static_cast<unsigned long long>(r.mismatches),
        r.worst_wide, s, r.first.empty() ? "" : ": ", r.first.c_str());
    ok &= r.mismatches == 0 && r.worst_wide <= 1;
  }
  for (int m = 12; m < BLEND_MODE_COUNT; ++m) {
    base::SplitMix64 rng{uint64_t(m)};
    const size_t n = 1 << 16;
    uint64_t bad = 0, worst_wide = 0;
    std::vector<float> s(n * 4);
    std::vector<uint8_t> src(n * 4), dst(n * 4), out(n * 4);
    for (size_t done = 0; done < 10000000; done += n) {
      for (size_t i = 0; i < n; ++i) {
        for (uint8_t* p : {&src[i * 4], &dst[i * 4]}) {
          const uint64_t r = rng.next();
          const uint8_t a = (r >> 60) == 0 ? 255 : uint8_t(r);
          p[3] = a;
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(a ? (r >> (8 + 12 * c)) % (a + 1u) : 0);
        }
        for (int c = 0; c < 4; ++c) s[i * 4 + c] = float(src[i * 4 + c]) / 255.0f;
      }
      out = dst;
      blend_row(BlendMode(m), s.data(), out.data(), nullptr, n);
      for (size_t i = 0; i < n; ++i) {
        const std::array<uint8_t, 4> sp{src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3]};
        const std::array<uint8_t, 4> dp{dst[i * 4], dst[i * 4 + 1], dst[i * 4 + 2], dst[i * 4 + 3]};
        const auto want = testing::blended_pixel(m, sp, dp, 1.0f, 255);
        const auto wide = testing::blended_pixel(m, sp, dp, 1.0f, 255, true);
        for (int c = 0; c < 4; ++c) {
          bad += out[i * 4 + c] != want[c];
          worst_wide = std::max<uint64_t>(worst_wide,
                                          uint64_t(std::abs(int(out[i * 4 + c]) - int(wide[c]))));
        }
      }
    }
    std::printf("random     %-11s 10^7 pairs, %llu mismatches, worst against f64 %llu/255\n",
                std::string(blend_mode_keyword(BlendMode(m))).c_str(),
                static_cast<unsigned long long>(bad), static_cast<unsigned long long>(worst_wide));
    ok &= bad == 0 && worst_wide <= 1;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool exhaustive = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exhaustive=0") == 0) {
      exhaustive = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (exhaustive && !exhaustive_checks()) {
    std::printf("exhaustive blend checks FAILED\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
