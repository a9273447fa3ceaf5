// The SVG reader on a generated drawing of about 5 MB: 20,000 paths with transforms, 500
// gradients (half in bounding-box units, half in user space), 2,000 `use` elements, a style sheet
// of classes, and nested groups with opacity and clip paths.
//   pugixml   pugixml's own parse of the bytes (the floor: the reader parses with it)
//   read      parse and resolve into the tree
//   bomb      a file whose `use` references nest ten deep, ten at each level (refused)
// After the runs the program prints the reader's time over pugixml's (target: at most 4), its
// throughput (target: at least 40 MB/s) and its peak memory over the input size (target: at most
// 10), counted through the allocators of both the standard library and pugixml.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "base/splitmix64.h"
#include "svg/read/reader.h"

namespace {

// ---- allocation accounting --------------------------------------------------------------------

std::atomic<int64_t> g_live{0};
// Highest value g_live has reached since the last store; note_alloc only ever raises it, so main
// has to reset it before measuring a single read.
std::atomic<int64_t> g_peak{0};

// fetch_add returns the total before the addition, so n is added again to get the new one. When
// the exchange fails, it reloads `peak`, and the loop ends once this thread has stored its total
// or another has stored one at least as high.
void note_alloc(size_t n) {
  const int64_t now = g_live.fetch_add(int64_t(n)) + int64_t(n);
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

// Every block carries its size in a 16-byte header so that frees can be counted.
void* counted_malloc(size_t n) {
  // The header takes 16 bytes although a size_t needs fewer, so that the returned pointer keeps
  // the 16-byte alignment that malloc gives on common 64-bit platforms.
  void* p = std::malloc(n + 16);
  if (!p) return nullptr;
  *static_cast<size_t*>(p) = n;
  // Only the requested n bytes are counted, so the headers do not inflate the reported peak.
  note_alloc(n);
  return static_cast<char*>(p) + 16;
}

// Accepts null or a pointer from counted_malloc, nothing else: it reads the size 16 bytes before p
// and hands that earlier address to std::free.
void counted_free(void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(int64_t(*reinterpret_cast<size_t*>(base)));
  std::free(base);
}

}  // namespace

// Replaces the global allocator for the whole program. The array forms and the deletes below must
// stay on the same counted pair, because a block without the header would be freed from the wrong
// address.
void* operator new(size_t n) {
  if (void* p = counted_malloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
// The size argument is ignored, since the header already holds the count that was added.
void operator delete(void* p, size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, size_t) noexcept {
  counted_free(p);
}

namespace {

// ---- the generated drawing --------------------------------------------------------------------

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The fixed seed lets the benchmarks and the summary in main work on the same text from run to
// run. Gradients g0 to g499, clips k0 to k49 and groups sym0 to sym19 are written first, and the
// moduli used later keep every reference inside those ranges.
std::string make_drawing() {
  pelm::base::SplitMix64 rng(29);
  // The shift leaves 53 bits, which a double holds exactly, so dividing by 2^53 gives a fraction
  // from 0 to just below 1.
  auto uni = [&](double lo, double hi) {
    return lo + (hi - lo) * double(rng.next() >> 11) / double(1ull << 53);
  };
  std::string s;
  s.reserve(6 << 20);
  s +=
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="2000" height="2000" viewBox="0 0 2000 2000">)";
  s += "<style>\n";
  // The modulo binds before the addition, so each number has six decimal digits and reads as a
  // valid hex colour: i = 1 gives 107919.
  for (int i = 0; i < 40; ++i)
    s += ".c" + std::to_string(i) + " { stroke: #" +
         std::to_string(100000 + i * 7919 % 899999).substr(0, 6) +
         "; stroke-width: " + num(uni(0.5, 3)) + " }\n";
  s += "g.layer > path { stroke-linejoin: round } .hot { fill-opacity: 0.8 }\n</style>\n<defs>\n";
  // Parity picks the units and divisibility by three the shape, so all four combinations occur
  // within every six gradients: 0 is radial in box units, 3 radial in user space.
  for (int i = 0; i < 500; ++i) {
    const bool user = i % 2;
    const bool radial = i % 3 == 0;
    s += radial ? "<radialGradient id=\"g" : "<linearGradient id=\"g";
    s += std::to_string(i) + "\"";
    if (user)
      s +=
          " gradientUnits=\"userSpaceOnUse\" gradientTransform=\"rotate(" + num(uni(0, 90)) + ")\"";
    s += radial ? (user ? " cx=\"500\" cy=\"500\" r=\"300\"" : " cx=\"0.5\" cy=\"0.5\" r=\"0.6\"")
                : (user ? " x1=\"0\" y1=\"0\" x2=\"1000\" y2=\"800\""
                        : " x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"");
    s += "><stop offset=\"0\" stop-color=\"#ff8800\"/><stop offset=\"0.5\" stop-color=\"#22aa44\" "
         "stop-opacity=\"0.7\"/><stop offset=\"1\" stop-color=\"#0033cc\"/>";
    s += radial ? "</radialGradient>\n" : "</linearGradient>\n";
  }
  for (int i = 0; i < 50; ++i)
    s += "<clipPath id=\"k" + std::to_string(i) + "\"><rect x=\"" + num(uni(0, 500)) + "\" y=\"" +
         num(uni(0, 500)) +
         "\" width=\"800\" height=\"800\" rx=\"20\"/><circle cx=\"900\" cy=\"900\" "
         "r=\"200\"/></clipPath>\n";
  for (int i = 0; i < 20; ++i)
    s += "<g id=\"sym" + std::to_string(i) + "\"><path d=\"M0 0 L20 0 L20 20 Z\" class=\"c" +
         std::to_string(i) + "\"/><circle cx=\"10\" cy=\"10\" r=\"4\" fill=\"url(#g" +
         std::to_string(i * 7) + ")\"/></g>\n";
  s += "</defs>\n";
  // Both counters run on across layers: 100 layers of 4 groups of 50 make 20,000 paths, and 100
  // times 20 make 2,000 uses.
  int paths = 0, uses = 0;
  for (int layer = 0; layer < 100; ++layer) {
    s += "<g class=\"layer\" opacity=\"" + num(uni(0.5, 1)) + "\" clip-path=\"url(#k" +
         std::to_string(layer % 50) + ")\" transform=\"translate(" + num(uni(0, 50)) + " " +
         num(uni(0, 50)) + ")\">\n";
    for (int sub = 0; sub < 4; ++sub) {
      s += "<g opacity=\"0.9\" transform=\"rotate(" + num(uni(-5, 5)) + ")\">\n";
      // Every third path takes a gradient fill. As 3 and 500 share no factor, these paths reach
      // all 500 gradients in turn; path 501 uses g1.
      for (int k = 0; k < 50; ++k, ++paths) {
        s += "<path class=\"c" + std::to_string(paths % 40) + (paths % 5 == 0 ? " hot" : "") +
             "\" transform=\"translate(" + num(uni(0, 1900)) + "," + num(uni(0, 1900)) +
             ") rotate(" + num(uni(0, 360)) + ")\" fill=\"" +
             (paths % 3 == 0 ? "url(#g" + std::to_string(paths % 500) + ")"
                             : "#" + std::string("3a7bd5")) +
             "\" d=\"M0 0";
        for (int seg = 0; seg < 4; ++seg)
          s += " C" + num(uni(-40, 40)) + " " + num(uni(-40, 40)) + " " + num(uni(-40, 40)) + " " +
               num(uni(-40, 40)) + " " + num(uni(-40, 40)) + " " + num(uni(-40, 40));
        s += " Z\"/>\n";
      }
      s += "</g>\n";
    }
    for (int u = 0; u < 20; ++u, ++uses)
      s += "<use href=\"#sym" + std::to_string(uses % 20) + "\" x=\"" + num(uni(0, 1900)) +
           "\" y=\"" + num(uni(0, 1900)) + "\"/>\n";
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}

// Built once on the first call. Callers take the reference before their timed loop, which keeps
// generation out of the figures.
const std::string& drawing() {
  static const std::string d = make_drawing();
  return d;
}

// Each level refers ten times to the one below, so about a hundred short elements would expand to
// 10^10 rectangles from the single `use` outside the defs.
std::string use_bomb() {
  std::string s =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><defs><rect id="l0" width="1" height="1"/>)";
  for (int i = 1; i <= 10; ++i) {
    s += "<g id=\"l" + std::to_string(i) + "\">";
    for (int k = 0; k < 10; ++k) s += "<use href=\"#l" + std::to_string(i - 1) + "\"/>";
    s += "</g>";
  }
  return s + "</defs><use href=\"#l10\"/></svg>";
}

// Returns null on exhaustion instead of throwing, as pugixml expects of its allocation function.
void* pugi_alloc(size_t n) {
  return counted_malloc(n);
}

void BM_Pugixml(benchmark::State& state) {
  const std::string& d = drawing();
  // The document is destroyed inside the iteration, so the time includes freeing the parsed tree.
  for (auto _ : state) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(d.data(), d.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  const std::string& d = drawing();
  size_t nodes = 0;
  for (auto _ : state) {
    auto tree = pelm::svg::read(d);
    if (!tree)
      state.SkipWithError(tree.error().message.c_str());
    else
      nodes = tree->nodes.size();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
  state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_UseBomb(benchmark::State& state) {
  const std::string bomb = use_bomb();
  for (auto _ : state) {
    auto tree = pelm::svg::read(bomb);
    // The result is tested the opposite way from BM_Read: here a successful read is the error.
    if (tree) state.SkipWithError("the bomb was not refused");
  }
}
BENCHMARK(BM_UseBomb)->Unit(benchmark::kMillisecond);

// Needs at least one run, since the middle element is indexed unconditionally. With 9 runs it is
// t[4], which a few slow outliers cannot shift.
double median_ms(const std::function<void()>& f, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede any pugixml allocation: counted_free would look for a header on blocks obtained
  // from the default allocator.
  pugi::set_memory_management_functions(pugi_alloc, counted_free);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string& d = drawing();
  const double mb = double(d.size()) / 1e6;
  const double pugi_ms = median_ms(
      [&] {
        // Uses the same parse flags as BM_Pugixml, so the printed ratio has the same floor as the
        // benchmark.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(
            doc.load_buffer(d.data(), d.size(), pugi::parse_default | pugi::parse_ws_pcdata));
      },
      9);
  const double read_ms = median_ms([&] { benchmark::DoNotOptimize(pelm::svg::read(d)); }, 9);
  // The drawing and whatever else is still live form the baseline. Without lowering the peak to
  // it, the higher peaks of earlier runs would hide this read's own.
  const int64_t before = g_live.load();
  g_peak.store(before);
  {
    auto tree = pelm::svg::read(d);
    benchmark::DoNotOptimize(tree);
  }
  const double peak = double(g_peak.load() - before);
  const std::string bomb = use_bomb();
  const double bomb_ms = median_ms([&] { benchmark::DoNotOptimize(pelm::svg::read(bomb)); }, 9);
  std::printf("input %.2f MB\n", mb);
  std::printf("read / pugixml time: %.2f (target <= 4): %.1f ms / %.1f ms\n", read_ms / pugi_ms,
              read_ms, pugi_ms);
  std::printf("read throughput: %.1f MB/s (target >= 40)\n", mb / (read_ms / 1000));
  std::printf("peak memory / input: %.2f (target <= 10): %.1f MB\n", peak / double(d.size()),
              peak / 1e6);
  std::printf("use bomb refused in %.2f ms (target <= 50)\n", bomb_ms);
  // The targets are only printed; missing one does not change the exit status.
  return 0;
}
