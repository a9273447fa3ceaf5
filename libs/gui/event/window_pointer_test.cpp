// Pointer events through a headless window: window-level and element capture listeners, the
// elements' own listeners, then bubble listeners, on the geometry of the last painted frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/element_context.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

TEST(WindowPointerTest, CaptureThenElementListenersThenBubbleOnTheLastFramesGeometry) {
  std::vector<std::string> log;
  float box_x = 0;
  bool stop_in_capture = false;
  // The builder captures the test's variables by reference. box_x is read while the tree is built,
  // so a change needs a new frame; stop_in_capture is read inside the listener, when an event
  // arrives.
  testing::Harness h([&](Window& w) {
    w.pointer_listeners().on_window(Phase::Capture, [&](const InputEvent& e, Propagation& p) {
      // Other kinds of event pass through unrecorded, so the log holds presses only.
      if (!std::holds_alternative<MouseDown>(e)) return;
      log.push_back("window capture");
      if (stop_in_capture) p.stop();
    });
    w.pointer_listeners().on_window(Phase::Bubble, [&](const InputEvent& e, Propagation&) {
      if (std::holds_alternative<MouseDown>(e)) log.push_back("window bubble");
    });
    Element root = div();
    root.size_full();
    Element box = div();
    // The box covers 0..50 on both axes at first, so the press at 10, 10 lands inside it.
    box.id("box").absolute().left(pt(box_x)).top(pt(0)).w(pt(50)).h(pt(50)).on_mouse_down(
        MouseButton::Left, [&](const MouseDown&, EventContext&) { log.push_back("box"); });
    root.child(std::move(box));
    return root;
  });
  h.frame();
  EXPECT_TRUE(h.window->dispatch(MouseDown{.position = {10, 10}}));
  EXPECT_EQ(log, (std::vector<std::string>{"window capture", "box", "window bubble"}));

  // The box moves away in the next frame: until that frame is drawn, the old geometry holds.
  log.clear();
  box_x = 200;
  h.window->dispatch(MouseDown{.position = {10, 10}});
  EXPECT_EQ(log, (std::vector<std::string>{"window capture", "box", "window bubble"}));
  // The rebuilt box covers x 200..250. The press at 10 now misses it and only the window's own
  // listeners answer.
  h.frame();
  log.clear();
  h.window->dispatch(MouseDown{.position = {10, 10}});
  EXPECT_EQ(log, (std::vector<std::string>{"window capture", "window bubble"}));

  // Stopped in the capture phase: nothing else hears it.
  log.clear();
  stop_in_capture = true;
  h.frame();
  // x 210 is inside the moved box, so its silence comes from the stop and not from a miss.
  h.window->dispatch(MouseDown{.position = {210, 10}});
  EXPECT_EQ(log, (std::vector<std::string>{"window capture"}));
}

}  // namespace
}  // namespace pelm::gui

namespace pelm::gui {
namespace {

TEST(WindowPointerTest, DropsPinchesKeyUpsAndModifierChangesReachTheirListeners) {
  std::vector<std::string> log;
  // Only a placeholder at this point. The builder holds it by reference and sees the real handle
  // once it is assigned below.
  FocusHandle canvas;
  testing::Harness h([&](Window& w) {
    w.focus().track(canvas, std::nullopt, "PelmCanvas");
    w.pointer_listeners().on_window(Phase::Bubble, [&](const InputEvent& e, Propagation&) {
      if (const auto* d = std::get_if<FileDrop>(&e))
        log.push_back("drop " + d->paths.front() + " at " + std::to_string(int(d->position.x)));
      if (std::holds_alternative<Pinch>(e)) log.push_back("pinch");
    });
    // Key listeners are attached by focus handle: the handle's id serves as the node number,
    // narrowed to 32 bits.
    w.key_listeners().on_node(static_cast<uint32_t>(canvas.id()), Phase::Bubble,
                              [&](const InputEvent& e, Propagation&) {
                                if (const auto* u = std::get_if<KeyUp>(&e))
                                  log.push_back("up " + u->key);
                                if (const auto* m = std::get_if<ModifiersChanged>(&e))
                                  log.push_back(m->modifiers.shift ? "shift" : "no shift");
                              });
    return div();
  });
  // Handles come from the window, which exists only after the harness does. This must also precede
  // the first frame, since the builder tracks the handle and registers under its id.
  canvas = h.window->focus().new_handle();
  h.frame();
  // Key events follow the focused path, so without focus on the canvas its key-up and modifier
  // listeners would not be reached.
  h.window->focus().focus(canvas);
  EXPECT_TRUE(h.window->dispatch(FileDrop{.position = {12, 3}, .paths = {"/tmp/a.svg"}}));
  EXPECT_TRUE(h.window->dispatch(Pinch{.position = {5, 5}, .delta = 0.1f}));
  EXPECT_TRUE(h.window->dispatch(KeyUp{.key = "space"}));
  EXPECT_TRUE(h.window->dispatch(ModifiersChanged{.modifiers = {.shift = true}}));
  EXPECT_EQ(log, (std::vector<std::string>{"drop /tmp/a.svg at 12", "pinch", "up space", "shift"}));
}

}  // namespace
}  // namespace pelm::gui

