/*
 * Exercises the application object without a real display: entity handles, updates, notifications,
 * window redraws and window closing, plus colour conversion. Updates lock an entity while its
 * function runs, and notifications pass through one queue that marks windows dirty and calls
 * observers. Drawing happens only when a test asks for it through `draw_frames` or `tick`, so the
 * tests can count frames and renders exactly. Closing has two stages: the window leaves the list
 * at once and is destroyed on a later turn, so references to it stay usable in between.
 */
#include "gui/app/app.h"

#include <gtest/gtest.h>

#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

// Has no `render`, so it can be an entity but not the root of a window. `n` counts updates and
// `seen` counts observer calls.
struct Counter {
  int n = 0;
  int seen = 0;
};

TEST(AppTest, WeakHandlesAnswerGoneOnceReleased) {
  App app;
  WeakEntity<Counter> weak;
  {
    // `c` is the only strong handle, so leaving this block releases the entity while `weak` lives
    // on.
    Entity<Counter> c = app.new_entity<Counter>();
    weak = c.downgrade();
    ASSERT_TRUE(weak.upgrade());
    EXPECT_FALSE(weak.gone());
  }
  EXPECT_TRUE(weak.gone());
  EXPECT_FALSE(weak.upgrade());
}

TEST(AppTest, UpdatesRunThroughAContextAndRefuseReentry) {
  App app;
  Entity<Counter> c = app.new_entity<Counter>();
  bool inner = true;
  EXPECT_TRUE(app.update(c, [&](Counter& v, Context<Counter>& cx) {
    ++v.n;
    // The outer update has set the slot's `updating` flag, so this call returns false without
    // running its function. `inner` starts true, so the false can only come from here.
    inner = cx.app().update(cx.entity(), [](Counter& w, Context<Counter>&) { ++w.n; });
  }));
  EXPECT_FALSE(inner);
  EXPECT_EQ(c.read().n, 1);
}

TEST(AppTest, ObserversRunOnNotifyWhileBothLive) {
  App app;
  Entity<Counter> model = app.new_entity<Counter>();
  // Held in an optional so that the watcher can be released while the model lives on.
  auto watcher = std::make_optional(app.new_entity<Counter>());
  app.update(*watcher, [&](Counter&, Context<Counter>& cx) {
    cx.observe(model, [](Counter& w, Context<Counter>& inner) {
      ++w.seen;
      inner.notify();  // chained notifications queue up, never nest
    });
  });
  app.update(model, [](Counter&, Context<Counter>& cx) { cx.notify(); });
  app.update(model, [](Counter&, Context<Counter>& cx) { cx.notify(); });
  EXPECT_EQ(watcher->read().seen, 2);
  // The watcher's notification is numbered after the model's that caused it: the first round gives
  // 1 and 2, the second 3 and 4, so 4 is compared with 3.
  EXPECT_GT(app.last_notified(watcher->id()), app.last_notified(model.id()));
  WeakEntity<Counter> weak = watcher->downgrade();
  watcher.reset();
  EXPECT_TRUE(weak.gone());
  app.notify(model.id());  // the released observer is skipped and dropped
}

TEST(AppTest, ANotifiedModelRedrawsOnlyTheWindowsThatShowIt) {
  App app;
  auto a = app.new_entity<testing::FnView>(testing::FnView{[](Window&) { return div(); }});
  auto b = app.new_entity<testing::FnView>(testing::FnView{[](Window&) { return div(); }});
  app.open_window(std::make_unique<HeadlessWindow>(Size{10, 10}, 1.0f), a);
  app.open_window(std::make_unique<HeadlessWindow>(Size{10, 10}, 1.0f), b);
  EXPECT_EQ(app.draw_frames(), 2u);
  // Only the second window shows `b`, so it alone is marked dirty, and the render counts end at 1
  // and 2.
  app.notify(b.id());
  EXPECT_EQ(app.draw_frames(), 1u);
  EXPECT_EQ(app.render_count(a.id()), 1u);
  EXPECT_EQ(app.render_count(b.id()), 2u);
}

