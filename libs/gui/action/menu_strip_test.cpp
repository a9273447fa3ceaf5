// The menu strip in a headless window: opening, switching and closing dropdowns, dimmed rows
// without a handler, running actions and placement inside the window.
#include "gui/action/menu_strip.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

struct MenuStripFixture : ::testing::Test {
  std::vector<std::string> ran;
  std::optional<Entity<MenuStrip>> strip;
  testing::Harness h{[this](Window& w) {
                       w.actions().on_window("pelm::Undo", [this] { ran.push_back("undo"); });
                       w.actions().on_window("pelm::ToggleHud", [this] { ran.push_back("hud"); });
                       Element root = div();
                       root.size_full().flex_col();
                       root.child(view(h.app, *strip));
                       root.child(div().id("canvas").flex_1().on_mouse_down(
                           MouseButton::Left,
                           [this](const MouseDown&, EventContext&) { ran.push_back("canvas"); }));
                       return root;
                     },
                     Size{240, 200}};

  void SetUp() override {
    MenuBar bar{{{"File", {{"New", "pelm::NewDocument"}}},
                 {"Edit", {{"Undo", "pelm::Undo"}, MenuItem::separator(), {"Copy", "pelm::Copy"}}},
                 {"View", {{"Show Performance HUD", "pelm::ToggleHud", true}}}}};
    strip = h.app.new_entity<MenuStrip>(std::move(bar));
    auto keys = std::make_shared<Keymap>();
    EXPECT_TRUE(keys->bind("Undo", "cmd-z", "pelm::Undo").has_value());
    EXPECT_TRUE(keys->bind("Copy", "cmd-c", "pelm::Copy").has_value());
    h.window->set_keymap(keys);
    h.frame();
  }
  std::optional<size_t> open() const { return strip->read().open_menu(); }
  Point centre(std::initializer_list<ElementId> path) {
    std::optional<Bounds> b = h.window->bounds_of(path);
    EXPECT_TRUE(b.has_value());
    return b ? b->center() : Point{-1, -1};
  }
  void press(Point p) {
    h.window->dispatch(MouseMove{.position = p});
    h.window->dispatch(MouseDown{.position = p});
    h.window->dispatch(MouseUp{.position = p});
    h.app.draw_frames();
  }
};

TEST_F(MenuStripFixture, TitlesOpenSwitchAndCloseTheirDropdowns) {
  press(centre({"menu-strip", "menu-0"}));
  EXPECT_EQ(open(), 0u);
  EXPECT_TRUE(h.window->bounds_of({"menu-strip", "menu-0", "menu-dropdown"}));
  // While open, moving over another title opens that menu.
  h.window->dispatch(MouseMove{.position = centre({"menu-strip", "menu-1"})});
  h.app.draw_frames();
  EXPECT_EQ(open(), 1u);
  EXPECT_FALSE(h.window->bounds_of({"menu-strip", "menu-0", "menu-dropdown"}));
  // The title again closes it; Escape closes it too.
  press(centre({"menu-strip", "menu-1"}));
  EXPECT_EQ(open(), std::nullopt);
  press(centre({"menu-strip", "menu-1"}));
  EXPECT_TRUE(h.window->dispatch(KeyDown{.key = "escape"}));
  EXPECT_EQ(open(), std::nullopt);
  // A press outside closes it and still reaches what lies beneath.
  press(centre({"menu-strip", "menu-1"}));
  h.app.draw_frames();
  press({120, 190});
  EXPECT_EQ(open(), std::nullopt);
  EXPECT_EQ(ran, (std::vector<std::string>{"canvas"}));
}

TEST_F(MenuStripFixture, RowsRunTheirActionOnlyWithAHandler) {
  press(centre({"menu-strip", "menu-1"}));
  // "Copy" (row 2, after the separator) has no handler this frame: dimmed, does nothing.
  press(centre({"menu-strip", "menu-1", "menu-dropdown", "menu-row-2"}));
  EXPECT_EQ(open(), 1u);
  EXPECT_TRUE(ran.empty());
  press(centre({"menu-strip", "menu-1", "menu-dropdown", "menu-row-0"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"undo"}));
  EXPECT_EQ(open(), std::nullopt);
  // Rows show the bound shortcut in the Linux form.
  press(centre({"menu-strip", "menu-1"}));
  std::vector<MenuRow> rows =
      menu_rows(strip->read().menus().menus[1], *h.window->keymap(), h.window->actions());
  EXPECT_EQ(rows[0].shortcut, "Ctrl+Z");
}

TEST_F(MenuStripFixture, ADropdownNearTheWindowsEdgeIsMovedInside) {
  press(centre({"menu-strip", "menu-2"}));
  std::optional<Bounds> title = h.window->bounds_of({"menu-strip", "menu-2"});
  std::optional<Bounds> drop = h.window->bounds_of({"menu-strip", "menu-2", "menu-dropdown"});
  ASSERT_TRUE(title && drop);
  EXPECT_GT(title->x + drop->w, 240 - 8);  // where layout put it, it would pass the edge
  EXPECT_FLOAT_EQ(drop->right(), 240 - 8);
  EXPECT_FLOAT_EQ(drop->y, title->bottom());
  // Replacing the menus closes the dropdown.
  h.app.update(*strip, [](MenuStrip& s, Context<MenuStrip>& cx) {
    s.set_menus({});
    cx.notify();
  });
  EXPECT_EQ(open(), std::nullopt);
}

}  // namespace
}  // namespace pelm::gui
