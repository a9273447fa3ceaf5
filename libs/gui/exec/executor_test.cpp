#include "gui/exec/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace pelm::gui {
namespace {

Task poll(Executor& ex, std::vector<uint64_t>& at, uint64_t period) {
  for (;;) {
    co_await ex.sleep(period);
    at.push_back(ex.now_ms());
  }
}

TEST(ExecutorTest, APollTaskRunsAtExactStepsAndStopsWhenItsHandleIsDropped) {
  VirtualClock clock;
  Executor ex(clock);
  std::vector<uint64_t> at;
  TaskHandle h = ex.spawn(poll(ex, at, 250));
  ex.advance(1000);
  EXPECT_EQ(at, (std::vector<uint64_t>{250, 500, 750, 1000}));
  ex.advance(200);
  h = {};  // dropped before its step at 1250
  ex.advance(10000);
  EXPECT_EQ(at.size(), 4u);
  EXPECT_EQ(ex.live_tasks(), 0u);
}

Task watch(Executor& ex, std::weak_ptr<int> view, int& steps, bool& ended) {
  for (;;) {
    co_await ex.sleep(40);
    auto v = view.lock();
    if (!v) break;  // the view is gone: end quietly
    ++steps;
  }
  ended = true;
}

TEST(ExecutorTest, ATaskWhoseViewIsGoneEndsQuietly) {
  VirtualClock clock;
  Executor ex(clock);
  auto view = std::make_shared<int>(1);
  int steps = 0;
  bool ended = false;
  TaskHandle h = ex.spawn(watch(ex, view, steps, ended));
  ex.advance(100);
  view.reset();
  ex.advance(100);
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(h.finished());
}

TEST(ExecutorTest, NothingRunsAfterClose) {
  VirtualClock clock;
  Executor ex(clock);
  std::vector<uint64_t> at;
  int fired = 0;
  TaskHandle h = ex.spawn(poll(ex, at, 250));
  TimerHandle t = ex.after(300, [&] { ++fired; });
  ex.advance(250);
  ex.close();
  ex.advance(1000);
  EXPECT_EQ(at.size(), 1u);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(ex.spawn(poll(ex, at, 1)).finished());  // refused
}

TEST(ExecutorTest, HandlesMayOutliveTheirClosedExecutor) {
  // A view keeps the handles of tasks of a window that closed and went away; dropping them
  // later must not reach the executor.
  VirtualClock clock;
  std::vector<uint64_t> at;
  TaskHandle task;
  TimerHandle timer;
  {
    Executor ex(clock);
    task = ex.spawn(poll(ex, at, 250));
    timer = ex.after(10, [] {});
    ex.advance(250);
  }
  EXPECT_TRUE(task.finished());
  task = {};
  timer = {};
  EXPECT_EQ(at.size(), 1u);
}

TEST(ExecutorTest, OneShotTimersFireInDeadlineOrderAndDroppedOnesNever) {
  VirtualClock clock;
  Executor ex(clock);
  std::vector<int> order;
  TimerHandle a = ex.after(30, [&] { order.push_back(30); });
  TimerHandle b = ex.after(10, [&] { order.push_back(10); });
  TimerHandle c = ex.after(20, [&] { order.push_back(20); });
  c = {};
  ex.advance(29);
  EXPECT_EQ(order, (std::vector<int>{10}));
  ex.advance(1);
  EXPECT_EQ(order, (std::vector<int>{10, 30}));
}

Task compute(Executor& ex, std::thread::id& resumed_on, int& result) {
  result = co_await ex.background([] { return 6 * 7; });
  resumed_on = std::this_thread::get_id();
}

TEST(ExecutorTest, BackgroundResultsReturnOnTheInterfaceThread) {
  VirtualClock clock;
  Executor ex(clock);
  std::thread::id resumed_on;
  int result = 0;
  TaskHandle h = ex.spawn(compute(ex, resumed_on, result));
  ex.run_ready();
  for (int i = 0; i < 500 && result == 0; ++i) {
    ex.wait_background(10);
    ex.run_ready();
  }
  EXPECT_EQ(result, 42);
  EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

// Background work that finishes only once `go` is set, so the task is still waiting when the
// test drops it (a fast worker could otherwise deliver the result inside the first run).
Task compute_when(Executor& ex, std::atomic<bool>& go, int& result) {
  result = co_await ex.background([&go] {
    while (!go.load()) std::this_thread::yield();
    return 6 * 7;
  });
}

TEST(ExecutorTest, ATaskDroppedWhileItsBackgroundWorkRunsIsNotResumed) {
  VirtualClock clock;
  Executor ex(clock);
  std::atomic<bool> go = false;
  int result = 0;
  TaskHandle h = ex.spawn(compute_when(ex, go, result));
  ex.run_ready();
  h = {};
  go = true;
  while (ex.pending_background() > 0) {
    ex.wait_background(10);
    ex.run_ready();
  }
  EXPECT_EQ(result, 0);
}

TEST(ExecutorTest, AHundredThousandTimersRunFlat) {
  VirtualClock clock;
  Executor ex(clock);
  uint64_t fired = 0;
  std::vector<TimerHandle> handles;
  handles.reserve(100000);
  // Random deadlines: each timer fires at its deadline, ties in the order they were set.
  std::mt19937 rng(47);
  std::vector<std::pair<uint64_t, uint64_t>> order;  // (deadline, index) as they fire
  order.reserve(100000);
  for (uint64_t i = 0; i < 100000; ++i) {
    uint64_t d = rng() % 977;
    handles.push_back(ex.after(d, [&, d, i] {
      ++fired;
      EXPECT_EQ(ex.now_ms(), d);
      order.emplace_back(d, i);
    }));
  }
  ex.advance(1000);
  EXPECT_EQ(fired, 100000u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

}  // namespace
}  // namespace pelm::gui