namespace pelm::gui {
namespace {

// A backdrop over the whole window with a card on it, above a button and a scrolling list.
struct BackdropFixture : ::testing::Test {
  std::vector<std::string> log;
  bool backdrop = true;
  // Declared after the log and the flag because its builder captures this: members are destroyed
  // in reverse order, so the harness goes before the state its listeners use.
  testing::Harness h{[this](Window&) {
    Element root = div();
    root.size_full();
    Element list = div();
    list.id("list")
        .absolute()
        .left(pt(0))
        .top(pt(0))
        .w(pt(100))
        .h(pt(100))
        .flex_col()
        .overflow_y_scroll();
    // 400 points of content in a list 100 high leave 300 to scroll; flex_none keeps the button
    // from shrinking to fit.
    list.child(div().id("button").h(pt(400)).flex_none().on_mouse_down(
        MouseButton::Left, [this](const MouseDown&, EventContext&) { log.push_back("button"); }));
    root.child(std::move(list));
    if (backdrop) {
      // Added after the list, so it lies on top, and inset_0 stretches it over the whole window.
      Element sheet = div();
      sheet.id("backdrop")
          .absolute()
          .inset_0()
          .block_mouse()
          .on_mouse_down(MouseButton::Left,
                         [this](const MouseDown&, EventContext&) { log.push_back("backdrop"); });
      sheet.child(
          div().id("card").absolute().left(pt(200)).top(pt(20)).w(pt(80)).h(pt(80)).on_mouse_down(
              MouseButton::Left, [this](const MouseDown&, EventContext& cx) {
                log.push_back("card");
                // The card is a child of the backdrop, so without the stop its press would bubble
                // up and log "backdrop" as well.
                cx.stop_propagation();
              }));
      root.child(std::move(sheet));
    }
    return root;
  }};
};

TEST_F(BackdropFixture, ElementsUnderABlockingBackdropGetNothing) {
  h.frame();
  // The point 50, 50 is over the button and the list but outside the card, so the move, the press
  // and the wheel all meet the backdrop first.
  h.window->dispatch(MouseMove{.position = {50, 50}});
  h.window->dispatch(MouseDown{.position = {50, 50}});
  h.window->dispatch(ScrollWheel{.position = {50, 50}, .delta = PixelDelta{0, -60}});
  // Inside the card, which covers x 200..280 and y 20..100.
  h.window->dispatch(MouseDown{.position = {210, 30}});
  EXPECT_EQ(log, (std::vector<std::string>{"backdrop", "card"}));
  EXPECT_FALSE(h.window->state_of({"list", "button"})->hovered);
  EXPECT_EQ(h.window->state_of({"list"})->scroll.y, 0);

  // Without the backdrop the same input reaches the button and scrolls the list.
  backdrop = false;
  log.clear();
  // The flag is read while building, so the backdrop goes away only with this frame.
  h.frame();
  h.window->dispatch(MouseDown{.position = {50, 50}});
  h.window->dispatch(ScrollWheel{.position = {50, 50}, .delta = PixelDelta{0, -60}});
  EXPECT_EQ(log, (std::vector<std::string>{"button"}));
  // A negative wheel delta scrolls forward: -60 pixels give an offset of 60.
  EXPECT_EQ(h.window->state_of({"list"})->scroll.y, 60);
}

TEST(WindowPointerTest, ElementCaptureListenersRunOutermostFirstAndMayStop) {
  std::vector<std::string> log;
  bool outer_stops = false;
  testing::Harness h([&](Window&) {
    Element outer = div();
    outer.id("outer").size_full();
    // outer_stops is read when the press arrives, so one listener serves both halves of the test.
    outer.capture_mouse_down(MouseButton::Right, [&](const MouseDown&, EventContext& cx) {
      log.push_back("outer capture");
      if (outer_stops) cx.stop_propagation();
    });
    outer.on_mouse_down(MouseButton::Right,
                        [&](const MouseDown&, EventContext&) { log.push_back("outer bubble"); });
    // The inner element is 50 points square within the outer one, so a press at 10, 10 has both on
    // its path.
    outer.child(div()
                    .id("inner")
                    .size(pt(50))
                    .capture_mouse_down(
                        MouseButton::Right,
                        [&](const MouseDown&, EventContext&) { log.push_back("inner capture"); })
                    .on_mouse_down(MouseButton::Right, [&](const MouseDown&, EventContext&) {
                      log.push_back("inner bubble");
                    }));
    return outer;
  });
  h.frame();
  h.window->dispatch(MouseDown{.button = MouseButton::Right, .position = {10, 10}});
  EXPECT_EQ(log, (std::vector<std::string>{"outer capture", "inner capture", "inner bubble",
                                           "outer bubble"}));
  log.clear();
  outer_stops = true;
  h.frame();
  h.window->dispatch(MouseDown{.button = MouseButton::Right, .position = {10, 10}});
  // A stop in the outer capture listener silences the inner element and also the outer element's
  // own bubble listener.
  EXPECT_EQ(log, (std::vector<std::string>{"outer capture"}));
}

// Takes wheels given in lines in the capture phase when its hitbox should handle them, as an
// eased-scrolling probe over a list does.
class WheelProbe final : public CustomElement {
 public:
  // The vector is borrowed and must outlive the probe; the test owns it and reads it after each
  // wheel.
  explicit WheelProbe(std::vector<float>* taken) : taken_(taken) {}
  // Absolute and full size, so the probe covers its parent without pushing the siblings in the
  // layout.
  Style request_layout(ElementContext&) override {
    Style s;
    s.position = Position::Absolute;
    s.width = s.height = Length::percent(100);
    return s;
  }
  void prepaint(const Bounds& b, ElementContext& cx) override {
    // The hitbox is inserted anew at each prepaint, and the listener keeps the id of that same
    // pass by value.
    uint32_t hb = cx.insert_hitbox(b);
    cx.on_scroll_wheel(hb, Phase::Capture, [this, hb](const ScrollWheel& w, EventContext& ecx) {
      const auto* lines = std::get_if<LineDelta>(&w.delta);
      // Pixel deltas, wheels without vertical movement and wheels the hitbox should not handle are
      // left alone, so they go on to the containers below.
      if (!lines || lines->y == 0 || !ecx.window().hitbox_handles_scroll(hb)) return;
      // A line counts as 20 points and the sign flips, so -2 lines are recorded as 40.
      taken_->push_back(-20 * lines->y);
      ecx.stop_propagation();
    });
  }
  void paint(const Bounds&, ElementContext&) override {}

