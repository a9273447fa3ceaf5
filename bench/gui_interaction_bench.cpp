// The UI framework's interaction layer: routing a pointer move through capture and bubble with
// 50 listeners, a key press resolved to one of 174 action handlers through 64 bindings, frames
// of uniform lists of a million and of a thousand rows, appending to a 10,000-row list that
// follows its end, 100,000 timers, and a task spawned and run on the interface thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/action/keymap.h"
#include "gui/element/element.h"
#include "gui/event/router.h"
#include "gui/exec/executor.h"
#include "gui/list/list_state.h"
#include "gui/list/uniform_list.h"

namespace {

using namespace pelm::gui;

// The path of a row's badge in the 2,000-element panel: panel, row, badge box, label; 50
// listeners spread over the panel's nodes, a few of them on the path, and the window's own.
void BM_PointerMoveCaptureAndBubble50Listeners(benchmark::State& state) {
  EventRouter router;
  uint64_t calls = 0;
  router.begin_frame();
  for (uint32_t i = 0; i < 48; ++i)
    router.on_node(i * 41, i % 2 ? Phase::Capture : Phase::Bubble,
                   [&](const InputEvent&, Propagation&) { ++calls; });
  router.on_window(Phase::Capture, [&](const InputEvent&, Propagation&) { ++calls; });
  router.on_window(Phase::Bubble, [&](const InputEvent&, Propagation&) { ++calls; });
  router.end_frame();
  const uint32_t path[] = {0, 41, 82, 83};
  const InputEvent move = MouseMove{.position = {100, 100}};
  for (auto _ : state) benchmark::DoNotOptimize(router.route(move, path));
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_PointerMoveCaptureAndBubble50Listeners)->Unit(benchmark::kMicrosecond);

void BM_KeyPressToActionHandler(benchmark::State& state) {
  Keymap km;
  ActionHandlers handlers;
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  const char* mods[] = {"cmd-", "cmd-shift-", "cmd-alt-"};
  for (int i = 0; i < 64; ++i) {
    std::string key = std::string(mods[i / 26]) + letters[i % 26];
    (void)km.bind("Cmd" + std::to_string(i), key, "pelm::Cmd" + std::to_string(i));
  }
  uint64_t ran = 0;
  handlers.begin_frame();
  for (int i = 0; i < 174; ++i) handlers.on_window("pelm::Cmd" + std::to_string(i), [&] { ++ran; });
  handlers.end_frame();
  const KeyDown key{.modifiers = {.control = true, .alt = true}, .key = "l"};
  const uint32_t path[] = {0, 1, 2};
  for (auto _ : state) benchmark::DoNotOptimize(handlers.dispatch_key(km, key, path, {}));
  benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_KeyPressToActionHandler)->Unit(benchmark::kMicrosecond);

// A frame of a uniform list: the visible rows (plus overdraw) built as elements.
void BM_UniformListFrame(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  UniformListState s{.viewport = 1000, .row_height = 24, .overdraw = 200};
  for (auto _ : state) {
    s.offset = static_cast<float>(max_offset(s, count)) / 2;
    Element list = div();
    build_visible_rows(s, count, [&](size_t i, float top) {
      Element row = div();
      row.id(ElementId("row", i)).h(pt(24)).top(pt(top)).child(text("Row"));
      list.child(std::move(row));
    });
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_UniformListFrame)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_AppendToAFollowingVariableList(benchmark::State& state) {
  ListState list;
  list.reset(10'000, 40);
  list.set_follow_end(true);
  auto measure = [](size_t i) { return 20.0f + static_cast<float>(i % 7) * 6; };
  list.layout(800, measure);
  for (auto _ : state) {
    list.splice(list.count(), list.count(), 1);
    benchmark::DoNotOptimize(list.layout(800, measure));
  }
}
BENCHMARK(BM_AppendToAFollowingVariableList)->Unit(benchmark::kMicrosecond);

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
