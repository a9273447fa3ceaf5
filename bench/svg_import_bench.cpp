// The SVG import.
//   import/large      a generated drawing of about 5 MB (20,000 transformed paths, 500 gradients
//                     in both unit systems, clip paths and translucent groups), gzip-compressed,
//                     end to end with the thread start (target: at most 600 ms); the program
//                     then prints the time of each stage: gzip, pre-scan, reading, conversion,
//                     settling
//   import/icon       a duotone icon of under 1 KB, end to end with the thread start (target:
//                     at most 250 µs)
//   evenodd_cut       an even-odd star with 502 self-crossings cut into polygons (target: 15 ms)
//   containment       4,000 disjoint loops through the disjointness test and the containment
//                     step (target: 25 ms)
//   looks_like_svg    512 bytes (target: 1 µs)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "editor/import/svg/convert.h"
#include "editor/import/svg/entry.h"
#include "editor/import/svg/geometry.h"
#include "editor/import/svg/stages.h"
#include "editor/import/svg/text.h"
#include "svg/read/reader.h"

namespace {

using namespace pelm;
using namespace pelm::editor::import;

// Two decimals keep the generated text short: 1899.456 becomes 1899.46. The values here stay
// between -40 and 1900, well within the buffer, and snprintf would cut a longer one instead of
// overrunning.
std::string fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string large_drawing() {
  // The fixed seed gives a build the same drawing on every run, so timings can be compared.
  // Adding, dropping or moving a call to r shifts every random value drawn after it.
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(0, 1);
  auto r = [&](double lo, double hi) { return fixed2(lo + (hi - lo) * u(rng)); };
  std::string s =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000" viewBox="0 0 2000 2000"><defs>)";
  for (int i = 0; i < 500; ++i) {
    const std::string id = "g" + std::to_string(i);
    // Odd gradients use user space and multiples of 3 are radial, so all four combinations occur
    // within any six in a row: 0 is radial in box units, 1 linear in user space, 2 linear in box
    // units, 3 radial in user space.
    const bool user = i % 2 == 1;
    const std::string units =
        user ? " gradientUnits=\"userSpaceOnUse\" gradientTransform=\"rotate(" + r(0, 90) + ")\""
             : "";
    const std::string stops =
        R"(<stop offset="0" stop-color="#ff8800"/><stop offset="0.5" stop-color="#22aa44" stop-opacity="0.7"/><stop offset="1" stop-color="#0033cc"/>)";
    if (i % 3 == 0) {
      s += "<radialGradient id=\"" + id + "\"" + units +
           (user ? R"( cx="500" cy="500" r="300">)" : R"( cx="0.5" cy="0.5" r="0.6">)") + stops +
           "</radialGradient>";
    } else {
      s += "<linearGradient id=\"" + id + "\"" + units +
           (user ? R"( x2="1000" y2="800">)" : R"( x2="1" y2="1">)") + stops + "</linearGradient>";
    }
  }
  for (int i = 0; i < 50; ++i) {
    s += "<clipPath id=\"k" + std::to_string(i) + "\"><rect x=\"" + r(0, 500) + "\" y=\"" +
         r(0, 500) +
         R"(" width="800" height="800" rx="20"/><circle cx="900" cy="900" r="200"/></clipPath>)";
  }
  s += "</defs>";
  int paths = 0;
  for (int layer = 0; layer < 100; ++layer) {
    // The 100 layers share 50 clip paths, so each one is used twice: layers 7 and 57 both refer to
    // k7.
    s += "<g opacity=\"" + r(0.5, 1) + "\" clip-path=\"url(#k" + std::to_string(layer % 50) +
         ")\" transform=\"translate(" + r(0, 50) + " " + r(0, 50) + ")\">";
    for (int sub = 0; sub < 4; ++sub) {
      s += "<g opacity=\"0.9\" transform=\"rotate(" + r(-5, 5) + ")\">";
      // The count runs on across groups and layers, giving 100 × 4 × 50 = 20,000 paths. It is not
      // reset per group because it also picks the fill below.
      for (int k = 0; k < 50; ++k, ++paths) {
        s += "<path transform=\"translate(" + r(0, 1900) + "," + r(0, 1900) + ") rotate(" +
             r(0, 360) + ")\" fill=\"" +
             (paths % 3 == 0 ? "url(#g" + std::to_string(paths % 500) + ")" : "#3a7bd5") +
             "\" stroke=\"#223344\" stroke-width=\"" + r(0.5, 3) + "\" d=\"M0 0";
        // Control points stay within 40 units of the path's own origin, and the translate above
        // spreads those origins over the drawing.
        for (int seg = 0; seg < 4; ++seg) {
          s += " C" + r(-40, 40) + " " + r(-40, 40) + " " + r(-40, 40) + " " + r(-40, 40) + " " +
               r(-40, 40) + " " + r(-40, 40);
        }
        s += " Z\"/>";
      }
      s += "</g>";
    }
    s += "</g>";
  }
  return s + "</svg>";
}

