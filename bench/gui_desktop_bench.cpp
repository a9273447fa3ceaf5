// The desktop run loop and the presenter's damage, under the test X server:
// - idle processor time of a window whose only activity is a blinking caret, over 5 s of the
//   run loop (target: at most 1 % of a core);
// - the wake-up latency from the end of a background job to its task resuming on the interface
//   thread, which sleeps in the run loop meanwhile (target: at most 2 ms);
// - the damage of a selection highlight appearing in one field beside the 2,000-element panel in
//   a 1512 × 982 point window at scale 2 (target: at most 5 % of the window's pixels).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "gui/exec/caret_blink.h"
#include "gui/headless/headless_window.h"
#include "gui/present/presenter.h"
#include "gui/sdl/run_loop.h"
#include "gui/sdl/sdl_window.h"
#include "gui_panel.h"
#include "platform/testing/test_x_server.h"

namespace {

using namespace pelm::gui;
using pelm::gui::bench::Panel;
using Steady = std::chrono::steady_clock;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Desktop {
  App app{pelm::text::fonts::Fonts::bundled()};
  Entity<Panel> panel = app.new_entity<Panel>();
  SdlWindow* sdl = nullptr;
  Window* window = nullptr;
  bool ok = false;

  Desktop() {
    if (!pelm::platform::testing::TestXServer::get().ok) return;
    app.set_icon_source(std::make_shared<pelm::gui::bench::Squares>());
    auto opened = SdlWindow::open(app.texts(), {.title = "bench", .focus = false, .scale = 1.0f});
    if (!opened) return;
    sdl = opened->get();
    window = &app.open_window(std::move(*opened), panel);
    ok = true;
  }
};

void BM_IdleCpuWithABlinkingCaret(benchmark::State& state) {
  Desktop d;
  if (!d.ok) {
    state.SkipWithError("no X server");
    return;
  }
  SdlRunLoop loop(d.app);
  // The window's start-up (mapping, the first frame) is over before measuring.
  for (auto until = Steady::now() + std::chrono::milliseconds(500); Steady::now() < until;)
    loop.turn(50);
  d.sdl->post_caret(CaretPost{{40, 20, 1, 16}, Hsla::black(), true});
  uint64_t epoch = d.window->executor().now_ms();
  TaskHandle blink = d.window->executor().spawn(caret_blink(
      d.window->executor(), [&]() -> std::optional<uint64_t> { return epoch; },
      [&] { d.sdl->blink(caret_visible(epoch, d.window->executor().now_ms())); }));
  double cpu = 0;
  for (auto _ : state) {
    double before = process_cpu_seconds();
    for (auto until = Steady::now() + std::chrono::seconds(5); Steady::now() < until;) loop.turn();
    cpu = process_cpu_seconds() - before;
  }
  state.counters["cpu_pct_of_core"] = cpu / 5.0 * 100.0;
}
BENCHMARK(BM_IdleCpuWithABlinkingCaret)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BackgroundResultToTheInterfaceThread(benchmark::State& state) {
  Desktop d;
  if (!d.ok) {
    state.SkipWithError("no X server");
    return;
  }
  SdlRunLoop loop(d.app);
  for (auto until = Steady::now() + std::chrono::milliseconds(300); Steady::now() < until;)
    loop.turn(50);
  Executor& ex = d.window->executor();
  for (auto _ : state) {
    Steady::time_point finished, resumed;
    bool done = false;
    TaskHandle task = ex.spawn([](Executor& ex, Steady::time_point& finished,
                                  Steady::time_point& resumed, bool& done) -> Task {
      finished = co_await ex.background([] {
        // The interface thread is asleep in the loop by the time the job ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Steady::now();
      });
      resumed = Steady::now();
      done = true;
    }(ex, finished, resumed, done));
    while (!done) loop.turn();
    state.SetIterationTime(std::chrono::duration<double>(resumed - finished).count());
  }
}
BENCHMARK(BM_BackgroundResultToTheInterfaceThread)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// A text field beside the panel; `selected` paints its selection highlight.
struct FieldView {
  bool selected = false;
  Element render(Window&, Context<FieldView>&) {
    Element box = div();
    box.id("name-field").w(pt(280)).h(pt(28)).px(8).flex_row().items_center().rounded(6);
    box.border(1, Hsla::from_rgb(0x0d99ff)).bg(Hsla::white()).text_size(12);
    if (selected) {
      box.child(div().absolute().left(pt(8)).top(pt(6)).w(pt(60)).h(pt(16)).bg(
          Hsla::from_rgb(0x0d99ff, 0.3f)));
    }
    box.child(text("Layer name"));
    return box;
  }
};

struct PanelAndField {
  App* app = nullptr;
  Entity<Panel>* panel = nullptr;
  Entity<FieldView>* field = nullptr;
  Element render(Window&, Context<PanelAndField>&) {
    Element root = div();
    root.size_full().flex_row().bg(Hsla::from_rgb(0xf5f5f5));
    root.child(div().w(pt(320)).h_full().flex_none().child(cached_view(*app, *panel)));
    root.child(div().flex_1().p(24).child(cached_view(*app, *field)));
    return root;
  }
};

void BM_SelectionHighlightDamage(benchmark::State& state) {
  App app(pelm::text::fonts::Fonts::bundled());
  app.set_icon_source(std::make_shared<pelm::gui::bench::Squares>());
  Entity<PanelAndField> root = app.new_entity<PanelAndField>();
  Entity<Panel> panel = app.new_entity<Panel>();
  Entity<FieldView> field = app.new_entity<FieldView>();
  app.update(root, [&](PanelAndField& r, Context<PanelAndField>&) {
    r.app = &app;
    r.panel = &panel;
    r.field = &field;
  });
  Window& window = app.open_window(std::make_unique<HeadlessWindow>(Size{1512, 982}, 2.0f), root);
  Presenter presenter;
  app.draw_frames();
  auto first = presenter.paint(window.display_list(), window.size(), 2, app.texts(), nullptr);
  if (!first) {
    state.SkipWithError("the window could not be painted");
    return;
  }
  double damaged = 0, total = 1512.0 * 2 * 982 * 2;
  for (auto _ : state) {
    app.update(field, [](FieldView& f, Context<FieldView>& cx) {
      f.selected = !f.selected;
      cx.notify();
    });
    app.draw_frames();
    auto frame = presenter.paint(window.display_list(), window.size(), 2, app.texts(), nullptr);
    damaged = 0;
    if (frame) {
      for (const auto& r : frame->damage) damaged += double(r.width()) * r.height();
    }
  }
  state.counters["damage_pct_of_window"] = damaged / total * 100.0;
}
BENCHMARK(BM_SelectionHighlightDamage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
