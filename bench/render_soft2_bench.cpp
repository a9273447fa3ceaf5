// The CPU renderer's strokes, shadows, glows, layer blurs, masks and boolean groups. The
// centred and dashed strokes run against Cairo on the same boxes in the same run; the ratio is
// printed after the table.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/median_reporter.h"
#include "geom/shape/shapes.h"
#include "geom/stroke/raster_bridge.h"
#include "render_soft/paint/stroke.h"
#include "render_soft/render/effects.h"
#include "render_soft/render/groups.h"
#include "render_soft/render/renderer.h"
#include "render_soft/surface/composite.h"

namespace pelm::soft {
namespace {

doc::EffectParams params(double x, double y, double blur, double spread) {
  doc::EffectParams p;
  p.x = x, p.y = y, p.blur = blur, p.spread = spread;
  return p;
}

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b) {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, 255}}}};
}

// A 600 × 400 card drawn at 2× into a layer at (100, 100).
Surface card_layer() {
  // The bounds are edges, not a size: 1300 - 100 = 1200 by 900 - 100 = 800 pixels, which is 600 ×
  // 400 at 2×. The fill covers the whole surface, so the layer has no transparent margin of its
  // own.
  Surface s = *Surface::create({100, 100, 1300, 900});
  fill_rect_solid(s, s.bounds(), {1, 1, 1, 1});
  return s;
}