 private:
  std::vector<float>* taken_;
};

TEST(WindowWheelTest, TheWheelScrollsTheInnermostContainerThatCanStillMove) {
  std::vector<float> taken;
  bool probe = false, prevent = false;
  testing::Harness h([&](Window&) {
    Element outer = div();
    // The outer list shows 100 points of 350 (50 for the inner list and 300 of filler), so it can
    // scroll by 250. The inner one shows 50 of 200, so its limit is 150.
    outer.id("outer").w(pt(100)).h(pt(100)).flex_col().overflow_y_scroll();
    if (prevent)
      outer.on_scroll_wheel([](const ScrollWheel&, EventContext& cx) { cx.prevent_default(); });
    Element inner = div();
    inner.id("inner").h(pt(50)).flex_none().flex_col().overflow_y_scroll();
    inner.child(div().h(pt(200)).flex_none());
    outer.child(std::move(inner));
    outer.child(div().h(pt(300)).flex_none());
    Element root = div();
    root.size_full().child(std::move(outer));
    // Added last, so it lies over the lists. Every build makes a new probe, but all of them write
    // to the same vector.
    if (probe) root.child(custom(std::make_shared<WheelProbe>(&taken)));
    return root;
  });
  h.frame();
  // Looks the state up on every call, so the value is current after each event or frame.
  auto inner = [&] { return h.window->state_of({"outer", "inner"})->scroll.y; };
  auto outer = [&] { return h.window->state_of({"outer"})->scroll.y; };
  Point over_inner{20, 20};
  EXPECT_TRUE(h.window->dispatch(ScrollWheel{.position = over_inner, .delta = LineDelta{0, -1}}));
  EXPECT_EQ(inner(), 20);  // one line is 20 points
  h.frame();
  h.window->dispatch(ScrollWheel{.position = over_inner, .delta = PixelDelta{0, -1000}});
  // 20 + 1000 would be 1020.
  EXPECT_EQ(inner(), 150);  // clamped to the inner content
  // What the inner list could not use is dropped: a wheel that moved one container is not shared
  // with its parent.
  EXPECT_EQ(outer(), 0);
  h.frame();
  // At its end the inner list lets the wheel go to the outer one.
  h.window->dispatch(ScrollWheel{.position = over_inner, .delta = PixelDelta{0, -30}});
  EXPECT_EQ(inner(), 150);
  EXPECT_EQ(outer(), 30);
  // With the outer list at 30, the inner one now spans y -30..20, so the following wheels aim at y
  // 0 or 10 instead of the earlier 20.
  h.frame();
  // Back towards the start: the inner list moves first again.
  h.window->dispatch(ScrollWheel{.position = {20, 0}, .delta = PixelDelta{0, 10}});
  EXPECT_EQ(inner(), 140);

  // A probe above the list takes wheels in lines in the capture phase; pixels go on to the list.
  probe = true;
  h.frame();
  h.window->dispatch(ScrollWheel{.position = {20, 10}, .delta = LineDelta{0, -2}});
  EXPECT_EQ(taken, (std::vector<float>{40}));
  EXPECT_EQ(inner(), 140);
  // The probe declines pixels, so taken keeps its single entry and the inner list moves from 140
  // to 145.
  h.window->dispatch(ScrollWheel{.position = {20, 10}, .delta = PixelDelta{0, -5}});
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(inner(), 145);

  // A listener that prevents the default keeps the list still but lets others hear the wheel.
  int heard = 0;
  // Filling the router by hand replaces the listeners the last frame registered there, without
  // rebuilding the tree.
  h.window->pointer_listeners().begin_frame();
  h.window->pointer_listeners().on_window(Phase::Bubble,
                                          [&](const InputEvent&, Propagation&) { ++heard; });
  h.window->pointer_listeners().on_window(
      Phase::Capture, [](const InputEvent&, Propagation& p) { p.prevent_default(); });
  h.window->pointer_listeners().end_frame();
  h.window->dispatch(ScrollWheel{.position = {20, 10}, .delta = PixelDelta{0, -5}});
  // Preventing the default in the capture phase does not stop propagation, so the bubble listener
  // still runs.
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(inner(), 145);
  // So does an element's own listener.
  prevent = true;
  // prevent is read while building, so the listener exists only from this frame on.
  h.frame();
  // The listener sits on the outer list while the pointer is over the inner one: preventing the
  // default on an ancestor is enough to hold the inner list still.
  EXPECT_TRUE(h.window->dispatch(ScrollWheel{.position = {20, 10}, .delta = PixelDelta{0, -5}}));
  EXPECT_EQ(inner(), 145);
}

TEST(WindowPointerTest, PressesWithoutACountAreCountedAndSyntheticOnesKeepTheirs) {
  std::vector<uint32_t> counts;
  testing::Harness h([&](Window&) {
    return div().id("pad").size_full().on_mouse_down(
        MouseButton::Left,
        [&](const MouseDown& d, EventContext&) { counts.push_back(d.click_count); });
  });
  h.frame();
  // A count of 0 stands for a press without one, which the window counts itself. Each press is
  // paired with a release at the same point.
  auto press = [&](Point p, uint32_t count = 0) {
    h.window->dispatch(MouseDown{.position = p, .click_count = count});
    h.window->dispatch(MouseUp{.position = p, .click_count = count});
  };
  press({10, 10});
  h.clock.set(200);
  press({11, 12});  // within the time and distance: 2
  h.clock.set(400);
  press({11, 12});  // 3
  // 600 ms after the previous press, over the default limit of 500.
  h.clock.set(1000);
  press({11, 12});  // too late: 1
  // Quick enough at 100 ms, but the pointer moved by 29 and 28 points against a default limit of
  // 4.
  h.clock.set(1100);
  press({40, 40});  // too far: 1
  h.clock.set(1200);
  press({40, 40}, 2);  // synthetic: keeps 2
  // The synthetic press became the base of comparison, so this one, 100 ms later at the same
  // point, adds one to its 2.
  h.clock.set(1300);
  press({40, 40});  // counts on from it: 3
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 3, 1, 1, 2, 3}));
}

}  // namespace
}  // namespace pelm::gui
