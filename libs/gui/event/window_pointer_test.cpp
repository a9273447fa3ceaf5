// Pointer events through a headless window: window-level and element capture listeners, the
// elements' own listeners, then bubble listeners, on the geometry of the last painted frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

TEST(WindowPointerTest, CaptureThenElementListenersThenBubbleOnTheLastFramesGeometry) {
  std::vector<std::string> log;
  float box_x = 0;
  bool stop_in_capture = false;
  testing::Harness h([&](Window& w) {
    w.pointer_listeners().on_window(Phase::Capture, [&](const InputEvent& e, Propagation& p) {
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
  h.frame();
  log.clear();
  h.window->dispatch(MouseDown{.position = {10, 10}});
  EXPECT_EQ(log, (std::vector<std::string>{"window capture", "window bubble"}));

  // Stopped in the capture phase: nothing else hears it.
  log.clear();
  stop_in_capture = true;
  h.frame();
  h.window->dispatch(MouseDown{.position = {210, 10}});
  EXPECT_EQ(log, (std::vector<std::string>{"window capture"}));
}

}  // namespace
}  // namespace pelm::gui

namespace pelm::gui {
namespace {

TEST(WindowPointerTest, DropsPinchesKeyUpsAndModifierChangesReachTheirListeners) {
  std::vector<std::string> log;
  FocusHandle canvas;
  testing::Harness h([&](Window& w) {
    w.focus().track(canvas, std::nullopt, "PelmCanvas");
    w.pointer_listeners().on_window(Phase::Bubble, [&](const InputEvent& e, Propagation&) {
      if (const auto* d = std::get_if<FileDrop>(&e))
        log.push_back("drop " + d->paths.front() + " at " + std::to_string(int(d->position.x)));
      if (std::holds_alternative<Pinch>(e)) log.push_back("pinch");
    });
    w.key_listeners().on_node(static_cast<uint32_t>(canvas.id()), Phase::Bubble,
                              [&](const InputEvent& e, Propagation&) {
                                if (const auto* u = std::get_if<KeyUp>(&e))
                                  log.push_back("up " + u->key);
                                if (const auto* m = std::get_if<ModifiersChanged>(&e))
                                  log.push_back(m->modifiers.shift ? "shift" : "no shift");
                              });
    return div();
  });
  canvas = h.window->focus().new_handle();
  h.frame();
  h.window->focus().focus(canvas);
  EXPECT_TRUE(h.window->dispatch(FileDrop{.position = {12, 3}, .paths = {"/tmp/a.svg"}}));
  EXPECT_TRUE(h.window->dispatch(Pinch{.position = {5, 5}, .delta = 0.1f}));
  EXPECT_TRUE(h.window->dispatch(KeyUp{.key = "space"}));
  EXPECT_TRUE(h.window->dispatch(ModifiersChanged{.modifiers = {.shift = true}}));
  EXPECT_EQ(log, (std::vector<std::string>{"drop /tmp/a.svg at 12", "pinch", "up space", "shift"}));
}

}  // namespace
}  // namespace pelm::gui
