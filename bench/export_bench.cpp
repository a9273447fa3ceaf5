// Export benchmarks: our encoders beside the codec libraries called directly with the same
// settings (the ratio is printed as a counter), stretch resampling 4096² → 1000 × 700,
// demultiply + flatten of 16 Mpx, a whole CPU-road PNG export of a generated page and of the
// mixed page at 2× (with its phases), and the peak memory of a 16384 × 16384 PNG export.
#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/encode.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "export/encode/jpeg.h"
#include "export/encode/png.h"
#include "export/encode/webp.h"
#include "export/raster/fit.h"
#include "export/raster/render.h"
#include "fixtures/mixed_page.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm::exporter;

constexpr uint32_t SIDE = 2048;

// UI-like: flat panels, borders and a few gradients; photo-like: smooth waves with grain.
std::vector<uint8_t> ui_pixels() {
  std::vector<uint8_t> px(size_t{SIDE} * SIDE * 4);
  for (uint32_t y = 0; y < SIDE; ++y)
    for (uint32_t x = 0; x < SIDE; ++x) {
      uint8_t* p = &px[(size_t{y} * SIDE + x) * 4];
      const bool panel = (x / 256 + y / 192) % 3 == 0, border = x % 256 < 2 || y % 192 < 2;
      p[0] = border ? 200 : panel ? 245 : static_cast<uint8_t>(30 + y / 16);
      p[1] = border ? 200 : panel ? 246 : 120;
      p[2] = border ? 205 : panel ? 250 : static_cast<uint8_t>(200 - x / 16);
      p[3] = 255;
    }
  return px;
}

