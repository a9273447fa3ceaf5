// Image decoding against the plain decoders, colour conversion and mip levels. The program makes
// its images itself (photo-like noise over gradients):
//   jpeg_*     a 6000 x 4000 baseline 4:2:0 JPEG: decode_with against tjDecompress2 to RGBA, and
//              decode_level to level 3 with a wide-gamut profile embedded (not the identity)
//   png_*      a 4096 x 4096 RGBA PNG: decode_with against libpng's png_read_image
//   png_level4_16k  decode_level of a 16,384 x 16,384 non-interlaced PNG to level 4, with the
//              peak heap in use during the call (counted by wrapping malloc and free)
//   applier    Applier::apply over 1 Mpixel, in pixels per second
//   mip_chain  premultiplied plus the full mip chain of a 4096 x 4096 image
//   probe_jpeg probe of the 6000 x 4000 JPEG
//   cache_*    the image cache: a hit (with the allocations it makes), path of an unconfined cache,
//              the first get of a 4000 x 3000 JPEG with an sRGB profile against decode_with plus
//              Image::from_rgba alone, and a confined resolve with the file system warm
//   placement  one image fill placement
// After the runs the program prints the ratios against the plain decoders (from the medians when
// the runs are repeated).
#include "fixtures/heap_counter.h"
#include "fixtures/median_reporter.h"
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>

#include "media/cache/image_cache.h"
#include "media/decode/decode.h"
#include "media/icc/transform.h"
#include "media/mip/image.h"
#include "media/placement/placement.h"
#include "media/testing/fixtures.h"
#include "media/testing/profiles.h"

namespace {

using namespace pelm::media;
using pelm::media::testing::Bytes;

// Encoded and raw source bytes shared by the media benchmarks. The one instance is const, so a
// benchmark that needs to change pixels has to take its own copy, as BM_applier does.
struct Inputs {
  Bytes jpeg;      // 6000 x 4000, 4:2:0, baseline
  Bytes jpeg_icc;  // the same with a wide-gamut profile
  Bytes png;       // 4096 x 4096 RGBA
  Bytes rgba;      // 4096 x 4096 straight RGBA
  Bytes profile;
};

// The function-local static builds all five buffers on the first call and hands out the same
// object afterwards. Callers fetch it before their timing loop, so the cost of making the images
// stays out of the measurements.
const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs i;
    // The profile has to be made before jpeg_icc, which embeds it a few lines down.
    i.profile = testing::rgb_profile(testing::ToneKind::Parametric, 3, testing::Gamut::Wide);
    i.jpeg = testing::make_jpeg({.width = 6000, .height = 4000, .quality = 90});
    i.jpeg_icc =
        testing::make_jpeg({.width = 6000, .height = 4000, .icc = i.profile, .quality = 90});
    i.png = testing::make_png({.width = 4096, .height = 4096, .photo = true});
    i.rgba = testing::photo_pixels(4096, 4096, 4, 7);
    return i;
  }();
  return in;
}

// Works from bytes already in memory and discards each result at the end of the pass, so
// allocating and freeing the output is part of the measured time.
void BM_jpeg_decode_with(benchmark::State& state) {
  const Bytes& jpeg = inputs().jpeg;
  for (auto _ : state) {
    auto d = decode_with(jpeg, PIXEL_LIMIT);
    benchmark::DoNotOptimize(d->rgba.data());
  }
}

// The plain side of the JPEG ratios. The handle is created and destroyed inside the loop, so each
// pass pays for a complete one-off decode, as a decode_with call does.
void BM_jpeg_tj(benchmark::State& state) {
  const Bytes& jpeg = inputs().jpeg;
  for (auto _ : state) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space);
    // Widening w first makes the product a size_t: 6000 * 4000 * 4 is 96,000,000 bytes. new
    // uint8_t[] leaves the memory uninitialised, so no time goes into clearing it.
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(w) * h * 4]);
    // A pitch of 0 tells TurboJPEG that the rows are tightly packed, here w * 4 bytes each, which
    // matches the size of the buffer above.
    tjDecompress2(tj, jpeg.data(), jpeg.size(), out.get(), w, 0, h, TJPF_RGBA, 0);
    benchmark::DoNotOptimize(out.get());
    tjDestroy(tj);
  }
}