TEST(AppTest, ColoursConvertFromRgbAndBack) {
  struct {
    uint32_t rgb;
    // All four parts are fractions of 1, hue being a fraction of a full turn. For 0x2E7FF2 (46,
    // 127, 242), lightness is (242 + 46) / 2 / 255 = 0.5647 and hue is (4 + (46 - 127) / 196) / 6
    // = 0.5978.
    Hsla hsla;
  } cases[] = {{0x000000, {0, 0, 0, 1}},
               {0xFFFFFF, {0, 0, 1, 1}},
               {0xFF0000, {0, 1, 0.5f, 1}},
               {0x2E7FF2, {0.5977891f, 0.8828829f, 0.5647059f, 1}},
               {0xE5484D, {0.9946921f, 0.7511962f, 0.5901961f, 1}}};
  for (const auto& c : cases) {
    Hsla h = Hsla::from_rgb(c.rgb);
    EXPECT_NEAR(h.h, c.hsla.h, 1e-5) << std::hex << c.rgb;
    EXPECT_NEAR(h.s, c.hsla.s, 1e-5) << std::hex << c.rgb;
    EXPECT_NEAR(h.l, c.hsla.l, 1e-5) << std::hex << c.rgb;
    Rgba back = h.to_rgba();
    EXPECT_NEAR(back.r * 255, float(c.rgb >> 16), 1e-3);
    EXPECT_NEAR(back.g * 255, float((c.rgb >> 8) & 0xFF), 1e-3);
    EXPECT_NEAR(back.b * 255, float(c.rgb & 0xFF), 1e-3);
  }
  // `opacity` scales the alpha: 0.6 times 0.5 is 0.3, while a factor of 2 leaves 0.6 as it was. A
  // NaN alpha becomes 0.
  EXPECT_EQ(Hsla::from_rgb(0, 0.6f).opacity(2.0f).a, 0.6f);
  EXPECT_EQ(Hsla::from_rgb(0, 0.6f).opacity(0.5f).a, 0.3f);
  EXPECT_EQ(Hsla::from_rgb(0, std::numeric_limits<float>::quiet_NaN()).a, 0);
}

// The coroutine keeps references across its sleeps, so the application, window and counter must
// outlive its last step.
Task close_later(Executor& ex, App& app, Window& w, int& steps) {
  co_await ex.sleep(10);
  ++steps;
  app.close_window(w);  // from inside the window's own task
  co_await ex.sleep(10);
  ++steps;  // never reached: the window's tasks end with it
}

TEST(AppTest, AWindowMayBeClosedFromItsOwnListenersAndTasks) {
  testing::Harness h([](Window&) {
    return div().id("close").size_full().on_mouse_down(
        MouseButton::Left,
        [](const MouseDown&, EventContext& cx) { cx.app().close_window(cx.window()); });
  });
  h.frame();
  // The open prompt covers the window, so the press below does not reach the closing listener.
  auto reply = h.window->prompt({PromptLevel::Info, "Waiting", "", {"OK"}});
  h.app.draw_frames();
  EXPECT_FALSE(h.window->dispatch(MouseDown{.position = {5, 5}}));  // the sheet blocks it
  EXPECT_EQ(h.app.windows().size(), 1u);
  // Closed from a listener while the window dispatches: gone from the list at once, its
  // prompt answered, destroyed at the next turn.
  h.app.close_window(*h.window);
  EXPECT_EQ(reply->index, -1);
  // Destroys the harness's window, so the steps after this open windows of their own.
  h.app.tick();

  auto platform = std::make_unique<HeadlessWindow>(Size{100, 100}, 1);
  // The window takes ownership of the platform object; this pointer stays good until the closed
  // window is destroyed.
  HeadlessWindow* headless = platform.get();
  Window& second = h.app.open_window(std::move(platform), h.root);
  h.app.draw_frames();
  headless->send(Click{{5, 5}});  // closes on the press; the release finds no window
  EXPECT_TRUE(h.app.windows().empty());
  // `second` may still be used because the application holds closed windows until the next `tick`
  // or `draw_frames`.
  EXPECT_FALSE(second.dispatch(MouseDown{.position = {5, 5}}));  // shut: no more input
  h.app.tick();

  Window& third = h.app.open_window(std::make_unique<HeadlessWindow>(Size{100, 100}, 1), h.root);
  int steps = 0;
  third.executor().spawn(close_later(third.executor(), h.app, third, steps)).detach();
  h.app.tick();  // started: waits until 10 ms from now
  h.clock.set(h.clock.now_ms() + 10);
  // The sleep is due, so the task resumes and closes its window. This same tick then destroys the
  // window in `draw_frames`, after the executor has returned.
  h.app.tick();
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(h.app.windows().empty());
  // Goes well past the second 10 ms sleep, so a task that had survived would have raised `steps`
  // to 2.
  h.clock.set(h.clock.now_ms() + 100);
  h.app.tick();
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace pelm::gui
