// The UI framework on a generated panel of 2,000 elements: 200 rows, each a box holding an
// icon, two labels and a bordered badge, in a 320 × 1,000 point window. Text shaping is warm
// (the shaped-text cache is filled by a first frame), as it is from the second frame of a real
// window on.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "gui_panel.h"

namespace {

using namespace pelm::gui;
using pelm::gui::bench::Panel;
using pelm::gui::bench::Setup;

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