void BM_jpeg_level3_icc(benchmark::State& state) {
  const Bytes& jpeg = inputs().jpeg_icc;
  for (auto _ : state) {
    // The callback picks the mip level and ignores its two arguments. Each level halves the sides,
    // so level 3 of 6000 x 4000 is 750 x 500.
    auto l = decode_level(jpeg, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 3u; });
    benchmark::DoNotOptimize(l->rgba.data());
  }
}

void BM_png_decode_with(benchmark::State& state) {
  const Bytes& png = inputs().png;
  for (auto _ : state) {
    auto d = decode_with(png, PIXEL_LIMIT);
    benchmark::DoNotOptimize(d->rgba.data());
  }
}

// A read cursor over bytes it does not own; the buffer must outlive it. BM_png_libpng makes a new
// one for each pass, so pos starts from 0 for every decode.
struct MemorySource {
  const Bytes* data;
  size_t pos = 0;
};

void BM_png_libpng(benchmark::State& state) {
  const Bytes& png = inputs().png;
  for (auto _ : state) {
    MemorySource src{&png};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng pulls its input through this callback, n bytes at a time. Advancing pos is what makes
    // the next call continue where this one ended.
    png_set_read_fn(p, &src, [](png_structp pp, png_bytep d, size_t n) {
      auto* s = static_cast<MemorySource*>(png_get_io_ptr(pp));
      std::memcpy(d, s->data->data() + s->pos, n);
      s->pos += n;
    });
    png_read_info(p, info);
    // The transformations must be requested after png_read_info and before png_read_update_info.
    // The update recomputes the row size, so asking for rowbytes earlier could give a buffer size
    // that does not fit the expanded rows.
    png_set_expand(p);
    png_set_strip_16(p);
    png_read_update_info(p, info);
    const uint32_t h = png_get_image_height(p, info);
    const size_t row = png_get_rowbytes(p, info);
    std::unique_ptr<uint8_t[]> out(new uint8_t[row * h]);
    // png_read_image wants one pointer per row. They all point into the single block, row bytes
    // apart, so the result is contiguous.
    std::unique_ptr<png_bytep[]> rows(new png_bytep[h]);
    for (uint32_t y = 0; y < h; ++y) rows[y] = out.get() + y * row;
    png_read_image(p, rows.get());
    benchmark::DoNotOptimize(out.get());
    png_destroy_read_struct(&p, &info, nullptr);
  }
}

// A 16,384 x 16,384 RGBA PNG written row by row (gradients and noise, quick compression).
Bytes huge_png() {
  Bytes out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // Compressed output is appended to the vector as libpng produces it. The empty flush callback is
  // needed: with a null one libpng falls back to its default flush, which treats the I/O pointer
  // as a FILE.
  png_set_write_fn(
      p, &out,
      [](png_structp pp, png_bytep d, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(pp));
        o->insert(o->end(), d, d + n);
      },
      [](png_structp) {});
  png_set_compression_level(p, 1);
  const uint32_t side = 16384;
  png_set_IHDR(p, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  // One row of 65,536 bytes is refilled for each line, because png_write_row is done with it on
  // return. The whole raw image would take 1 GiB.
  Bytes row(size_t{side} * 4);
  uint64_t seed = 1;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      // A linear congruential step, wrapping modulo 2^64. The fixed start value makes the image
      // the same in every run.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      // The shift leaves the top five bits and the mask keeps four of them, so noise is 0 to 15.
      const auto noise = static_cast<uint8_t>((seed >> 59) & 15);
      // x >> 6 runs from 0 to 255 across the row, and the cast wraps the sum: 255 + 15 = 270 is
      // stored as 14. The green and blue gradients wrap in the same way.
      row[4 * x] = static_cast<uint8_t>((x >> 6) + noise);
      row[4 * x + 1] = static_cast<uint8_t>((y >> 6) + noise);
      row[4 * x + 2] = static_cast<uint8_t>(((x + y) >> 7) + noise);
      // Alpha stays between 252 and 255, so the image is nearly but not uniformly opaque.
      row[4 * x + 3] = static_cast<uint8_t>(255 - (noise & 3));
    }
    png_write_row(p, row.data());
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