void BM_drop_shadow(benchmark::State& state) {
  // The argument picks the whole case, not just the blur: 8 runs with spread 4 in a 1400 × 1000
  // frame, which leaves 100 pixels around the card, and 200 runs with spread 0 in 2880 × 1800.
  const double blur = double(state.range(0));
  const Surface layer = card_layer();
  const raster::IntRect frame =
      blur > 100 ? raster::IntRect{0, 0, 2880, 1800} : raster::IntRect{0, 0, 1400, 1000};
  Surface target = *Surface::create(frame);
  const doc::Effect e(doc::Effect::Shadow{params(0, 4, blur, blur > 100 ? 0 : 4)});
  Warnings w;
  for (auto _ : state) {
    // A fresh Cx per iteration keeps anything stored in it from carrying over. The target is not
    // cleared, so from the second pass on the shadow lands on pixels that already carry one.
    Cx cx;
    draw_outer_effect({&cx, w}, target, layer, e, Affine{2, 0, 0, 2, 0, 0}, nullptr);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_drop_shadow)->Arg(8)->Arg(200)->Unit(benchmark::kMillisecond);

// Blur 300 against blur 1e300 (which must cost no more) in the 2880 × 1800 frame.
void BM_drop_shadow_huge_blur(benchmark::State& state) {
  const Surface layer = card_layer();
  Surface target = *Surface::create({0, 0, 2880, 1800});
  // Benchmark arguments are integers, so 1e300 cannot be passed directly: argument 0 stands for
  // blur 300 and 1 for blur 1e300.
  const doc::Effect e(doc::Effect::Shadow{params(0, 4, state.range(0) == 0 ? 300.0 : 1e300, 0)});
  Warnings w;
  for (auto _ : state) {
    Cx cx;
    draw_outer_effect({&cx, w}, target, layer, e, Affine{2, 0, 0, 2, 0, 0}, nullptr);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_drop_shadow_huge_blur)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_inner_shadow(benchmark::State& state) {
  Surface target = *Surface::create({0, 0, 1400, 1000});
  const raster::Path card = *geom::to_raster_path(*geom::box_path({12, 12, 12, 12}, 600, 400));
  // Scale 2, then move by 100: the 600 × 400 box lands on 100..1300 by 100..900, inside the 1400 ×
  // 1000 target with 100 pixels to spare on each side.
  const Affine m{2, 0, 0, 2, 100, 100};
  Warnings w;
  for (auto _ : state) {
    Cx cx;
    // Declared after cx because cache.inner.cx points at it: the cache is destroyed first and
    // never outlives the Cx it refers to.
    FillCache cache;
    cache.inner.cx = &cx;
    draw_inner_effect({&cx, w}, target, card, raster::FillRule::NonZero, params(0, 3, 8, 0), false,
                      m, nullptr, 1.0, cache);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_inner_shadow)->Unit(benchmark::kMillisecond);

void BM_layer_blur(benchmark::State& state) {
  Surface layer = *Surface::create({20, 20, 1020, 820});
  // The fill stops 100 pixels short of each layer edge (120 - 20, 1020 - 920, 820 - 720), which
  // leaves transparent room for the blur to run into.
  fill_rect_solid(layer, {120, 120, 920, 720}, {0.2f, 0.4f, 0.8f, 1});
  Surface target = *Surface::create({0, 0, 1040, 840});
  const std::vector<doc::Effect> fx{doc::Effect(doc::Effect::LayerBlur{8.0, {}})};
  Warnings w;
  for (auto _ : state) {
    Cx cx;
    compose_isolated({&cx, w}, target, layer,
                     {fx, Affine::identity(), Affine::identity(), BlendMode::Normal, 1.0}, nullptr);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_layer_blur)->Unit(benchmark::kMillisecond);

// 100 rounded boxes 120 × 60 with 2-unit strokes at 2×: 20 dashed, 20 inside, 20 outside,
// 40 centred. `which`: 0 all, 1 the centred and dashed ones.
struct Box {
  geom::Path path;
  // Converted once while the boxes are built, so the timed loop pays for stroking and not for the
  // conversion. boxes() always sets it, and the loop dereferences it unchecked.
  std::optional<raster::Path> raster;
  doc::StrokeLayer layer;
  bool centred_or_dashed = false;
};

std::vector<Box> boxes() {
  std::vector<Box> out;
  for (int i = 0; i < 100; ++i) {
    Box b;
    // Ten columns 140 apart and ten rows 80 apart, so boxes of 120 × 60 keep gaps of 20. Box 57
    // starts at (990, 410); box 99 ends at (1390, 790), which is (2780, 1580) at 2× and still
    // inside the 2820 × 1620 surfaces.
    const double x = 10 + (i % 10) * 140, y = 10 + (i / 10) * 80;
    b.path = geom::box_path({10, 10, 10, 10}, 120, 60)->transform({1, 0, 0, 1, x, y});
    b.raster = geom::to_raster_path(b.path);
    b.layer.paint = solid(20, 20, 20).paint;
    b.layer.width = doc::StrokeWidth::Uniform{doc::Bound<double>{2, std::nullopt}};
    if (i < 20)
      b.layer.dash = std::vector<double>{6, 3};
    else if (i < 40)
      b.layer.pos = doc::StrokePos::Inside;
    else if (i < 60)
      b.layer.pos = doc::StrokePos::Outside;
    // True for the 20 dashed boxes and the last 40, 60 in all. This is the set that both renderers
    // draw when they are compared.
    b.centred_or_dashed = i < 20 || i >= 60;
    out.push_back(std::move(b));
  }
  return out;
}

void BM_strokes_soft(benchmark::State& state) {
  const std::vector<Box> bs = boxes();
  Surface target = *Surface::create({0, 0, 2820, 1620});
  Warnings w;
  for (auto _ : state) {
    Cx cx;
    StrokeJob job{&cx, w, target, Affine{2, 0, 0, 2, 0, 0}, nullptr, 0, 0};
    for (const Box& b : bs) {
      // Argument 1 leaves out the 40 inside and outside strokes, so that it draws the same boxes
      // as BM_strokes_cairo. Changing this filter on one side only would make the printed ratio
      // meaningless.
      if (state.range(0) == 1 && !b.centred_or_dashed) continue;
      paint_strokes(job, std::span<const doc::StrokeLayer>(&b.layer, 1), *b.raster,
                    geom::StrokeSource{b.path, {}}, true, std::nullopt);
    }
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_strokes_soft)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_strokes_cairo(benchmark::State& state) {
  const std::vector<Box> bs = boxes();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2820, 1620);
  cairo_t* cr = cairo_create(s);
  // The scale applies to path, line width and dashes alike, so a width of 2 becomes 4 device
  // pixels, as under the scale-2 matrix of the soft run.
  cairo_scale(cr, 2, 2);
  cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
  cairo_set_line_width(cr, 2);
  for (auto _ : state) {
    for (const Box& b : bs) {
      if (!b.centred_or_dashed) continue;
      cairo_new_path(cr);
      // The path is replayed segment by segment inside the timed loop, so Cairo's figure includes
      // building its path, while the soft run starts from paths made beforehand.
      for (const geom::Seg& seg : b.path.segs) {
        if (const auto* mv = std::get_if<geom::Seg::Move>(&seg.v))
          cairo_move_to(cr, mv->to.x, mv->to.y);
        else if (const auto* l = std::get_if<geom::Seg::Line>(&seg.v))
          cairo_line_to(cr, l->to.x, l->to.y);
        else if (const auto* c = std::get_if<geom::Seg::Cubic>(&seg.v))
          cairo_curve_to(cr, c->c1.x, c->c1.y, c->c2.x, c->c2.y, c->to.x, c->to.y);
        else if (std::holds_alternative<geom::Seg::Close>(seg.v))
          cairo_close_path(cr);
      }
      const double dash[2] = {6, 3};
      // The dash pattern stays in the Cairo context from one stroke to the next, so it is set for
      // each box; a count of 0 turns dashing off again for the solid ones.
      cairo_set_dash(cr, dash, b.layer.dash ? 2 : 0, 0);
      cairo_stroke(cr);
    }
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_strokes_cairo)->Unit(benchmark::kMillisecond);

void BM_vector_stroke_10k(benchmark::State& state) {
  geom::Path p;
  for (int i = 0; i < 10000; ++i) {
    // Each curve is a subpath of its own on a 100 × 100 grid with a pitch of 10. Curve 1234 starts
    // at (344, 124); the last column ends at x = 1001, inside the 1010-pixel surface.
    const double x = 4 + (i % 100) * 10, y = 4 + (i / 100) * 10;
    p.move_to(x, y);
    p.cubic_to(x + 3, y - 2, x + 6, y + 8, x + 7, y + 5);
  }
  const raster::Path rp = *geom::to_raster_path(p);
  doc::StrokeLayer l;
  l.paint = solid(0, 0, 0).paint;
  l.width = doc::StrokeWidth::Uniform{doc::Bound<double>{1, std::nullopt}};
  Surface target = *Surface::create({0, 0, 1010, 1010});
  // One pair of caps per open subpath, so the count must follow the 10,000 move_to calls above.
  std::vector<geom::CapPair> caps(10000, {geom::Cap::Round, geom::Cap::Round});
  const geom::StrokeSource src{p, caps};
  Warnings w;
  for (auto _ : state) {
    Cx cx;
    StrokeJob job{&cx, w, target, Affine::identity(), nullptr, 0, 0};
    paint_strokes(job, std::span<const doc::StrokeLayer>(&l, 1), rp, src, false, std::nullopt);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_vector_stroke_10k)->Unit(benchmark::kMillisecond);

struct Scene {
  doc::Document doc;
  doc::layout::Layout layout;
  uint64_t next = 1;
  doc::Element make(doc::ElementKind kind, double x, double y, double w, double h,
                    std::vector<doc::FillLayer> fills = {}) {
    doc::Element e(doc::Id{next++}, std::move(kind));
    e.fills = std::move(fills);
    // Placements are keyed by element id, so a repeated id would overwrite an earlier one; next
    // gives each element a new id. The same box goes into both rectangles.
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, 0});
    return e;
  }
};

void BM_luminance_mask_1024(benchmark::State& state) {
  Scene sc;
  doc::Element mask = sc.make(doc::ElementKind::Mask{doc::MaskMode::Luminance}, 0, 0, 1024, 1024);
  mask.children.push_back(
      sc.make(doc::ElementKind::Rect{}, 0, 0, 1024, 1024, {solid(200, 40, 40)}));
  mask.children.push_back(
      sc.make(doc::ElementKind::Circle{}, 0, 0, 1024, 1024, {solid(255, 255, 255)}));
  sc.doc.roots = {mask};
  Surface target = *Surface::create({0, 0, 1024, 1024});
  Renderer r;
  for (auto _ : state) {
    // Cx takes pointers to the scene's document and layout, so the scene has to stay in place
    // while the loop runs. draw_element paints straight into the existing target.
    Cx cx{&sc.doc, &sc.layout};
    r.draw_element(cx, target, sc.doc.roots[0], Affine::identity(), nullptr);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_luminance_mask_1024)->Unit(benchmark::kMillisecond);

// Two shapes of 512 cubics each, subtracted and drawn at 2×.
void BM_boolean_subtract(benchmark::State& state) {
  Scene sc;
  doc::Element b =
      sc.make(doc::ElementKind::Boolean{doc::BoolOp::Subtract}, 0, 0, 400, 400, {solid(0, 0, 0)});
  // Vector networks are built by other areas; rounded discs stand in: each ellipse outline is
  // four cubics, so 128 rings of four make 512 cubics per operand.
  for (int k = 0; k < 2; ++k) {
    doc::Element g = sc.make(doc::ElementKind::Group{}, k * 60.0, k * 40.0, 340, 340);
    for (int i = 0; i < 128; ++i) {
      // 128 steps of 0.049 make about 6.27 radians, nearly one full turn, while the radius swings
      // between 130 and 170. Circle 0 has radius 150 and angle 0, so its box starts at (300, 150).
      const double a = i * 0.049, r = 150 + 20 * std::sin(i * 0.7);
      g.children.push_back(sc.make(doc::ElementKind::Circle{}, 170 + r * std::cos(a) - 20,
                                   170 + r * std::sin(a) - 20, 40, 40));
    }
    b.children.push_back(std::move(g));
  }
  sc.doc.roots = {b};
  Surface target = *Surface::create({0, 0, 900, 900});
  Renderer r;
  for (auto _ : state) {
    Cx cx{&sc.doc, &sc.layout};
    r.draw_element(cx, target, sc.doc.roots[0], Affine{2, 0, 0, 2, 0, 0}, nullptr);
    benchmark::DoNotOptimize(target.pixmap.data().data());
  }
}
BENCHMARK(BM_boolean_subtract)->Unit(benchmark::kMillisecond);

class RatioReporter : public pelm::bench::MedianReporter {
 public:
  RatioReporter() : MedianReporter(Clock::Real, Key::FunctionAndArgs) {}
  void Finalize() override {
    // The base class goes first so that the ratio comes after its table.
    MedianReporter::Finalize();
    // The keys are the function name, a slash and the arguments, so a benchmark without arguments
    // ends in a bare slash. If a filter left either one out, no ratio is printed. A missed target
    // changes the text but not the exit status.
    const auto a = time("BM_strokes_soft/1"), b = time("BM_strokes_cairo/");
    if (a && b) {
      std::printf("centred and dashed strokes soft / cairo = %.2f (target <= 0.60)%s\n", *a / *b,
                  *a / *b <= 0.6 ? "" : "  MISSED");
    }
  }
};

}  // namespace
}  // namespace pelm::soft

int main(int argc, char** argv) {
  // Initialize takes out the flags it knows; whatever remains counts as unrecognized and ends the
  // program with status 1. A main of its own is needed to pass the reporter in.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pelm::soft::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
