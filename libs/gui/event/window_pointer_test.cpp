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
