/*
 * Checks the order of dispatch, the handover between frames, blocking hits and click counting
 * without a window. Listeners append to a log or bump a counter, and the tests compare that record
 * with the route's result. Paths and hit lists are written by hand, so no layout or hit testing is
 * involved.
 */
#include "gui/event/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/event/click_count.h"

namespace pelm::gui {
namespace {

// Registers a recording listener for every (node, phase) and window phase; `stop_at` names the
// listener that stops propagation.
struct Recorder {
  std::vector<std::string> log;
  EventRouter router;

  // The listeners capture this recorder by pointer, so it must not be copied or moved once they
  // are installed. Window listeners are registered first, yet the bubble one runs last, which
  // shows that phase, not registration, decides the order.
  void install(const std::vector<uint32_t>& nodes, const std::string& stop_at) {
    router.begin_frame();
    auto add = [&](std::string name) {
      return [this, name, stop_at](const InputEvent&, Propagation& p) {
        log.push_back(name);
        if (name == stop_at) p.stop();
      };
    };
    router.on_window(Phase::Capture, add("win-capture"));
    router.on_window(Phase::Bubble, add("win-bubble"));
    for (uint32_t n : nodes) {
      router.on_node(n, Phase::Capture, add("capture-" + std::to_string(n)));
      router.on_node(n, Phase::Bubble, add("bubble-" + std::to_string(n)));
    }
    router.end_frame();
  }
};

TEST(EventRouterTest, CaptureDownThenBubbleUpAndStopEndsAtOnce) {
  struct Case {
    std::string stop_at;
    std::vector<std::string> expected;
  };
  // A stop at any listener yields a prefix of this list that ends with the stopping listener.
  // Stopping at the last one shortens nothing, but the result still reports it.
  const std::vector<std::string> full = {"win-capture", "capture-1", "capture-2", "capture-3",
                                         "bubble-3",    "bubble-2",  "bubble-1",  "win-bubble"};
  const std::vector<Case> cases = {
      {"", full},
      {"win-capture", {"win-capture"}},
      {"capture-2", {"win-capture", "capture-1", "capture-2"}},
      {"bubble-3", {"win-capture", "capture-1", "capture-2", "capture-3", "bubble-3"}},
      {"bubble-1", {full.begin(), full.end() - 1}},
      {"win-bubble", full},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.install({1, 2, 3, 4}, c.stop_at);  // node 4 is not on the path: never called
    const uint32_t path[] = {1, 2, 3};
    RouteResult res = r.router.route(MouseDown{.position = {1, 1}}, path);
    EXPECT_EQ(r.log, c.expected) << "stop at " << c.stop_at;
    EXPECT_EQ(res.stopped, !c.stop_at.empty()) << c.stop_at;
  }
}

TEST(EventRouterTest, ListenersOfAFrameStayInForceUntilTheNextFrameEnds) {
  EventRouter router;
  std::vector<int> seen;
  router.begin_frame();
  router.on_node(1, Phase::Bubble, [&](const InputEvent&, Propagation&) { seen.push_back(1); });
  router.end_frame();
  const uint32_t path[] = {1};
  router.begin_frame();  // frame 2 is being painted: frame 1's listener still answers
  router.on_node(1, Phase::Bubble, [&](const InputEvent&, Propagation&) { seen.push_back(2); });
  // Routed between begin_frame and end_frame, so it reaches the first listener; the same event
  // after end_frame reaches only the second.
  router.route(MouseMove{}, path);
  router.end_frame();
  router.route(MouseMove{}, path);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(EventRouterTest, ABackdropHidesEverythingBeneathIt) {
  // Node 4 blocks, so nodes 5 and 4 stay and nodes 2 and 1 are cut off.
  const std::vector<Hit> hits = {{5, false}, {4, true}, {2, false}, {1, false}};
  std::span<const Hit> got = unblocked_hits(hits);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.back().node, 4u);
  // With no blocking hit the whole list comes back.
  const std::vector<Hit> open = {{5, false}, {1, false}};
  EXPECT_EQ(unblocked_hits(open).size(), 2u);
}

TEST(EventRouterTest, PreventDefaultIsReportedWithoutStopping) {
  EventRouter router;
  // Counts the window's bubble listener, the last stop of the route, to show that preventing the
  // default let the event travel on.
  int after = 0;
  router.begin_frame();
  router.on_node(2, Phase::Capture, [](const InputEvent&, Propagation& p) { p.prevent_default(); });
  router.on_window(Phase::Bubble, [&](const InputEvent&, Propagation&) { ++after; });
  router.end_frame();
  // Node 1 has no listeners, so the walk must pass over an empty range on its way.
  const uint32_t path[] = {1, 2};
  RouteResult r = router.route(KeyDown{.key = "space"}, path);
  EXPECT_TRUE(r.default_prevented);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(after, 1);
}

TEST(EventRouterTest, DeepPathsAndManyEventsRunFlat) {
  EventRouter router;
  uint64_t calls = 0;
  // One listener on each of 10000 nodes and 10 events make 100000 calls. Each path entry costs a
  // binary search rather than a scan of all listeners.
  std::vector<uint32_t> path(10000);
  router.begin_frame();
  for (uint32_t i = 0; i < path.size(); ++i) {
    path[i] = i;
    router.on_node(i, Phase::Bubble, [&](const InputEvent&, Propagation&) { ++calls; });
  }
  router.end_frame();
  for (int i = 0; i < 10; ++i) router.route(MouseMove{}, path);
  EXPECT_EQ(calls, 100000u);
}

TEST(ClickCounterTest, QuickNearPressesCountUpAndSyntheticKeepTheirCount) {
  // The defaults apply: 500 ms and 4 points on each axis. Every press is compared with the one
  // just before it, not with the first of its run.
  ClickCounter c;
  EXPECT_EQ(c.press(MouseButton::Left, {10, 10}, 1000), 1u);
  EXPECT_EQ(c.press(MouseButton::Left, {11, 12}, 1200), 2u);
  EXPECT_EQ(c.press(MouseButton::Left, {11, 12}, 1400), 3u);
  // 2000 - 1400 is 600 ms, over the limit.
  EXPECT_EQ(c.press(MouseButton::Left, {11, 12}, 2000), 1u);   // too late
  // Only 100 ms later, but x moved by 19 points.
  EXPECT_EQ(c.press(MouseButton::Left, {30, 12}, 2100), 1u);   // too far
  EXPECT_EQ(c.press(MouseButton::Right, {30, 12}, 2200), 1u);  // other button
  EXPECT_EQ(c.synthetic(MouseButton::Left, {0, 0}, 3000, 2), 2u);
  // The synthetic press left a count of 2 at this place 100 ms ago, so the real one makes 3.
  EXPECT_EQ(c.press(MouseButton::Left, {0, 0}, 3100), 3u);
}

}  // namespace
}  // namespace pelm::gui
