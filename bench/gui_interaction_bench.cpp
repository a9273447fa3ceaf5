// The UI framework's interaction layer, through a headless window: a pointer move through
// capture and bubble with 50 listeners and a key press resolved to one of 174 action handlers
// through 64 bindings, both on the 2,000-element panel; frames of uniform lists of a million and
// of a thousand rows; appending to a 10,000-row list that follows its end, frame included;
// 100,000 timers; a task spawned and run on the interface thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/exec/executor.h"
#include "gui/list/list_state.h"
#include "gui/list/uniform_list.h"
#include "gui_panel.h"

namespace {

using namespace pelm::gui;
using pelm::gui::bench::kRowListeners;
using pelm::gui::bench::Setup;

// A pointer move through the window over the 2,000-element panel: hit test, hover, window
// capture listeners, the row's own listener, window bubble listeners (50 listeners in all).
// The pointer alternates between two rows, so hover changes on every move.
void BM_PointerMoveThroughTheWindow(benchmark::State& state) {
  Setup s(true);
  const Point at[2] = {{100, 10 * 24 + 12}, {100, 11 * 24 + 12}};
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(s.window->dispatch(MouseMove{.position = at[i++ & 1]}));
  state.counters["listeners"] =
      double(s.window->pointer_listeners().listener_count() + kRowListeners);
}
BENCHMARK(BM_PointerMoveThroughTheWindow)->Unit(benchmark::kMicrosecond);

// A key press through the window: the focus path and key contexts, the key listeners, 64
// bindings resolved and the matching one of 174 handlers run.
void BM_KeyPressThroughTheWindow(benchmark::State& state) {
  Setup s(true);
  const KeyDown key{.modifiers = {.control = true, .alt = true}, .key = "l"};
  uint64_t before = s.panel.read().calls;
  for (auto _ : state) benchmark::DoNotOptimize(s.window->dispatch(key));
  if (s.panel.read().calls == before) state.SkipWithError("the key ran no handler");
}
BENCHMARK(BM_KeyPressThroughTheWindow)->Unit(benchmark::kMicrosecond);

// A list of `count` equal rows in a 320 × 1,000 window, scrolled to its middle; a frame
// renders, lays out and paints the visible rows (plus overdraw) as elements.
struct UniformListView {
  size_t count = 0;
  UniformListState list{.viewport = 1000, .row_height = 24, .overdraw = 200};
  Element render(Window&, Context<UniformListView>&) {
    list.offset = max_offset(list, count) / 2;
    Element root = div();
    root.id("list").size_full().relative().overflow_hidden().text_size(12);
    build_visible_rows(list, count, [&](size_t i, float top) {
      Element row = div();
      row.id(ElementId("row", i)).absolute().left(pt(0)).top(pt(top)).w_full().h(pt(24));
      // Labels of one length for every count, so the two lists differ only in their count.
      std::string n = std::to_string(i);
      row.flex_row().items_center().px(8).child(
          text("Row " + std::string(7 - std::min<size_t>(n.size(), 7), '0') + n));
      root.child(std::move(row));
    });
    return root;
  }
};

void BM_UniformListFrame(benchmark::State& state) {
  App app;
  Entity<UniformListView> view =
      app.new_entity<UniformListView>(UniformListView{.count = size_t(state.range(0))});
  Window& w = app.open_window(std::make_unique<HeadlessWindow>(Size{320, 1000}, 2.0f), view);
  app.draw_frames();
  for (auto _ : state) {
    app.notify(view.id());
    app.draw_frames();
    benchmark::DoNotOptimize(w.display_list().size());
  }
  state.counters["nodes"] = double(w.frame().nodes.size());
}
BENCHMARK(BM_UniformListFrame)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A 10,000-row list of varying heights that follows its end; each iteration appends a row and
// draws the frame (measuring what shows, building, laying out and painting the visible rows).
struct ChatListView {
  ListState list;
  static float measure(size_t i) { return 20.0f + static_cast<float>(i % 7) * 6; }
  Element render(Window&, Context<ChatListView>&) {
    ListRange r = list.layout(800, measure);
    Element root = div();
    root.id("thread").w(pt(320)).h(pt(800)).relative().overflow_hidden().text_size(12);
    float top = r.first_top;
    for (size_t i = r.first; i < r.last; ++i) {
      float h = measure(i);
      Element row = div();
      row.id(ElementId("item", i)).absolute().left(pt(0)).top(pt(top)).w_full().h(pt(h));
      row.px(8).child(text("Message " + std::to_string(i)));
      root.child(std::move(row));
      top += h;
    }
    return root;
  }
};

void BM_AppendToAFollowingVariableListWithFrame(benchmark::State& state) {
  App app;
  Entity<ChatListView> view = app.new_entity<ChatListView>();
  app.update(view, [](ChatListView& v, Context<ChatListView>&) {
    v.list.reset(10'000, 40);
    v.list.set_follow_end(true);
  });
  Window& w = app.open_window(std::make_unique<HeadlessWindow>(Size{320, 800}, 2.0f), view);
  app.draw_frames();
  for (auto _ : state) {
    app.update(view, [](ChatListView& v, Context<ChatListView>& cx) {
      v.list.splice(v.list.count(), v.list.count(), 1);
      cx.notify();
    });
    app.draw_frames();
    benchmark::DoNotOptimize(w.display_list().size());
  }
  if (!view.read().list.follows_end()) state.SkipWithError("the list stopped following");
}
BENCHMARK(BM_AppendToAFollowingVariableListWithFrame)->Unit(benchmark::kMicrosecond);

void BM_HundredThousandTimers(benchmark::State& state) {
  for (auto _ : state) {
    VirtualClock clock;
    Executor ex(clock);
    uint64_t fired = 0;
    std::vector<TimerHandle> handles;
    handles.reserve(100'000);
    for (uint64_t i = 0; i < 100'000; ++i) handles.push_back(ex.after(i % 1000, [&] { ++fired; }));
    ex.advance(1000);
    benchmark::DoNotOptimize(fired);
  }
}
BENCHMARK(BM_HundredThousandTimers)->Unit(benchmark::kMillisecond);

Task trivial(uint64_t& n) {
  ++n;
  co_return;
}

void BM_SpawnAndRunATask(benchmark::State& state) {
  VirtualClock clock;
  Executor ex(clock);
  uint64_t n = 0;
  for (auto _ : state) {
    TaskHandle h = ex.spawn(trivial(n));
    ex.run_ready();
  }
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SpawnAndRunATask)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