void BM_png_level4_16k(benchmark::State& state) {
  // Static, so repeated runs reuse the encoded image, and built before any HeapCount exists, so
  // its own memory does not enter the peak.
  static const Bytes png = huge_png();
  int64_t peak = 0;
  for (auto _ : state) {
    // The optional lets the counter end at reset(), before the result is checked, while l is still
    // alive. The peak must be read before that reset; the largest over all passes is kept.
    std::optional<pelm::bench::HeapCount> count(std::in_place);
    auto l = decode_level(png, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 4u; });
    peak = std::max(peak, count->peak());
    count.reset();
    // 16384 / 2^4 = 1024, so this also catches a decode that succeeds but returns another level.
    if (!l || l->level_width != 1024) state.SkipWithError("decode_level failed");
    benchmark::DoNotOptimize(l->rgba.data());
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_applier(benchmark::State& state) {
  const auto t = Transform::from_icc(inputs().profile);
  const Applier applier = t->applier();
  // A private copy of the first 2^20 pixels at 4 bytes each, which is the top 256 rows of the
  // 4096-wide image. The loop passes the same buffer again each time without refilling it.
  Bytes px(inputs().rgba.begin(), inputs().rgba.begin() + (1 << 20) * 4);
  for (auto _ : state) {
    applier.apply(px);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * (1 << 20));
}

void BM_mip_chain(benchmark::State& state) {
  const Bytes& rgba = inputs().rgba;
  for (auto _ : state) {
    // Building the image is inside the loop, so every pass starts again from the straight RGBA
    // pixels and no finished chain carries over.
    auto img = Image::from_rgba(4096, 4096, rgba);
    benchmark::DoNotOptimize(img->level(16).level->rgba.data());
  }
}

void BM_probe_jpeg(benchmark::State& state) {
  const Bytes& jpeg = inputs().jpeg;
  for (auto _ : state) benchmark::DoNotOptimize(probe(jpeg, PIXEL_LIMIT));
}

// A folder holding a.png (tiny) and photo.jpg (4000 x 3000 with an sRGB profile), for the cache.
struct CacheFiles {
  std::filesystem::path dir;
  Bytes photo;
  CacheFiles() {
    // mkdtemp overwrites the X characters in place, so it needs this writable string. canonical
    // then resolves symbolic links, and the cache and confinement benchmarks all start from the
    // real path.
    std::string templ = (std::filesystem::temp_directory_path() / "media-bench-XXXXXX").string();
    dir = std::filesystem::canonical(::mkdtemp(templ.data()));
    photo = testing::make_jpeg(
        {.width = 4000, .height = 3000, .icc = testing::srgb_profile(), .quality = 90});
    write(dir / "photo.jpg", photo);
    write(dir / "a.png", testing::make_png({.width = 8, .height = 8}));
  }
  ~CacheFiles() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor that
    // runs at program exit.
    std::filesystem::remove_all(dir, ec);
  }
  static void write(const std::filesystem::path& p, const Bytes& b) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the constructor goes on.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
};

const CacheFiles& cache_files() {
  static const CacheFiles files;
  return files;
}

void BM_cache_hit(benchmark::State& state) {
  ImageCache cache = ImageCache::make(cache_files().dir);
  std::vector<std::string> warnings;
  // Loads the image once before the counter starts, so the loop sees hits only and the allocations
  // of the first load are not counted.
  if (!cache.get("a.png", warnings)) state.SkipWithError("a.png does not load");
  int64_t calls = 0;
  {
    pelm::bench::HeapCount count;
    for (auto _ : state) {
      auto img = cache.get("a.png", warnings);
      benchmark::DoNotOptimize(img);
    }
    // Read while the counter is still in scope, then divided by the number of passes to give
    // allocations per get.
    calls = count.calls();
  }
  state.counters["allocations_per_get"] = double(calls) / double(state.iterations());
}

void BM_cache_path_unconfined(benchmark::State& state) {
  ImageCache cache = ImageCache::make(std::filesystem::path("/home/someone/Designs/Site"));
  for (auto _ : state) {
    auto p = cache.path("Assets/hero-image.png");
    benchmark::DoNotOptimize(p);
  }
}

