// The image import against the plain libraries, on images the program makes itself:
//   prepare_24mp       prepare of a 6000 x 4000 JPEG (stored unchanged: decoded once to prove it
//                      readable, and hashed)
//   tj_decode_sha_24mp tjDecompress2 of the same JPEG to RGBA plus the SHA-256 of its bytes
//   preview_512        preview_png of the same JPEG at 512 pixels
//   tj_decode_24mp     tjDecompress2 alone
//   downscale_24mp_to_512, encode_png_512   the two steps of the preview after the decode
//   prepare_260mp      prepare of a 20,000 x 13,000 PNG, scaled to 16,384 x 10,650: its time and
//                      the peak heap in use (the input file included)
// Placing content and icon layers on a generated 10,000-element page, through the command driver:
//   insert_icon_duotone  "Insert icon" of a Phosphor duotone icon at 24 x 24 (target 2 ms)
//   place_svg_5000       "Place" of a 5,000-element SVG import (target 25 ms)
//   place_svg_5000_undo  undoing that placement (target 10 ms)
//   swap_icon_100        "Swap icon" over 100 selected icons (target 40 ms)
//   build_icon           building one duotone icon layer alone (target 400 us)
// After the runs the program prints the ratios, the peak and the times against their targets.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <memory>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/icons/embedded.h"
#include "editor/icons/layer.h"
#include "editor/icons/library.h"
#include "editor/import/image.h"
#include "editor/import/place.h"
#include "editor/import/svg/convert.h"
#include "editor/structure/settle.h"
#include "fixtures/page_gen.h"
#include "fixtures/heap_counter.h"
#include "fixtures/median_reporter.h"
#include "media/testing/fixtures.h"

namespace {

using namespace pelm::editor::import;
namespace mt = pelm::media::testing;

double g_peak_mib = 0;  // of the 260 MP prepare, for the summary

const std::vector<uint8_t>& jpeg_24mp() {
  static const std::vector<uint8_t> bytes = [] {
    const auto j = mt::make_jpeg({.width = 6000, .height = 4000, .quality = 90});
    return std::vector<uint8_t>(j.begin(), j.end());
  }();
  return bytes;
}

void BM_prepare_24mp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<uint8_t> input = jpeg_24mp();
    state.ResumeTiming();
    auto p = prepare(std::move(input));
    if (!p) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p->path.data());
  }
}

void tj_decode(const std::vector<uint8_t>& jpeg) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub,
                      &space);
  std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(w) * h * 4]);
  tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.get(), w, 0, h,
                TJPF_RGBA, 0);
  benchmark::DoNotOptimize(out.get());
  tjDestroy(tj);
}

