// Keys through a headless window: focus path, key listeners, action handlers and the keymap.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

TEST(WindowKeysTest, TheFocusedFieldsCopyWinsAndUnhandledKeysGoOn) {
  std::vector<std::string> ran;
  bool register_window_copy = true;
  FocusHandle panel, field;
  // The view reads both handles by reference when a frame is drawn, so they must come from
  // `new_handle` before `h.frame()`.
  testing::Harness h([&](Window& w) {
    w.focus().track(panel, std::nullopt, "Panel");
    // Naming the panel as parent puts it on the focus path of the field. The reverse does not
    // hold: with the panel focused, the field's handlers are off the path.
    w.focus().track(field, panel, "TextInput");
    if (register_window_copy) w.actions().on_window("pelm::Copy", [&] { ran.push_back("window"); });
    w.actions().on_element(static_cast<uint32_t>(field.id()), "pelm::Copy",
                           [&] { ran.push_back("field"); });
    return div();
  });
  panel = h.window->focus().new_handle();
  field = h.window->focus().new_handle();
  auto km = std::make_shared<Keymap>();
  ASSERT_TRUE(km->bind("Copy", "cmd-c", "pelm::Copy"));
  ASSERT_TRUE(km->bind("Paste", "cmd-v", "pelm::Paste"));
  h.window->set_keymap(km);
  h.frame();

  // The binding is written `cmd-c`, yet it is matched by a key with Control held.
  const KeyDown copy{.modifiers = {.control = true}, .key = "c"};
  h.window->focus().focus(field);
  EXPECT_TRUE(h.window->focus().typing());
  EXPECT_TRUE(h.window->dispatch(copy));
  // The same key now passes over the field's handler and falls to the window's, which gives the
  // order field, window in `ran`.
  h.window->focus().focus(panel);
  EXPECT_TRUE(h.window->dispatch(copy));
  EXPECT_EQ(ran, (std::vector<std::string>{"field", "window"}));

  // Paste has no handler this frame: the key goes on unhandled.
  EXPECT_FALSE(h.window->dispatch(KeyDown{.modifiers = {.control = true}, .key = "v"}));
  // A frame without the window's handler: with the panel focused Copy finds nothing.
  register_window_copy = false;
  // Handlers last as long as the frame that registered them: clearing the flag has no effect until
  // the view renders again without its `on_window` call.
  h.frame();
  EXPECT_FALSE(h.window->dispatch(copy));
}

TEST(WindowKeysTest, AKeyListenerInTheCapturePhaseStopsTheAction) {
  int actions = 0, escapes = 0;
  FocusHandle canvas;
  testing::Harness h([&](Window& w) {
    w.focus().track(canvas, std::nullopt, "PelmCanvas");
    w.actions().on_window("pelm::Undo", [&] { ++actions; });
    // Capture listeners on the focus path see the key before its binding runs an action, so
    // `stop()` here keeps Undo from running. Other keys would pass through untouched.
    w.key_listeners().on_node(static_cast<uint32_t>(canvas.id()), Phase::Capture,
                              [&](const InputEvent& e, Propagation& p) {
                                // `std::get` throws for any other kind of event; this test
                                // dispatches key presses only.
                                const auto& k = std::get<KeyDown>(e);
                                if (k.key == "escape") {
                                  ++escapes;
                                  p.stop();
                                }
                              });
    return div();
  });
  canvas = h.window->focus().new_handle();
  auto km = std::make_shared<Keymap>();
  // Binding Escape to Undo gives the key an action to lose: if the listener did not stop it,
  // `actions` would be 1.
  ASSERT_TRUE(km->bind("Undo", "escape", "pelm::Undo"));
  h.window->set_keymap(km);
  h.frame();
  h.window->focus().focus(canvas);
  // A stopped key counts as handled, so `dispatch` answers true although no action ran.
  EXPECT_TRUE(h.window->dispatch(KeyDown{.key = "escape"}));
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(actions, 0);
}

TEST(WindowKeysTest, TheApplicationsHandlerRunsWhereNoWindowHandlerTakesTheAction) {
  std::vector<std::string> ran;
  bool window_quit = false;
  testing::Harness h([&](Window& w) {
    if (window_quit) w.actions().on_window("pelm::Quit", [&] { ran.push_back("window"); });
    return div();
  });
  auto km = std::make_shared<Keymap>();
  ASSERT_TRUE(km->bind("Quit", "cmd-q", "pelm::Quit"));
  h.app.set_keymap(km);  // the window has no keymap of its own
  // Registered once, outside the render function, this handler stays across frames, while the
  // window's must be registered again in every render.
  h.app.on_action("pelm::Quit", [&] { ran.push_back("app"); });
  h.frame();
  const KeyDown quit{.modifiers = {.control = true}, .key = "q"};
  // The window has no Quit handler in this frame, so the true answer comes from the application's
  // handler.
  EXPECT_TRUE(h.window->has_action("pelm::Quit"));
  EXPECT_TRUE(h.window->dispatch(quit));
  // From the next frame both handlers exist, and the window's is asked first; the application's
  // does not run as well.
  window_quit = true;
  h.frame();
  EXPECT_TRUE(h.window->dispatch(quit));
  EXPECT_EQ(ran, (std::vector<std::string>{"app", "window"}));
}

// A small view the root shows; notifying it draws a frame in which the cached root is reused.
struct Badge {
  int n = 0;
  Element render(Window&, Context<Badge>&) {
    // The width follows `n`, so the update below changes the layout from 10 to 11 points.
    return div().id("badge").w(pt(10 + float(n))).h(pt(10));
  }
};

TEST(WindowKeysTest, AFrameThatReusesACachedViewKeepsWhatItRegistered) {
  std::vector<std::string> ran;
  FocusHandle field;
  std::optional<Entity<Badge>> badge;
  testing::Harness h([&](Window& w) {
    w.focus().track(field, std::nullopt, "TextInput");
    w.actions().on_window("pelm::Undo", [&] { ran.push_back("undo"); });
    // The listener does not stop the key, so the press goes on to its binding; that is why "key"
    // lands in `ran` before "undo".
    w.key_listeners().on_window(Phase::Bubble, [&](const InputEvent& e, Propagation&) {
      if (std::get_if<KeyDown>(&e)) ran.push_back("key");
    });
    return div().child(view(h.app, *badge));
  });
  badge = h.app.new_entity<Badge>();
  field = h.window->focus().new_handle();
  auto km = std::make_shared<Keymap>();
  ASSERT_TRUE(km->bind("Undo", "cmd-z", "pelm::Undo"));
  h.window->set_keymap(km);
  h.frame();
  h.window->focus().focus(field);
  // Taken after the first frame, so any later difference means the root rendered again.
  int root_renders = h.root.read().renders;

  h.app.update(*badge, [](Badge& b, Context<Badge>& cx) {
    ++b.n;
    cx.notify();
  });
  // Only the badge was notified, but its window is marked dirty as a whole and counts as one drawn
  // window. The root's function does not run, so its focus entry, action and listener have to be
  // carried over from the frame before.
  ASSERT_EQ(h.app.draw_frames(), 1u);
  EXPECT_EQ(h.root.read().renders, root_renders);  // the root's tree was reused
  EXPECT_TRUE(h.window->focus().typing());
  EXPECT_TRUE(h.window->dispatch(KeyDown{.modifiers = {.control = true}, .key = "z"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"key", "undo"}));
}

}  // namespace
}  // namespace pelm::gui
