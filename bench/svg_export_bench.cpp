// SVG export benchmarks: `export_svg` of generated pages with images, masks and booleans,
// 10,000 filled rounded boxes beside Cairo's SVG surface drawing the same boxes (the ratio is
// the counter "vs_cairo"), `path_d` of a 1,000,000-segment path, `num`, 10,000 boxes each with a
// stroke, a linear gradient and a drop shadow, one angular gradient fill, and a dashed outside
// stroke along a 1,000-point path.
#include <benchmark/benchmark.h>
#include <cairo-svg.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "export/encode/png.h"
#include "export/svg/writer.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using namespace pelm::exporter;
using namespace pelm::exporter::svg;
using K = doc::ElementKind;

doc::Element box(uint64_t id, doc::ElementKind kind, double x, double y, double w, double h) {
  doc::Element e(doc::Id{id}, std::move(kind));
  e.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
  e.size = doc::Size{doc::Dim::Fixed{w}, doc::Dim::Fixed{h}, std::nullopt};
  return e;
}

doc::FillLayer solid(doc::Color c) {
  return doc::FillLayer{.paint = doc::Paint::Solid{doc::ColorSpec::Hex{c}, std::nullopt}};
}

// Ten 64 × 64 PNG files in a folder of their own.
std::filesystem::path image_folder() {
  // The lambda runs on the first call alone, so the files are written once per process and later
  // calls just return the path. The folder stays behind, and a later run overwrites the files.
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "svg_export_bench_images";
    std::filesystem::create_directories(d);
    for (int i = 0; i < 10; ++i) {
      std::vector<uint8_t> px(64 * 64 * 4);
      // A row is 256 bytes, so p * (i + 3) gives the same bytes on every row modulo 256. The p >>
      // 8 term adds the row number, making each row one higher than the row above. The factor i +
      // 3 makes the ten files differ: byte 1 is 3 in img0 and 4 in img1.
      for (size_t p = 0; p < px.size(); ++p) px[p] = static_cast<uint8_t>(p * (i + 3) + (p >> 8));
      // Every fourth byte is alpha, overwritten after the pattern so that the images are opaque.
      for (size_t p = 3; p < px.size(); p += 4) px[p] = 255;
      const std::vector<uint8_t> png = *encode::png(px, 64, 64);
      std::ofstream(d / ("img" + std::to_string(i) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    return d;
  }();
  return dir;
}

// A generated page of `n` elements plus one frame with 100 image fills from 10 files, 50
// boolean groups and 50 alpha masks.
doc::Document mixed(uint64_t n) {
  doc::Document page = bench::generate_page({.elements = n, .seed = 3});
  doc::Element extra = box(1, K::Frame{}, 0, 0, 2000, 2000);
  // Raised before each use, so the first child gets id 3. One counter serves all three groups,
  // which keeps ids unique within this frame.
  uint64_t id = 2;
  for (int i = 0; i < 100; ++i) {
    // Ten columns at a pitch of 70 leave gaps of 6 between images. With i = 37 the column is 7 and
    // the row 3, so x = 490 and y = 210. The division by 10 must stay an integer division to give
    // whole rows.
    doc::Element r = box(++id, K::Rect{}, (i % 10) * 70.0, (i / 10) * 70.0, 64, 64);
    r.fills.push_back(doc::FillLayer{.paint = doc::Paint::Image{doc::ImageFill{.src = "img" + std::to_string(i % 10) + ".png"}}});
    extra.children.push_back(std::move(r));
  }
  for (int i = 0; i < 50; ++i) {
    // The booleans start at x = 800, right of the images, which end at 694. Their five rows end at
    // y = 290, and the masks below start at y = 400, so the three groups do not overlap.
    doc::Element b = box(++id, K::Boolean{doc::BoolOp::Subtract}, 800 + (i % 10) * 60.0, (i / 10) * 60.0, 50, 50);
    b.fills.push_back(solid({20, 120, 200, 255}));
    b.children.push_back(box(++id, K::Rect{}, 0, 0, 50, 50));
    // The circle spans 10 to 40 on both axes, wholly inside the 50 × 50 box, so subtracting it
    // makes a hole and leaves the outer edge whole.
    b.children.push_back(box(++id, K::Circle{}, 10, 10, 30, 30));
    extra.children.push_back(std::move(b));
    doc::Element m = box(++id, K::Mask{doc::MaskMode::Alpha}, 800 + (i % 10) * 60.0, 400 + (i / 10) * 60.0, 50, 50);
    doc::Element c = box(++id, K::Rect{}, 0, 0, 50, 50);
    c.fills.push_back(solid({200, 20, 20, 255}));
    doc::Element mask = box(++id, K::Circle{}, 0, 0, 50, 50);
    mask.fills.push_back(solid({0, 0, 0, 255}));
    m.children.push_back(std::move(c));
    m.children.push_back(std::move(mask));
    extra.children.push_back(std::move(m));
  }
  page.roots.push_back(std::move(extra));
  return page;
}

void BM_ExportSvgPage(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  // Generating the page and writing the images happen before the loop and stay out of the measured
  // time.
  Source source = Source::create(mixed(n), image_folder());
  // The extra frame is a root of its own beside whatever roots generate_page made, so the target
  // is an area of the world and not one element id.
  const ExportTarget target = ExportTarget::World{-1e5, -1e5, 2e5, 2e5};
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = export_svg(source, target, SvgOptions{});
    // SkipWithError marks the run as failed but does not leave the loop body, so the next line has
    // to cope with a missing result and counts it as 0 bytes.
    if (!r) state.SkipWithError(message(r.error()).c_str());
    bytes = r ? r->bytes.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_element"] = static_cast<double>(bytes) / static_cast<double>(n + 351);
}
BENCHMARK(BM_ExportSvgPage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// 10,000 rounded boxes of 40 × 24, radius 6, in a 100-column grid.
doc::Document boxes() {
  doc::Element frame = box(1, K::Frame{}, 0, 0, 5000, 3000);
  for (uint64_t i = 0; i < 10'000; ++i) {
    // A pitch of 50 × 30 leaves gaps of 10 and 6, and 100 × 100 boxes fill the 5000 × 3000 frame.
    // Box 250 lands at x = 2500, y = 60. Ids start at 10, clear of the frame's id 1. The Cairo
    // loop repeats this arithmetic and must change with it.
    doc::Element r = box(10 + i, K::Rect{}, static_cast<double>(i % 100) * 50, static_cast<double>(i / 100) * 30, 40, 24);
    r.radius = doc::CornerRadius{doc::Radii::Uniform{doc::Bound<double>{6}}, std::nullopt};
    // The casts keep the low byte, so box 300 gets red 44 and green 37. cairo_boxes_seconds
    // applies the same casts to draw the same colours.
    r.fills.push_back(solid({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 3), 90, 255}));
    frame.children.push_back(std::move(r));
  }
  doc::Document d;
  d.roots.push_back(std::move(frame));
  return d;
}

// Cairo hands the document over in pieces, and closure is the string that collects them. Any
// status other than success would put the surface in an error state.
cairo_status_t sink(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

double cairo_boxes_seconds() {
  const auto t0 = std::chrono::steady_clock::now();
  std::string out;
  // The surface keeps the address of out and writes to it until it is finished, so the string is
  // declared first and must outlive the surface.
  cairo_surface_t* s = cairo_svg_surface_create_for_stream(sink, &out, 5000, 3000);
  cairo_t* cr = cairo_create(s);
  for (uint64_t i = 0; i < 10'000; ++i) {
    const double x = static_cast<double>(i % 100) * 50, y = static_cast<double>(i / 100) * 30, w = 40, h = 24, r = 6;
    // Begins without a current point, so no line leads into the first arc. After that cairo_arc
    // itself draws a straight line from the end of one arc to the start of the next: for box 0 the
    // first arc ends at (40, 6) and the second starts at (40, 18). cairo_close_path adds the last
    // side.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, static_cast<uint8_t>(i) / 255.0, static_cast<uint8_t>(i >> 3) / 255.0, 90 / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Finishing the surface makes Cairo write out the rest of the document, so it has to come before
  // the clock is read for the full cost to count.
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  benchmark::DoNotOptimize(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RoundedBoxes(benchmark::State& state) {
  // The source is built once, so the time covers the export but not the making of 10,000 elements.
  // The Cairo side has no such step to leave out.
  Source source = Source::create(boxes(), std::nullopt);
  double ours = 0, cairo = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = export_svg(source, ExportTarget::Element{doc::Id{1}}, SvgOptions{});
    benchmark::DoNotOptimize(r);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Only the export counts as the iteration's time. The Cairo drawing runs in the same loop, so
    // both meet the same machine conditions, but it goes into the ratio alone.
    state.SetIterationTime(t);
    ours += t;
    cairo += cairo_boxes_seconds();
  }
  // A ratio of total times over all iterations: 30 ms against 60 ms gives 0.5, so a value below 1
  // means export_svg was quicker.
  state.counters["vs_cairo"] = ours / cairo;
}
// Without UseManualTime the library would time the whole loop body, Cairo's drawing included, and
// ignore SetIterationTime.
BENCHMARK(BM_RoundedBoxes)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PathD(benchmark::State& state) {
  geom::Path p;
  p.move_to(0, 0);
  for (int i = 0; i < 1'000'000; ++i) {
    const double x = i * 0.731, y = std::sin(i * 0.01) * 517.25;
    // Every third segment is a curve: 333,334 cubics and 666,666 lines. The sine and the
    // fractional steps give coordinates of both signs with varied digits.
    if (i % 3 == 0) p.cubic_to(x, y, x + 1.5, y - 2.25, x + 3.125, y);
    else p.line_to(x, y);
  }
  for (auto _ : state) {
    std::string d = path_d(p);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_PathD)->Unit(benchmark::kMillisecond);

void BM_Num(benchmark::State& state) {
  std::vector<double> xs(4096);
  // The divisor runs from 1 to 7, so the numbers differ in size as well as sign, with upper limits
  // from 1000 down to about 143.
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = std::sin(static_cast<double>(i)) * 1000.0 / (1 + i % 7);
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's buffer, so rounds after the first time the formatting and not
    // the growth of the string.
    out.clear();
    for (double x : xs) {
      num_into(out, x, 3);
      out += ' ';
    }
    benchmark::DoNotOptimize(out);
  }
  // Counts single numbers, 4096 per iteration, so the report gives numbers formatted per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * xs.size()));
}
BENCHMARK(BM_Num);


// 10,000 boxes, each with a centred stroke, the same linear gradient fill and the same shadow.
void BM_StyledBoxes(benchmark::State& state) {
  doc::Element frame = box(1, K::Frame{}, 0, 0, 5000, 3000);
  for (uint64_t i = 0; i < 10'000; ++i) {
    doc::Element r = box(10 + i, K::Rect{}, static_cast<double>(i % 100) * 50, static_cast<double>(i / 100) * 30, 40, 24);
    doc::FillLayer f;
    f.paint = doc::Paint::Linear{90, std::nullopt,
                                 {doc::Stop{doc::ColorSpec::Hex{{255, 0, 0, 255}}, std::nullopt, std::nullopt},
                                  doc::Stop{doc::ColorSpec::Hex{{0, 0, 255, 255}}, std::nullopt, std::nullopt}},
                                 std::nullopt};
    r.fills.push_back(f);
    doc::StrokeLayer st;
    st.paint = doc::Paint::Solid{doc::ColorSpec::Hex{{0, 0, 0, 255}}, std::nullopt};
    st.width = doc::StrokeWidth::Uniform{doc::Bound<double>{2}};
    r.strokes.push_back(st);
    doc::EffectParams p;
    p.y = 2, p.blur = 4;
    r.effects.push_back(doc::Effect::Shadow{p});
    frame.children.push_back(std::move(r));
  }
  doc::Document d;
  d.roots.push_back(std::move(frame));
  Source source = Source::create(std::move(d), std::nullopt);
  // Kept outside the loop because the counters below search the text of the last export.
  std::string text;
  for (auto _ : state) {
    auto r = export_svg(source, ExportTarget::Element{doc::Id{1}}, SvgOptions{});
    if (!r) state.SkipWithError(message(r.error()).c_str());
    // The copy is inside the loop and so is part of the measured time.
    if (r) text.assign(r->bytes.begin(), r->bytes.end());
    benchmark::DoNotOptimize(text);
  }
  const auto count = [&](std::string_view what) {
    double n = 0;
    // Searching on from at + 1 finds every occurrence, and npos ends the loop, so empty text gives
    // 0.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // All boxes share one gradient and one shadow, so these counts show how far definitions are
  // shared: 1 means one for all, 10,000 means one per box. The leading bracket and trailing space
  // match start tags with attributes, not closing tags.
  state.counters["gradients"] = count("<linearGradient ");
  state.counters["filters"] = count("<filter ");
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StyledBoxes)->Unit(benchmark::kMillisecond);

// One angular gradient fill: 361 pieces under a clip.
void BM_AngularFill(benchmark::State& state) {
  // An empty document, there to supply the source and layout that the constructor of W takes.
  Source source = Source::create(doc::Document{}, std::nullopt);
  const doc::Paint paint = doc::Paint::Angular{
      {doc::Stop{doc::ColorSpec::Hex{{255, 0, 0, 255}}, std::nullopt, std::nullopt},
       doc::Stop{doc::ColorSpec::Hex{{0, 0, 255, 255}}, std::nullopt, std::nullopt}},
      std::nullopt, std::nullopt};
  const Shape shape(Box{0, 0, 200, 100}, Shape::Box{200, 100, 0});
  for (auto _ : state) {
    // Built anew each round, so construction is measured too and no round starts with what an
    // earlier one left in w.
    W w(source, source.layout, {}, 200, 100);
    std::string out;
    w.fill(out, shape, paint, nullptr, 200, 100, 1);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AngularFill)->Unit(benchmark::kMicrosecond);

// A dashed outside stroke along a closed 1,000-point path.
void BM_DashedOutsideStroke(benchmark::State& state) {
  Source source = Source::create(doc::Document{}, std::nullopt);
  geom::Path path;
  for (int i = 0; i < 1000; ++i) {
    // The radius swings between 90 and 110 in 17 waves round the circle, so the outline alternates
    // between outward and inward bends.
    const double a = i * 2 * std::numbers::pi / 1000, r = 100 + 10 * std::sin(a * 17);
    if (i == 0) path.move_to(r * std::cos(a), r * std::sin(a));
    else path.line_to(r * std::cos(a), r * std::sin(a));
  }
  // The last point, i = 999, stops one step short of a full turn, so closing adds the final
  // segment without a duplicate start point.
  path.close();
  doc::StrokeLayer st;
  st.paint = doc::Paint::Solid{doc::ColorSpec::Hex{{0, 0, 0, 255}}, std::nullopt};
  st.width = doc::StrokeWidth::Uniform{doc::Bound<double>{3}};
  st.pos = doc::StrokePos::Outside;
  st.dash = std::vector<double>{6, 3};
  const std::vector<doc::StrokeLayer> layers{st};
  // The same path goes in twice, as the shape and as the stroke's source, and the two have to
  // describe the same outline.
  const Shape shape = Shape::path(path);
  const std::optional<geom::StrokeSource> src = geom::StrokeSource{path, {}};
  for (auto _ : state) {
    W w(source, source.layout, {}, 300, 300);
    std::string out;
    w.strokes(out, layers, shape, src, true, std::nullopt, 200, 200, nullptr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DashedOutsideStroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
