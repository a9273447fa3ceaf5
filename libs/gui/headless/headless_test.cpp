/*
 * Checks the translation of scripted input into platform events, then a real window driven through
 * its headless platform. The first test needs no window, as synthetic_events is a plain function;
 * the second resizes a drawn window and looks at its layout, scale and offscreen pixels.
 */
#include <gtest/gtest.h>

#include "gui/headless/headless_window.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

// Reduces events to a short string, such as "move down1 up1" for a click. Points, modifiers and
// wheel amounts are left out, so a test that cares about those must read the event itself.
std::string kinds(const std::vector<InputEvent>& events) {
  std::string out;
  for (const InputEvent& e : events) {
    if (!out.empty()) out += ' ';
    if (auto* m = std::get_if<MouseMove>(&e)) out += m->pressed ? "drag" : "move";
    if (auto* d = std::get_if<MouseDown>(&e)) out += "down" + std::to_string(d->click_count);
    if (auto* u = std::get_if<MouseUp>(&e)) out += "up" + std::to_string(u->click_count);
    if (auto* k = std::get_if<KeyDown>(&e)) out += "key:" + k->key;
    if (auto* w = std::get_if<ScrollWheel>(&e)) {
      out += std::holds_alternative<PixelDelta>(w->delta) ? "wheel-px" : "wheel-lines";
    }
  }
  return out;
}

TEST(HeadlessTest, ScriptedInputsBecomeTheirPlatformEvents) {
  const std::pair<SyntheticInput, const char*> cases[] = {
      {Click{{1, 2}}, "move down1 up1"},
      {Hover{{1, 2}}, "move"},
      {Key{{.platform = true}, "k"}, "key:k"},
      {Wheel{{1, 2}, -40}, "wheel-px"},
      {WheelLines{{1, 2}, 3}, "wheel-lines"},
      {Press{{1, 2}}, "down1"},
      {Drag{{1, 2}}, "drag"},
      {Release{{1, 2}}, "up1"},
  };
  for (const auto& [input, expect] : cases) EXPECT_EQ(kinds(synthetic_events(input)), expect);
  // The table shows only that a line delta was sent; its amount and phase are checked here.
  auto wheel = synthetic_events(WheelLines{{5, 6}, 3});
  const auto& w = std::get<ScrollWheel>(wheel[0]);
  EXPECT_EQ(std::get<LineDelta>(w.delta).y, 3);
  EXPECT_EQ(w.phase, TouchPhase::Moved);
}

TEST(HeadlessTest, ResizeRedrawsAtTheNewSizeAndDetachedWindowsDropInput) {
  testing::Harness h([](Window&) { return div().id("root").size_full(); }, Size{100, 50}, 2.0f);
  h.frame();
  EXPECT_EQ(h.window->bounds_of({"root"}), (Bounds{0, 0, 100, 50}));
  h.headless->resize({300, 200}, 1.0f);
  // The resize only marks the window for drawing; the new bounds are read after draw_frames.
  EXPECT_TRUE(h.window->needs_draw());
  h.app.draw_frames();
  EXPECT_EQ(h.window->bounds_of({"root"}), (Bounds{0, 0, 300, 200}));
  EXPECT_EQ(h.window->scale_factor(), 1.0f);
  auto px = h.window->render_offscreen(2);
  ASSERT_TRUE(px);
  // 300 wide times the scale of 2 passed to render_offscreen, not the window's own scale of 1.
  EXPECT_EQ(px->width(), 600);
  // Never given to an app, so it has no event sink and send answers false.
  HeadlessWindow alone({10, 10}, 1);
  EXPECT_FALSE(alone.send(Click{{1, 1}}));
}

}  // namespace
}  // namespace pelm::gui
