// Helpers paced by the interface clock: the redraw throttle, the caret blink and the frame
// ticker, all under a virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gui/exec/caret_blink.h"
#include "gui/exec/frame_ticker.h"
#include "gui/exec/throttle.h"

namespace pelm::gui {
namespace {

TEST(ThrottleTest, ABurstRunsAtOnceThenOnceAtTheEndOfTheInterval) {
  VirtualClock clock;
  Executor ex(clock);
  std::vector<uint64_t> runs;
  Throttle redraw(ex, kRedrawThrottleMs, [&] { runs.push_back(ex.now_ms()); });
  redraw.request();
  ex.advance(10);
  redraw.request();  // folded into one run at 100
  ex.advance(40);
  redraw.request();  // adds nothing
  EXPECT_TRUE(redraw.pending());
  ex.advance(100);
  EXPECT_EQ(runs, (std::vector<uint64_t>{0, 100}));
  EXPECT_FALSE(redraw.pending());
  ex.advance(500);
  redraw.request();  // long after the last run: at once
  EXPECT_EQ(runs, (std::vector<uint64_t>{0, 100, 650}));
}

TEST(ThrottleTest, RequestsAfterTheExecutorIsGoneDoNothing) {
  VirtualClock clock;
  int runs = 0;
  std::optional<Executor> ex(std::in_place, clock);
  Throttle redraw(*ex, 100, [&] { ++runs; });
  redraw.request();
  ex.reset();
  redraw.request();
  EXPECT_EQ(runs, 1);
}

TEST(CaretBlinkTest, PhasesAndDelaysFromTheEpoch) {
  struct Case {
    uint64_t now;
    bool visible;
    uint64_t delay;
  };
  const Case cases[] = {
      {1000, true, 531}, {1529, true, 2},   {1530, false, 531},
      {2059, false, 2},  {2060, true, 531}, {900, true, 531},  // a clock before the epoch
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caret_visible(1000, c.now), c.visible) << c.now;
    EXPECT_EQ(caret_blink_delay(1000, c.now), c.delay) << c.now;
  }
}

TEST(CaretBlinkTest, TheTaskRedrawsAfterEachPhaseChangeFollowsResetsAndEndsWithTheEditing) {
  VirtualClock clock;
  Executor ex(clock);
  std::optional<uint64_t> epoch = 0;
  std::vector<uint64_t> redraws;
  TaskHandle blink = ex.spawn(caret_blink(
      ex, [&] { return epoch; }, [&] { redraws.push_back(ex.now_ms()); }));
  ex.advance(700);
  epoch = 700;  // an edit makes the caret solid again
  ex.advance(600);
  EXPECT_EQ(redraws, (std::vector<uint64_t>{531, 1061, 1231}));
  epoch.reset();  // editing ended: the next turn ends the task
  ex.advance(2000);
  EXPECT_EQ(redraws.size(), 4u);
  EXPECT_TRUE(blink.finished());
}

TEST(FrameTickerTest, TicksAtHalfTheRefreshIntervalUntilTheAnimationEnds) {
  EXPECT_EQ(ticker_period_ms(60.0), 8u);
  EXPECT_EQ(ticker_period_ms(240.0), 2u);
  EXPECT_EQ(ticker_period_ms(1000.0), 2u);  // clamped to 240 Hz
  EXPECT_EQ(ticker_period_ms(10.0), 17u);   // clamped to 30 Hz
  EXPECT_EQ(ticker_period_ms(std::nullopt), 4u);

  VirtualClock clock;
  Executor ex(clock);
  std::vector<uint64_t> ticks;
  TaskHandle glide = ex.spawn(frame_ticker(ex, 8, [&] {
    ticks.push_back(ex.now_ms());
    return ex.now_ms() < 24;  // the glide arrives at 24
  }));
  ex.advance(100);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 8, 16, 24}));
  EXPECT_TRUE(glide.finished());

  ticks.clear();
  glide = ex.spawn(frame_ticker(ex, 8, [&] {
    ticks.push_back(ex.now_ms());
    return true;
  }));
  ex.advance(10);
  glide = {};  // dropped: no tick after it
  ex.advance(100);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{100, 108}));
}

}  // namespace
}  // namespace pelm::gui