void BM_cache_first_get_12mp(benchmark::State& state) {
  const CacheFiles& files = cache_files();
  for (auto _ : state) {
    // A new cache for each pass makes every get a first one. Creating and destroying the cache is
    // therefore timed as well.
    ImageCache cache = ImageCache::make(files.dir);
    std::vector<std::string> warnings;
    auto img = cache.get("photo.jpg", warnings);
    if (!img) state.SkipWithError(img.error().message.c_str());
    benchmark::DoNotOptimize(img);
  }
}

// The baseline for the first cache get. It decodes the same JPEG from memory, so the ratio also
// shows what reading the file and the cache's own work add.
void BM_decode_from_rgba_12mp(benchmark::State& state) {
  const Bytes& photo = cache_files().photo;
  for (auto _ : state) {
    auto d = decode_with(photo, PIXEL_LIMIT);
    auto img = Image::from_rgba(d->width, d->height, d->rgba);
    benchmark::DoNotOptimize(img);
  }
}

void BM_cache_resolve_confined(benchmark::State& state) {
  const std::filesystem::path& dir = cache_files().dir;
  const Confinement inside{dir};
  const std::optional<std::filesystem::path> root = dir;
  for (auto _ : state) {
    auto p = resolve(root, inside, "photo.jpg");
    benchmark::DoNotOptimize(p);
  }
}

void BM_placement(benchmark::State& state) {
  pelm::doc::ImageFill fill;
  const pelm::doc::ImageMode modes[] = {pelm::doc::ImageMode::Fill, pelm::doc::ImageMode::Fit,
                                        pelm::doc::ImageMode::Crop, pelm::doc::ImageMode::Repeat};
  fill.crop = std::array<double, 8>{0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9};
  size_t i = 0;
  double box = 100;
  for (auto _ : state) {
    // The mask cycles through the four modes and relies on the array having exactly four entries.
    fill.mode = modes[i++ & 3];
    // Sweeps the box width: the first pass uses 101, it climbs to 901, then returns to 100.
    // Consecutive passes thus never get the same input.
    box = box > 900 ? 100 : box + 1;
    FillPlacement p = placement(fill, box, 300, 1920, 1080);
    benchmark::DoNotOptimize(p);
  }
}

// UseRealTime goes by wall-clock time. The benchmarks compared in RatioReporter all use it,
// matching the Clock::Real chosen there, so keep it on both sides of a pair.
BENCHMARK(BM_jpeg_decode_with)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_jpeg_tj)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_jpeg_level3_icc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_png_decode_with)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_png_libpng)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at one pass, so the library does not repeat this very large decode to fill its minimum
// time.
BENCHMARK(BM_png_level4_16k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_applier)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mip_chain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_probe_jpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cache_hit);
BENCHMARK(BM_cache_path_unconfined);
BENCHMARK(BM_cache_first_get_12mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_decode_from_rgba_12mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cache_resolve_confined)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_placement);

// Prints the usual table, then the plain decoder's time over ours for each pair.
class RatioReporter : public pelm::bench::MedianReporter {
 public:
  RatioReporter() : MedianReporter(Clock::Real) {}
  // The library calls this after the last run, when both sides of each pair have been timed.
  void Finalize() override {
    MedianReporter::Finalize();
    ratio("BM_jpeg_decode_with", "BM_jpeg_tj",
          "JPEG decode_with throughput / tjDecompress2 (>= 0.9)", true);
    ratio("BM_png_decode_with", "BM_png_libpng",
          "PNG decode_with throughput / png_read_image (>= 0.9)", true);
    ratio("BM_jpeg_level3_icc", "BM_jpeg_tj",
          "JPEG decode_level 3 with profile time / tjDecompress2 (<= 1.2)", false);
    ratio("BM_cache_first_get_12mp", "BM_decode_from_rgba_12mp",
          "First cache get of a 12 MP sRGB JPEG / decode_with + from_rgba (<= 1.05)", false);
  }

 private:
  // Throughput is the inverse of time, so that case divides plain by ours: 45 ms plain against 50
  // ms ours gives 0.90. The time case divides ours by plain: 60 ms against 50 ms gives 1.20.
  void ratio(const char* ours, const char* plain, const char* what, bool throughput) {
    const auto a = time(ours), b = time(plain);
    // A benchmark left out by a filter has no time, and its ratio is then skipped without a
    // message.
    if (!a || !b) return;
    std::printf("%s = %.2f\n", what, throughput ? *b / *a : *a / *b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so anything left is a mistake; the program stops
  // before making any images.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