void BM_tj_decode_sha_24mp(benchmark::State& state) {
  const auto& jpeg = jpeg_24mp();
  for (auto _ : state) {
    tj_decode(jpeg);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(jpeg.data(), jpeg.size(), digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
}

void BM_tj_decode_24mp(benchmark::State& state) {
  const auto& jpeg = jpeg_24mp();
  for (auto _ : state) tj_decode(jpeg);
}

void BM_preview_512(benchmark::State& state) {
  const auto& jpeg = jpeg_24mp();
  for (auto _ : state) {
    auto p = preview_png(jpeg, 512);
    if (!p) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p->png.data());
  }
}

// The two steps of preview_png after the decode, on their own.
void BM_downscale_24mp_to_512(benchmark::State& state) {
  const auto px = mt::photo_pixels(6000, 4000, 4, 3);
  for (auto _ : state) {
    auto small = downscale(px, 6000, 4000, 512, 341);
    benchmark::DoNotOptimize(small.data());
  }
}

void BM_encode_png_512(benchmark::State& state) {
  const auto px = mt::photo_pixels(512, 341, 4, 3);
  for (auto _ : state) {
    auto png = encode_png(px, 512, 341);
    benchmark::DoNotOptimize(png->data());
  }
}

void append_bytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// An RGB PNG of gradients with a fine pattern, written row by row so that the fixture never holds
// the whole image (the machine is shared; only the import's own buffers should be large).
std::vector<uint8_t> streamed_png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t{width} * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      row[size_t{x} * 3] = static_cast<uint8_t>(x * 255 / width);
      row[size_t{x} * 3 + 1] = static_cast<uint8_t>(y * 255 / height);
      row[size_t{x} * 3 + 2] = static_cast<uint8_t>(((x ^ y) & 31) * 8);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_prepare_260mp(benchmark::State& state) {
  const auto png = streamed_png(20000, 13000);
  int64_t peak = 0;
  for (auto _ : state) {
    pelm::bench::HeapCount count;
    std::vector<uint8_t> input(png.begin(), png.end());
    auto p = prepare(std::move(input));
    if (!p) state.SkipWithError(p.error().c_str());
    if (p && (p->width != 16384 || p->height != 10650)) state.SkipWithError("wrong size");
    peak = count.peak();
  }
  state.counters["input_MiB"] = static_cast<double>(png.size()) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  g_peak_mib = static_cast<double>(peak) / (1 << 20);
}

BENCHMARK(BM_prepare_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tj_decode_sha_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_preview_512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tj_decode_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_downscale_24mp_to_512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_encode_png_512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_prepare_260mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- Placing content and icon layers ----------------------------------------------------------

namespace ed = pelm::editor;

ed::session::Session open_page() {
  auto hooks = ed::structure::with_settling(ed::command::with_commands({}));
  return ed::session::Session::open(pelm::bench::generate_page({.elements = 10'000}),
                                    std::make_shared<pelm::doc::layout::testing::FakeMeasurer>(),
                                    hooks);
}

const ed::icons::Library& library() {
  static const ed::icons::Library lib =
      ed::icons::Library::make(ed::icons::load_packs(ed::icons::embedded_packs()).packs);
  return lib;
}

ed::icons::IconSource source(std::string_view tag) {
  const auto glyph = library().resolve(*ed::icons::IconRef::parse(tag));
  if (!glyph) std::abort();
  return *library().source(*glyph, std::nullopt);
}

ed::icons::IconLook look24() {
  return {std::nullopt,
          pelm::doc::Paint::Solid{pelm::doc::ColorSpec::Hex{pelm::doc::Color{0, 0, 0, 255}},
                                  std::nullopt},
          24, 24};
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::abort();
  }
}

void BM_insert_icon_duotone(benchmark::State& state) {
  ed::session::Session s = open_page();
  const ed::icons::IconSource src = source("house-duotone");
  for (auto _ : state) {
    must(bool(ed::icons::insert_icon(s, src, look24(), std::pair{500.0, 500.0}, std::nullopt)),
         "insert icon");
    state.PauseTiming();
    must(bool(s.undo()), "undo");
    state.ResumeTiming();
  }
}

// An SVG of 5,000 shapes: 50 groups of 99 rectangles and circles.
const pelm::doc::Element& svg_5000() {
  static const pelm::doc::Element el = [] {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000">)";
    for (int g = 0; g < 50; ++g) {
      svg += "<g transform=\"translate(" + std::to_string(g * 40) + " 0)\">";
      for (int i = 0; i < 99; ++i)
        svg += i % 2 ? "<circle cx=\"10\" cy=\"" + std::to_string(i * 20) + "\" r=\"8\" fill=\"#0af\"/>"
                     : "<rect x=\"0\" y=\"" + std::to_string(i * 20) +
                           "\" width=\"30\" height=\"15\" fill=\"#f50\"/>";
      svg += "</g>";
    }
    svg += "</svg>";
    auto got = ed::import::import(svg, "Large");
    must(bool(got), "svg import");
    return got->element;
  }();
  return el;
}

uint64_t count(const pelm::doc::Element& root) {
  uint64_t n = 0;
  root.walk([&](const pelm::doc::Element&) { ++n; });
  return n;
}

void BM_place_svg_5000(benchmark::State& state) {
  ed::session::Session s = open_page();
  const pelm::doc::Element& el = svg_5000();
  for (auto _ : state) {
    must(bool(ed::import::place(s, {el}, std::pair{800.0, 800.0}, std::nullopt)), "place");
    state.PauseTiming();
    must(bool(s.undo()), "undo");
    state.ResumeTiming();
  }
  state.counters["elements"] = double(count(el));
}

void BM_place_svg_5000_undo(benchmark::State& state) {
  ed::session::Session s = open_page();
  const pelm::doc::Element& el = svg_5000();
  for (auto _ : state) {
    state.PauseTiming();
    must(bool(ed::import::place(s, {el}, std::pair{800.0, 800.0}, std::nullopt)), "place");
    state.ResumeTiming();
    must(bool(s.undo()), "undo");
  }
}

void BM_swap_icon_100(benchmark::State& state) {
  ed::session::Session s = open_page();
  std::vector<pelm::doc::Id> ids;
  const ed::icons::IconSource house = source("house");
  for (int i = 0; i < 100; ++i) {
    must(bool(ed::icons::insert_icon(s, house, look24(), std::pair{30.0 * i, -500.0},
                                     std::nullopt)),
         "insert icon");
    ids.push_back(s.selection.ids.at(0));
  }
  s.selection.set(ids);
  const ed::icons::IconSource star = source("star");
  for (auto _ : state) {
    must(bool(s.execute(ed::command::wrap(ed::command::SwapIcon{ids, star}))), "swap");
    state.PauseTiming();
    must(bool(s.undo()), "undo");
    state.ResumeTiming();
  }
}

void BM_build_icon(benchmark::State& state) {
  const ed::icons::IconSource src = source("house-duotone");
  for (auto _ : state) benchmark::DoNotOptimize(ed::icons::build(src, look24()));
}

BENCHMARK(BM_insert_icon_duotone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_place_svg_5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_place_svg_5000_undo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_swap_icon_100)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_build_icon)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints the usual table, then the ratios against the plain libraries and the peak memory.
class RatioReporter : public pelm::bench::MedianReporter {
 public:
  RatioReporter() : MedianReporter(Clock::Real) {}
  void Finalize() override {
    MedianReporter::Finalize();
    ratio("BM_prepare_24mp", "BM_tj_decode_sha_24mp",
          "prepare of a 24 MP JPEG / (tjDecompress2 + SHA-256)", 1.1);
    ratio("BM_preview_512", "BM_tj_decode_24mp", "preview_png at 512 px / tjDecompress2", 1.15);
    if (g_peak_mib > 0)
      std::printf("prepare of a 20,000 x 13,000 PNG: peak heap %.0f MiB (target 2560 MiB) %s\n",
                  g_peak_mib, g_peak_mib <= 2560 ? "met" : "MISSED");
    limit("BM_insert_icon_duotone", "insert_icon of a duotone icon", 2000);
    limit("BM_place_svg_5000", "place of a 5,000-element SVG import", 25000);
    limit("BM_place_svg_5000_undo", "undo of that place", 10000);
    limit("BM_swap_icon_100", "Swap icon over 100 icons", 40000);
    limit("BM_build_icon", "build of one icon", 400);
  }

 private:
  void limit(const char* name, const char* what, double target_us) {
    const auto t = time(name);
    if (!t) return;
    std::printf("%s: %.0f us (target <= %.0f us) %s\n", what, *t, target_us,
                *t <= target_us ? "met" : "MISSED");
  }
  void ratio(const char* ours, const char* plain, const char* what, double limit) {
    const auto a = time(ours), b = time(plain);
    if (!a || !b) return;
    std::printf("%s = %.2f (target <= %.2f) %s\n", what, *a / *b, limit,
                *a / *b <= limit ? "met" : "MISSED");
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