std::vector<uint8_t> photo_pixels() {
  std::vector<uint8_t> px(size_t{SIDE} * SIDE * 4);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < SIDE; ++y)
    for (uint32_t x = 0; x < SIDE; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 29) - 4;
      uint8_t* p = &px[(size_t{y} * SIDE + x) * 4];
      p[0] = static_cast<uint8_t>(
          std::clamp(128 + 90 * std::sin(x * 0.01) * std::cos(y * 0.013) + grain, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(
          std::clamp(100 + 60 * std::sin((x + y) * 0.004) + grain, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(
          std::clamp(150 - 70 * std::cos(x * 0.002 + y * 0.007) + grain, 0.0, 255.0));
      p[3] = 255;
    }
  return px;
}

const std::vector<uint8_t>& pixels(int kind) {
  static const std::vector<uint8_t> ui = ui_pixels(), photo = photo_pixels();
  return kind == 0 ? ui : photo;
}

// The libraries directly, with our settings.
size_t direct_png(const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (uint32_t y = 0; y < SIDE; ++y) png_write_row(png, px.data() + size_t{y} * SIDE * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

size_t direct_jpeg(const std::vector<uint8_t>& px) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = SIDE;
  c.image_height = SIDE;
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t{c.next_scanline} * SIDE * 4);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return size;
}

size_t direct_webp(const std::vector<uint8_t>& px) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  config.exact = 1;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.use_argb = 1;
  pic.width = SIDE;
  pic.height = SIDE;
  WebPPictureImportRGBX(&pic, px.data(), SIDE * 4);
  WebPMemoryWriter w;
  WebPMemoryWriterInit(&w);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &w;
  WebPEncode(&config, &pic);
  const size_t n = w.size;
  WebPMemoryWriterClear(&w);
  WebPPictureFree(&pic);
  return n;
}

void BM_EncodePng(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(encode::png(pixels(int(st.range(0))), SIDE, SIDE));
}
void BM_DirectPng(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(direct_png(pixels(int(st.range(0)))));
}
void BM_EncodeJpeg(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(encode::jpeg(pixels(int(st.range(0))), SIDE, SIDE, 90));
}
void BM_DirectJpeg(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(direct_jpeg(pixels(int(st.range(0)))));
}
void BM_EncodeWebp(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(encode::webp_lossless(pixels(int(st.range(0))), SIDE, SIDE));
}
void BM_DirectWebp(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(direct_webp(pixels(int(st.range(0)))));
}
// Arg 0: UI-like, 1: photo-like.
BENCHMARK(BM_EncodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWebp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectWebp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StretchResample(benchmark::State& st) {
  std::vector<uint8_t> src(size_t{4096} * 4096 * 4, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  for (auto _ : st) benchmark::DoNotOptimize(resample(src, 4096, 4096, 1000, 700));
}
BENCHMARK(BM_StretchResample)->Unit(benchmark::kMillisecond);

void BM_DemultiplyFlatten16M(benchmark::State& st) {
  std::vector<uint8_t> base(size_t{4096} * 4096 * 4);
  for (size_t i = 0; i < base.size(); i += 4) {
    const uint8_t a = static_cast<uint8_t>(i >> 5);
    base[i] = base[i + 1] = base[i + 2] = static_cast<uint8_t>(a / 2);
    base[i + 3] = a;
  }
  std::vector<uint8_t> px;
  for (auto _ : st) {
    st.PauseTiming();
    px = base;
    st.ResumeTiming();
    demultiply_flatten(px, pelm::doc::Color{255, 255, 255, 255});
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_DemultiplyFlatten16M)->Unit(benchmark::kMillisecond);

// The floor under the pass above: copying the same 64 MB once (one read and one write of every
// byte, as the in-place pass makes).
void BM_CopyPixels16M(benchmark::State& st) {
  std::vector<uint8_t> from(size_t{4096} * 4096 * 4, 7), to(from.size(), 0);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyPixels16M)->Unit(benchmark::kMillisecond);

// A folder with the mixed page's image, removed at exit.
const std::filesystem::path& mixed_dir() {
  static const struct Dir {
    std::filesystem::path path;
    Dir() {
      char name[] = "/tmp/export-bench-XXXXXX";
      path = mkdtemp(name) ? name : "/tmp";
      pelm::bench::write_mixed_page_image(path);
    }
    ~Dir() {
      std::error_code ec;
      if (path != "/tmp") std::filesystem::remove_all(path, ec);
    }
  } dir;
  return dir.path;
}

Source mixed_source() {
  return Source::create(pelm::bench::mixed_page(), mixed_dir());
}

void BM_RenderPngPage2x(benchmark::State& st) {
  pelm::doc::Document page = pelm::bench::generate_page({.elements = 100});
  Source src = Source::create(std::move(page), std::nullopt);
  const pelm::doc::Id target = src.doc.roots.front().id;
  RasterOptions o;
  o.size = OutputSize::Scale{2};
  o.soft = true;
  for (auto _ : st) benchmark::DoNotOptimize(render_png(src, ExportTarget::Element{target}, o));
}
BENCHMARK(BM_RenderPngPage2x)->Unit(benchmark::kMillisecond);

// `render_png` of the mixed page at 2×, whole, and its phases one by one as `render_png` runs
// them: prepare and size, render (thread and renderer included), demultiply (no background, so
// nothing is flattened and the render is the output) and PNG encoding. `outside_share` is the
// part of the phases' sum that is neither rendering nor encoding.
void BM_RenderPngMixedPage2x(benchmark::State& st) {
  Source src = mixed_source();
  const ExportTarget target = ExportTarget::Element{pelm::doc::Id{1}};
  RasterOptions o;
  o.size = OutputSize::Scale{2};
  o.soft = true;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double total = 0, prepare = 0, render = 0, convert = 0, encode = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    auto whole = render_png(src, target, o);
    const auto t1 = Clock::now();
    auto prepared = src.prepare(target);
    auto plan = plan_size(prepared->rect.w, prepared->rect.h, o.size);
    const auto t2 = Clock::now();
    auto rendered = src.render_soft_premultiplied(*prepared, plan->scale);
    const auto t3 = Clock::now();
    demultiply_flatten(rendered->image.data, std::nullopt);
    const auto t4 = Clock::now();
    auto bytes = encode::png(rendered->image.data, rendered->image.width, rendered->image.height);
    const auto t5 = Clock::now();
    if (!whole || !bytes) st.SkipWithError("the export failed");
    benchmark::DoNotOptimize(bytes);
    total += ms(t1 - t0), prepare += ms(t2 - t1), render += ms(t3 - t2);
    convert += ms(t4 - t3), encode += ms(t5 - t4);
  }
  const double n = double(st.iterations());
  st.counters["total_ms"] = total / n;
  st.counters["prepare_ms"] = prepare / n;
  st.counters["render_ms"] = render / n;
  st.counters["convert_ms"] = convert / n;
  st.counters["encode_ms"] = encode / n;
  // From the phases timed one by one (the whole call is timed apart, so the two need not add up).
  st.counters["outside_share"] = (prepare + convert) / (prepare + render + convert + encode);
}
BENCHMARK(BM_RenderPngMixedPage2x)->Unit(benchmark::kMillisecond);

// Peak resident memory of a 16384 × 16384 PNG export (a 1024² world rectangle of the mixed
// page at 16×), measured in a child process so that nothing else counts toward it.
void BM_PeakMemoryPng16384(benchmark::State& st) {
  for (auto _ : st) {
    const pid_t child = fork();
    if (child == 0) {
      Source src = mixed_source();
      RasterOptions o;
      o.size = OutputSize::Scale{16};
      o.soft = true;
      auto png = render_png(src, ExportTarget::World{0, 0, 1024, 1024}, o);
      _exit(png && png->width == 16384 && png->height == 16384 ? 0 : 1);
    }
    int status = 0;
    rusage use{};
    if (child < 0 || wait4(child, &status, 0, &use) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      st.SkipWithError("the 16384 x 16384 export failed");
      break;
    }
    st.counters["peak_GiB"] = double(use.ru_maxrss) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_PeakMemoryPng16384)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
