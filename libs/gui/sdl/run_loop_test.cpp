// The desktop run loop with real windows under the test X server: it sleeps while nothing is
// due, background results wake it, events reach the window they belong to, and SIGINT and
// SIGTERM become close requests the windows may refuse.
#include "gui/sdl/run_loop.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/exec/caret_blink.h"
#include "gui/sdl/sdl_window.h"
#include "gui/testing/test_views.h"
#include "platform/testing/test_x_server.h"

namespace pelm::gui {
namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = platform::testing::TestXServer::get();
    if (!x.ok) GTEST_SKIP() << x.reason;
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  SdlWindow* open(App& app, const char* title = "t") {
    auto opened = SdlWindow::open(app.texts(), {.title = title, .focus = false, .scale = 1.0f});
    EXPECT_TRUE(opened.has_value()) << opened.error().message;
    if (!opened) return nullptr;
    SdlWindow* desktop = opened->get();
    auto root = app.new_entity<testing::FnView>(
        testing::FnView{[](Window&) { return div().size_full().bg(Hsla::from_rgb(0xeeeeee)); }});
    app.open_window(std::move(*opened), root);
    return desktop;
  }
  static Window& window_of(App& app, SdlWindow* desktop) {
    for (const auto& w : app.windows())
      if (&w->platform() == desktop) return *w;
    std::abort();
  }
};

// With only a blinking caret's timer pending, half a second of running takes a turn per blink
// phase, not a busy loop of turns.
TEST_F(RunLoopTest, IdleTurnsWaitForTheNextTimer) {
  App app(text::fonts::Fonts::bundled());
  SdlWindow* desktop = open(app);
  ASSERT_NE(desktop, nullptr);
  Window& window = window_of(app, desktop);
  uint64_t epoch = window.executor().now_ms();
  int blinks = 0;
  TaskHandle blink = window.executor().spawn(caret_blink(
      window.executor(), [&]() -> std::optional<uint64_t> { return epoch; }, [&] { ++blinks; }));
  SdlRunLoop loop(app);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  int turns = 0;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(loop.turn(50));
    ++turns;
  }
  EXPECT_GE(blinks, 2);
  // Turns end at the 50 ms cap, a timer or an event of the window's start; a spinning loop
  // would take thousands.
  EXPECT_LT(turns, 80);
}

// A background result wakes the waiting loop at once: the turn that waits up to a minute ends
// as soon as the result is there.
TEST_F(RunLoopTest, ABackgroundResultWakesTheWaitingLoop) {
  App app(text::fonts::Fonts::bundled());
  SdlWindow* desktop = open(app);
  ASSERT_NE(desktop, nullptr);
  Window& window = window_of(app, desktop);
  SdlRunLoop loop(app);
  for (int i = 0; i < 5; ++i) loop.turn(20);  // the window's own start-up events
  std::optional<int> got;
  TaskHandle task = window.executor().spawn([](Executor& ex, std::optional<int>& out) -> Task {
    out = co_await ex.background([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return 42;
    });
  }(window.executor(), got));
  auto started = std::chrono::steady_clock::now();
  while (!got) ASSERT_TRUE(loop.turn(60'000));
  EXPECT_EQ(got, 42);
  EXPECT_GE(loop.wakeups(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  // A call posted from another thread runs on the interface thread the same way.
  std::thread::id ran_on;
  std::jthread poster(
      [&] { window.executor().post([&] { ran_on = std::this_thread::get_id(); }); });
  poster.join();
  while (ran_on == std::thread::id()) ASSERT_TRUE(loop.turn(60'000));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// SIGTERM and SIGINT ask every window to close; a refusing hook keeps its window and the
// program running, and once every window agrees the loop ends.
TEST_F(RunLoopTest, SignalsBecomeCloseRequestsEveryWindowMayRefuse) {
  App app(text::fonts::Fonts::bundled());
  SdlWindow* first = open(app, "first");
  SdlWindow* second = open(app, "second");
  ASSERT_TRUE(first && second);
  // SDL turns the two signals into its quit event while its event queue runs.
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
  ASSERT_NE(current.sa_handler, SIG_DFL);
  int asked_first = 0, asked_second = 0;
  bool allow_second = false;
  first->on_should_close([&] { return ++asked_first, true; });
  second->on_should_close([&] { return ++asked_second, allow_second; });
  SdlRunLoop loop(app);
  loop.turn(20);

  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  for (int i = 0; i < 100 && asked_second == 0; ++i) ASSERT_TRUE(loop.turn(20));
  EXPECT_EQ(asked_first, 1);
  EXPECT_EQ(asked_second, 1);
  // The agreeing window closed in the application too; the refusing one stays.
  ASSERT_EQ(app.windows().size(), 1u);
  EXPECT_EQ(&app.windows()[0]->platform(), second);
  EXPECT_TRUE(second->is_open());

  allow_second = true;
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  bool running = true;
  for (int i = 0; i < 100 && running; ++i) running = loop.turn(20);
  EXPECT_FALSE(running);
  EXPECT_EQ(asked_second, 2);
  EXPECT_TRUE(app.windows().empty());
}

// Each window's events reach that window, with two open.
TEST_F(RunLoopTest, EventsGoToTheWindowTheyBelongTo) {
  App app(text::fonts::Fonts::bundled());
  SdlWindow* first = open(app, "first");
  SdlWindow* second = open(app, "second");
  ASSERT_TRUE(first && second);
  SdlRunLoop loop(app);
  int closes_first = 0, closes_second = 0;
  first->on_should_close([&] { return ++closes_first, false; });
  second->on_should_close([&] { return ++closes_second, false; });
  for (uint32_t id : {second->id(), second->id(), first->id()}) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  }
  loop.turn(20);
  EXPECT_EQ(closes_first, 1);
  EXPECT_EQ(closes_second, 2);
}

}  // namespace
}  // namespace pelm::gui