std::string gzip(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer in place of its
  // own.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream and gives an upper limit for a single call, so one
  // deflate with Z_FINISH has room to write the whole result.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the string from the upper limit to the bytes really written. total_out is read before
  // deflateEnd releases the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const std::string& large_gz() {
  // Built on first use and then shared by BM_ImportLarge and print_stages. Both fetch it before
  // their clocks start, so generation and compression are not timed.
  static const std::string gz = gzip(large_drawing());
  return gz;
}

// A duotone house icon: a translucent fill under its outline.
constexpr std::string_view ICON =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" fill="currentColor"><path d="M216,120v96H152V152H104v64H40V120a8,8,0,0,1,2.34-5.66l80-80a8,8,0,0,1,11.32,0l80,80A8,8,0,0,1,216,120Z" opacity="0.2"/><path d="M219.31,108.68l-80-80a16,16,0,0,0-22.62,0l-80,80A15.87,15.87,0,0,0,32,120v96a8,8,0,0,0,8,8h64a8,8,0,0,0,8-8V160h32v56a8,8,0,0,0,8,8h64a8,8,0,0,0,8-8V120A15.87,15.87,0,0,0,219.31,108.68ZM208,208H160V152a8,8,0,0,0-8-8H104a8,8,0,0,0-8,8v56H48V120l80-80,80,80Z"/></svg>)";

// Handed over as a function, so the fonts are made when the import calls it and not before the
// timed loop.
text::fonts::Fonts bundled() {
  return text::fonts::Fonts::bundled();
}

