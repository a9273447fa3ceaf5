// The UI framework on a generated panel of 2,000 elements: 200 rows, each a box holding an
// icon, two labels and a bordered badge, in a 320 × 1,000 point window. Text shaping is warm
// (the shaped-text cache is filled by a first frame), as it is from the second frame of a real
// window on.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/headless/headless_window.h"
#include "gui/paint/icon_source.h"

namespace {

using namespace pelm::gui;

struct Panel {
  int rows = 200;
  Element render(Window&, Context<Panel>&) {
    const Hsla text_colour = Hsla::from_rgb(0x262626);
    const Hsla muted = Hsla::from_rgb(0x6F6F6F);
    const Hsla border = Hsla::from_rgb(0x000000, 0.07f);
    Element root = div();
    root.id("panel")
        .size_full()
        .flex_col()
        .bg(Hsla::white())
        .text_color(text_colour)
        .font_family("Inter")
        .text_size(12)
        .overflow_y_scroll();
    for (int i = 0; i < rows; ++i) {
      Element row = div();
      row.id(ElementId("row", i))
          .h(pt(24))
          .flex_none()
          .flex_row()
          .items_center()
          .gap(6)
          .px(8)
          .rounded(6)
          .hover([](Style& s) { s.background = Hsla::from_rgb(0, 0.04f); });
      row.child(
          div().size(pt(16)).flex_none().items_center().justify_center().child(icon("square", 14)));
      row.child(div().flex_1().min_w(pt(0)).child(
          text("Layer name number " + std::to_string(i)).truncate()));
      row.child(
          div().flex_none().child(text(std::to_string(i * 7 % 1000) + " × 48").text_color(muted)));
      row.child(div().flex_none().px(5).rounded(4).border(1, border).child(
          text(std::to_string(i % 10)).text_size(10)));
      row.child(div().w(pt(2)).h(pt(2)).flex_none());
      root.child(std::move(row));
    }
    return root;
  }
};

class Squares final : public IconSource {
 public:
  std::optional<pelm::raster::Mask> rasterize(std::string_view, int32_t w, int32_t h) override {
    auto m = pelm::raster::Mask::create(w, h);
    if (m) m->view().fill(255);
    return m;
  }
};

struct Setup {
  App app;
  Entity<Panel> panel = app.new_entity<Panel>();
  Window* window = nullptr;
  Setup() {
    app.set_icon_source(std::make_shared<Squares>());
    window = &app.open_window(std::make_unique<HeadlessWindow>(Size{320, 1000}, 2.0f), panel);
    app.draw_frames();  // warm: every label shaped once
  }
};

void BM_RebuildLayoutDisplayList(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.app.notify(s.panel.id());
    s.app.draw_frames();
    benchmark::DoNotOptimize(s.window->display_list().size());
  }
  state.counters["nodes"] = double(s.window->frame().nodes.size());
  state.counters["items"] = double(s.window->display_list().size());
}
BENCHMARK(BM_RebuildLayoutDisplayList)->Unit(benchmark::kMillisecond);

// The view's own share of a rebuild: building the panel's element tree and dropping it.
void BM_BuildAndDropTree(benchmark::State& state) {
  Setup s;
  Panel panel;
  for (auto _ : state) {
    Context<Panel> cx(s.app, s.panel.slot(), s.window);
    Element tree = panel.render(*s.window, cx);
    benchmark::DoNotOptimize(tree.child_list().size());
  }
}
BENCHMARK(BM_BuildAndDropTree)->Unit(benchmark::kMillisecond);

void BM_FrameWithNothingNotified(benchmark::State& state) {
  Setup s;
  for (auto _ : state) benchmark::DoNotOptimize(s.app.draw_frames());
}
BENCHMARK(BM_FrameWithNothingNotified)->Unit(benchmark::kMicrosecond);

void BM_HitTestPoint(benchmark::State& state) {
  Setup s;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(0, 320), y(0, 1000);
  std::vector<Point> points(4096);
  for (Point& p : points) p = {x(rng), y(rng)};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.window->hit_test(points[i++ & 4095]));
  }
}
BENCHMARK(BM_HitTestPoint)->Unit(benchmark::kNanosecond);

void BM_StateLookupByPath(benchmark::State& state) {
  Setup s;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.window->state_of({"panel", ElementId("row", i)}));
    i = (i + 1) % 200;
  }
}
BENCHMARK(BM_StateLookupByPath)->Unit(benchmark::kNanosecond);

void BM_StateLookupByKey(benchmark::State& state) {
  Setup s;
  std::vector<uint64_t> keys;
  for (int i = 0; i < 200; ++i) keys.push_back(path_key({"panel", ElementId("row", i)}));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.window->state_of_key(keys[i++ % keys.size()]));
  }
}
BENCHMARK(BM_StateLookupByKey)->Unit(benchmark::kNanosecond);

void BM_ReferenceRenderScale2(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    auto px = s.window->render_offscreen(2.0f);
    benchmark::DoNotOptimize(px.has_value());
  }
}
BENCHMARK(BM_ReferenceRenderScale2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