void BM_ImportLarge(benchmark::State& state) {
  const std::string& gz = large_gz();
  for (auto _ : state) {
    auto r = import(gz, "Large", bundled);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  // A round figure for the uncompressed drawing, not the gzip size, so the reported rate is
  // nominal.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5'000'000);
}
BENCHMARK(BM_ImportLarge)->Name("import/large")->Unit(benchmark::kMillisecond);

void BM_ImportIcon(benchmark::State& state) {
  for (auto _ : state) {
    auto r = import(ICON, "House", bundled);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ImportIcon)->Name("import/icon")->Unit(benchmark::kMicrosecond);

// A {n/k} star: n·(k − 1) self-crossings.
geom::Path star(int n, int k) {
  geom::Path p;
  for (int i = 0; i < n; ++i) {
    // Each point lies k/n of a turn after the one before. With n = 251 and k = 3 there is no
    // common factor, so the path goes round three times and meets every point once. With a common
    // factor it would retrace itself: for 6 and 2, point 3 falls on point 0.
    const double a = 2 * std::numbers::pi * i * k / n;
    if (i == 0)
      p.move_to(100 * std::cos(a), 100 * std::sin(a));
    else
      p.line_to(100 * std::cos(a), 100 * std::sin(a));
  }
  p.close();
  p.even_odd = true;
  return p;
}

void BM_EvenOddCut(benchmark::State& state) {
  const geom::Path p = star(251, 3);
  const ShapeStyle style{.fill = svg::Paint{svg::Color{0, 0, 0}}};
  for (auto _ : state) {
    // A new one each round starts with no warnings, which the check for exactly one warning
    // depends on.
    Cx cx;
    auto pieces = geometry::shape(p, nullptr, IDENTITY, style, "Star", cx);
    // Makes sure the benchmark really times the cutting. It relies on the wording of the
    // importer's warning, so changing that message means changing this text too. The size is
    // tested first, so an empty list is never indexed.
    if (cx.warnings.list().size() != 1 ||
        cx.warnings.list()[0].find("cut into polygons") == std::string::npos) {
      state.SkipWithError("the star was not cut");
    }
    benchmark::DoNotOptimize(pieces);
  }
}
BENCHMARK(BM_EvenOddCut)->Name("evenodd_cut")->Unit(benchmark::kMillisecond);

void BM_Containment(benchmark::State& state) {
  std::vector<geometry::Loop> loops;
  for (int i = 0; i < 4000; ++i) {
    // Circles 8 wide on a pitch of 10 leave gaps of 2, which keeps all loops apart. Loop 130 sits
    // at (20, 20), and 4,000 loops make 62 full rows and one of 32.
    const double x = (i % 64) * 10.0, y = (i / 64) * 10.0;
    geometry::Loop l;
    for (int k = 0; k < 16; ++k) {
      const double a = 2 * std::numbers::pi * k / 16;
      l.points.push_back({x + 4 + 4 * std::cos(a), y + 4 + 4 * std::sin(a)});
    }
    l.contour = static_cast<size_t>(i);
    l.area = 1;
    // Set by hand to match the points: with 16 points per circle, k = 0, 4, 8 and 12 fall on the
    // right, lower, left and upper edges, so the box fits the polygon. A change of radius or
    // centre above has to be made here too.
    l.bbox = {x, y, x + 8, y + 8};
    loops.push_back(std::move(l));
  }
  for (auto _ : state) {
    // The test is part of the measured work and also guards the setup, since overlapping loops
    // would make this a different benchmark.
    if (!geometry::disjoint(loops)) state.SkipWithError("loops not disjoint");
    benchmark::DoNotOptimize(geometry::containment(loops, false));
  }
}
BENCHMARK(BM_Containment)->Name("containment")->Unit(benchmark::kMillisecond);

void BM_LooksLikeSvg(benchmark::State& state) {
  std::string text = "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<!-- a comment that runs on";
  while (text.size() < 500) text += " and on";
  text += "<svg width=\"1\">";
  // The text is 502 bytes before the tag is added and 517 after, so this cuts it to exactly 512
  // and leaves the first ten characters of the tag.
  text.resize(512, ' ');
  for (auto _ : state) benchmark::DoNotOptimize(looks_like_svg(text));
}
BENCHMARK(BM_LooksLikeSvg)->Name("looks_like_svg");

// The stages of one large import, each timed once on the calling thread.
void print_stages() {
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const std::string& gz = large_gz();
  auto t0 = clock::now();
  auto text = decompress_svg(gz);
  auto t1 = clock::now();
  (void)check_nesting(*text);
  auto t2 = clock::now();
  Cx cx;
  // Set before cx goes to the text layout and the reader, so text is laid out with the same fonts
  // as in the benchmarks. This setup falls within the time given for reading.
  cx.make_fonts = bundled;
  svg::Options options;
  options.text_layout = std::make_shared<EngineTextLayout>(cx);
  auto tree = svg::read(*text, options);
  auto t3 = clock::now();
  SvgImport out = convert_tree(*tree, "Large", cx);
  auto t4 = clock::now();
  // Settling again what the assembly settled: every top-level piece inside the clipping frame.
  doc::Element again = out.element;
  // The clock starts after the copy of the element tree, so copying does not count as settling.
  auto t5 = clock::now();
  again.walk_mut([&](doc::Element& e) {
    if (e.kind.is<doc::ElementKind::Frame>()) {
      for (doc::Element& child : e.children) (void)cx.settle(child);
    }
  });
  auto t6 = clock::now();
  // Settling is already inside the conversion time, so the last figure is a share of the one
  // before and must not be added to it. The size is that of the uncompressed text.
  std::printf(
      "stages of import/large (%.1f MB): gzip %.1f ms, pre-scan %.1f ms, reading %.1f ms, "
      "conversion with settling %.1f ms (settling alone %.1f ms)\n",
      static_cast<double>(text->size()) / 1e6, ms(t1 - t0), ms(t2 - t1), ms(t3 - t2), ms(t4 - t3),
      ms(t6 - t5));
}

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the stages can be printed after the benchmarks.
// Initialize takes its own flags out of argv, and any argument left over ends the program with 1
// before anything is timed. The stages are printed whatever filter is given.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_stages();
  benchmark::Shutdown();
  return 0;
}
