// The desktop window under the test X server, driven by real keyboard and pointer input (XTest
// through xdotool), the way a user reaches it: typing, shortcuts, the wheel, the pointer and
// the cursors it shows.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gui/action/menu_strip.h"
#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/input/text_input.h"
#include "gui/list/scroll_handle.h"
#include "gui/sdl/drawn_cursor.h"
#include "gui/sdl/sdl_window.h"
#include "gui/testing/test_views.h"
#include "platform/testing/test_x_server.h"
#include "platform/testing/x_input.h"
#include "text/fonts/font_library.h"

// Last: Xlib's macros must not meet our headers.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace pelm::gui {
namespace {

using platform::testing::xdotool;

class RealInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = platform::testing::TestXServer::get();
    if (!x.ok) GTEST_SKIP() << x.reason;
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  // Opens a desktop window showing `build`, focused, with the pointer over it.
  void open(std::function<Element(Window&)> build, float scale = 1.0f) {
    auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = scale});
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    desktop_ = opened->get();
    root_ = app_.new_entity<testing::FnView>(testing::FnView{std::move(build)});
    window_ = &app_.open_window(std::move(*opened), *root_);
    ASSERT_TRUE(pump_until([&] { return mapped(); }));
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "5", "5"}));
    ASSERT_TRUE(xdotool({"windowfocus", std::to_string(xid())}));
    ASSERT_TRUE(
        pump_until([&] { return SDL_GetKeyboardFocus() == SDL_GetWindowFromID(desktop_->id()); }));
    app_.draw_frames();
  }
  void TearDown() override {
    if (window_) app_.close_window(*window_);
    app_.tick();
  }
  unsigned long xid() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(SDL_GetWindowFromID(desktop_->id()), &info);
    return info.info.x11.window;
  }
  bool mapped() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(SDL_GetWindowFromID(desktop_->id()), &info);
    XWindowAttributes a{};
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a);
    return a.map_state == IsViewable;
  }
  // Pumps and draws until `done` holds or three seconds pass.
  template <class F>
  bool pump_until(F done) {
    for (int i = 0; i < 300; ++i) {
      desktop_->pump();
      app_.tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Pumps for a moment so that input the server has sent is handled.
  void settle() {
    pump_until([] { return false; });
  }
  void settle_briefly() {
    for (int i = 0; i < 20; ++i) {
      desktop_->pump();
      app_.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::shared_ptr<PlainTextInput> focused_field() {
    auto field = std::make_shared<PlainTextInput>("");
    field->measure = [](std::string_view s) { return 7.0f * float(s.size()); };
    window_->set_text_input(field);
    return field;
  }

  App app_{text::fonts::Fonts::bundled()};
  SdlWindow* desktop_ = nullptr;
  std::optional<Entity<testing::FnView>> root_;
  Window* window_ = nullptr;
};

TEST_F(RealInputTest, TypedTextStopsAtAWaitingPrompt) {
  open([](Window&) { return div().size_full(); });
  auto field = focused_field();
  ASSERT_TRUE(xdotool({"type", "--delay", "5", "ab"}));
  ASSERT_TRUE(pump_until([&] { return field->text() == "ab"; })) << field->text();

  auto reply = window_->prompt({PromptLevel::Warning, "Save changes?", "", {"Save", "Cancel"}});
  app_.draw_frames();
  ASSERT_TRUE(xdotool({"type", "--delay", "5", "cd"}));
  ASSERT_TRUE(xdotool({"key", "BackSpace"}));
  settle_briefly();
  EXPECT_EQ(field->text(), "ab");
  // Escape answers the prompt; typing reaches the field again.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(pump_until([&] { return reply->index.has_value(); }));
  ASSERT_TRUE(xdotool({"type", "--delay", "5", "e"}));
  ASSERT_TRUE(pump_until([&] { return field->text() == "abe"; })) << field->text();
}

TEST_F(RealInputTest, AKeyTheKeymapHandledTypesNothing) {
  int ran = 0;
  open([&](Window& w) {
    w.actions().on_window("test::Toggle", [&] { ++ran; });
    return div().size_full();
  });
  auto km = std::make_shared<Keymap>();
  ASSERT_TRUE(km->bind("Toggle", "alt-t", "test::Toggle"));
  window_->set_keymap(km);
  app_.draw_frames();
  auto field = focused_field();
  ASSERT_TRUE(xdotool({"key", "alt+t"}));
  ASSERT_TRUE(pump_until([&] { return ran == 1; }));
  settle_briefly();
  EXPECT_EQ(field->text(), "");
  // Unbound keys still type, with and without Shift.
  ASSERT_TRUE(xdotool({"type", "--delay", "5", "tT"}));
  ASSERT_TRUE(pump_until([&] { return field->text() == "tT"; })) << field->text();
  EXPECT_EQ(ran, 1);
}

// Every shortcut of the application's command table that names punctuation, pressed on the
// keyboard as a user would: shifted characters ("?", "+") come from the layout.
TEST_F(RealInputTest, EveryPunctuationShortcutOfTheCommandTableCanBePressed) {
  struct Case {
    const char* binding;
    const char* keys;  // as xdotool names the physical keys (US layout)
  };
  const Case cases[] = {
      {"cmd-,", "ctrl+comma"},
      {"cmd--", "ctrl+minus"},
      {"cmd-/", "ctrl+slash"},
      {"cmd-=", "ctrl+equal"},
      {"cmd-+", "ctrl+shift+equal"},
      {"cmd-?", "ctrl+shift+slash"},
      {"cmd-[", "ctrl+bracketleft"},
      {"cmd-]", "ctrl+bracketright"},
      {"cmd-alt-[", "ctrl+alt+bracketleft"},
      {"cmd-alt-]", "ctrl+alt+bracketright"},
  };
  std::vector<std::string> ran;
  open([&](Window& w) {
    for (const Case& c : cases) {
      std::string name = c.binding;
      w.actions().on_window("test::" + name, [&ran, name] { ran.push_back(name); });
    }
    return div().size_full();
  });
  auto km = std::make_shared<Keymap>();
  for (const Case& c : cases)
    ASSERT_TRUE(km->bind(c.binding, c.binding, std::string("test::") + c.binding));
  window_->set_keymap(km);
  app_.draw_frames();
  auto field = focused_field();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    ran.clear();
    ASSERT_TRUE(xdotool({"key", c.keys}));
    EXPECT_TRUE(pump_until([&] { return !ran.empty(); }));
    settle_briefly();
    EXPECT_EQ(ran, std::vector<std::string>{c.binding});
  }
  EXPECT_EQ(field->text(), "");  // no shortcut typed its character
}

// A list of 10,000 rows in the window's (cached) root view builds only the rows that show; the
// wheel scrolls it, and the rows further down are built and painted.
TEST_F(RealInputTest, TheWheelScrollsAVirtualListInACachedViewToRowsItHadNotBuilt) {
  ScrollHandle handle;
  constexpr float ROW = 20;
  open([&](Window&) {
    Element list = div();
    list.id("list").w(pt(300)).h(pt(300)).overflow_y_scroll().track_scroll(handle);
    Element content = div();
    content.relative().w(pt(300)).h(pt(10000 * ROW));
    auto first = size_t(std::max(0.0f, handle.scroll().y) / ROW);
    for (size_t i = first; i < std::min<size_t>(first + 16, 10000); ++i) {
      Element row = div();
      row.id(ElementId("row-" + std::to_string(i)))
          .absolute()
          .top(pt(float(i) * ROW))
          .left(pt(0))
          .w(pt(300))
          .h(pt(ROW))
          .bg(Hsla::from_rgb(0x3366cc, 0.3f));
      content.child(std::move(row));
    }
    list.child(std::move(content));
    Element root = div();
    root.size_full().child(std::move(list));
    return root;
  });
  ASSERT_TRUE(window_->bounds_of({ElementId("list"), ElementId("row-0")}));
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "100", "100"}));
  // Ten wheel steps down, a line of 20 points each: rows 10 on show, beyond the 16 built first.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(xdotool({"click", "5"}));
  ASSERT_TRUE(pump_until([&] { return handle.scroll().y >= 200 - 1; })) << handle.scroll().y;
  settle_briefly();
  float y = handle.scroll().y;
  size_t shown = size_t(y / ROW) + 12;
  auto b = window_->bounds_of({ElementId("list"), ElementId("row-" + std::to_string(shown))});
  ASSERT_TRUE(b) << "row " << shown << " was not built after scrolling to " << y;
  EXPECT_NEAR(b->y, float(shown) * ROW - y, 0.01);
  // And it is painted: the window shows the row's tint, not the blank list.
  auto pixels = desktop_->read_back();
  ASSERT_TRUE(pixels);
  auto px = pixels->pixel(150, int32_t(b->y + ROW / 2));
  EXPECT_LT(px.r, 250);
}

// A popover floating over a scrolling list takes the wheel: the list beneath stays put.
TEST_F(RealInputTest, TheWheelOverAPopoverLeavesTheListBeneathAlone) {
  ScrollHandle handle;
  bool popover = true;
  open([&](Window&) {
    Element list = div();
    list.id("list").w(pt(300)).h(pt(300)).overflow_y_scroll().track_scroll(handle);
    Element content = div();
    content.w(pt(300)).h(pt(3000)).bg(Hsla::from_rgb(0xdddddd));
    if (popover) {
      // Declared inside the list, as a row's menu is; it floats above everything.
      Element pop = div();
      pop.w(pt(150)).h(pt(100)).bg(Hsla::white()).anchored({50, 50}, Corner::TopLeft).deferred(1);
      content.child(std::move(pop));
    }
    list.child(std::move(content));
    Element root = div();
    root.size_full().child(std::move(list));
    return root;
  });
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "100", "100"}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdotool({"click", "5"}));
  settle_briefly();
  EXPECT_EQ(handle.scroll().y, 0);
  // Beside the popover, the same wheel scrolls the list.
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "250", "250"}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdotool({"click", "5"}));
  EXPECT_TRUE(pump_until([&] { return handle.scroll().y > 0; }));
}

// The open and closed hands are drawn, as the server shows them over the window.
TEST_F(RealInputTest, TheHandCursorsAreTheDrawnHands) {
  open([](Window&) { return div().size_full(); });
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "40", "40"}));
  settle_briefly();
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XFixesQueryExtension(dpy, &event_base, &error_base));
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    desktop_->set_cursor(closed ? CursorStyle::ClosedHand : CursorStyle::OpenHand);
    settle_briefly();
    XFixesCursorImage* shown = XFixesGetCursorImage(dpy);
    ASSERT_NE(shown, nullptr);
    auto drawn = draw_hand_cursor(closed, 1.0f);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(int(shown->width), drawn->width());
    EXPECT_EQ(int(shown->height), drawn->height());
    EXPECT_EQ(int(shown->xhot), drawn->width() / 2);
    // The same pixels (alpha), so no system arrow or pointing hand stands in.
    size_t differing = 0;
    if (int(shown->width) == drawn->width() && int(shown->height) == drawn->height()) {
      for (int y = 0; y < drawn->height(); ++y) {
        for (int x = 0; x < drawn->width(); ++x) {
          auto a = uint8_t(shown->pixels[size_t(y) * shown->width + size_t(x)] >> 24);
          if (std::abs(int(a) - int(drawn->pixel(x, y).a)) > 2) ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0u);
    XFree(shown);
  }
  EXPECT_EQ(desktop_->hand_cursor_draws(), 2u);
  // The hands differ from each other.
  auto open_hand = draw_hand_cursor(false, 1), closed_hand = draw_hand_cursor(true, 1);
  size_t apart = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) apart += open_hand->pixel(x, y).a != closed_hand->pixel(x, y).a;
  EXPECT_GT(apart, 20u);
  XCloseDisplay(dpy);
}

// The pointer entering one row of a long list repaints that row, not the rows after it.
TEST_F(RealInputTest, HoveringOneRowDamagesThatRowOnly) {
  open([](Window&) {
    Element root = div();
    root.size_full().flex_col();
    for (int i = 0; i < 40; ++i) {
      Element row = div();
      row.id(ElementId("row-" + std::to_string(i)))
          .w(pt(400))
          .h(pt(20))
          .hover([](Style& s) { s.background = Hsla::from_rgb(0x2f6fed, 0.2f); })
          .child(text("Row " + std::to_string(i)));
      root.child(std::move(row));
    }
    return root;
  });
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "600", "5"}));
  settle_briefly();
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(xid()), "100", "110"}));
  ASSERT_TRUE(pump_until([&] {
    auto* s = window_->state_of({ElementId("row-5")});
    return s && s->hovered;
  }));
  settle_briefly();
  int64_t area = 0;
  for (const raster::IntRect& r : desktop_->presenter().last_damage())
    area += int64_t(r.width()) * r.height();
  EXPECT_GT(area, 0);
  EXPECT_LE(area, 404 * 24);  // the row with its anti-aliasing margin
}

// The menus answer the keyboard: F10 and a menu's mnemonic open them, the arrows move, Enter
// runs the row and Escape closes; none of those keys reach the focused field.
TEST_F(RealInputTest, MenusOpenMoveAndRunFromTheKeyboard) {
  std::vector<std::string> ran;
  Entity<MenuStrip> strip = app_.new_entity<MenuStrip>(MenuBar{{
      {"File",
       {{"New", "test::New"},
        MenuItem::separator(),
        {"Dimmed", "test::None"},
        {"Close", "test::Close"}}},
      {"Edit", {{"Undo", "test::Undo"}, {"Redo", "test::Redo"}}},
  }});
  open([&](Window& w) {
    for (const char* a : {"test::New", "test::Close", "test::Undo", "test::Redo"}) {
      std::string name = a;
      w.actions().on_window(name, [&ran, name] { ran.push_back(name); });
    }
    Element root = div();
    root.size_full().flex_col().child(view(app_, strip));
    return root;
  });
  auto field = focused_field();
  auto press = [&](const char* keys) {
    ASSERT_TRUE(xdotool({"key", keys}));
    settle_briefly();
  };
  press("F10");
  EXPECT_EQ(strip.read().open_menu(), std::optional<size_t>(0));
  EXPECT_EQ(strip.read().highlighted_row(), std::optional<size_t>(0));
  press("Down");  // over the separator and the row without a handler
  EXPECT_EQ(strip.read().highlighted_row(), std::optional<size_t>(3));
  EXPECT_TRUE(window_->bounds_of({ElementId("menu-strip"), ElementId("menu-0"),
                                  ElementId("menu-dropdown"), ElementId("menu-row-3")}));
  press("Return");
  EXPECT_EQ(ran, std::vector<std::string>{"test::Close"});
  EXPECT_FALSE(strip.read().open_menu());

  press("alt+e");  // the mnemonic of "Edit"
  EXPECT_EQ(strip.read().open_menu(), std::optional<size_t>(1));
  press("Up");  // wraps to the last row
  EXPECT_EQ(strip.read().highlighted_row(), std::optional<size_t>(1));
  press("Left");
  EXPECT_EQ(strip.read().open_menu(), std::optional<size_t>(0));
  press("Escape");
  EXPECT_FALSE(strip.read().open_menu());
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->caret(), 0u);
}

// Interface text in characters Inter lacks falls back through the system fonts (Noto CJK here):
// no missing-glyph boxes in the window.
TEST_F(RealInputTest, InterfaceTextFallsBackThroughTheSystemFonts) {
  App app;  // the application's default interface fonts
  text::fonts::system_index().wait();
  auto opened = SdlWindow::open(app.texts(), {.title = "t", .focus = false, .scale = 1.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto root = app.new_entity<testing::FnView>(testing::FnView{[](Window&) {
    Element root = div();
    root.size_full().bg(Hsla::white()).p(10).child(text("图层 レイヤー Layers").text_size(20));
    return root;
  }});
  Window& w = app.open_window(std::move(*opened), root);
  app.tick();
  EXPECT_TRUE(app.has_system_fonts());
  size_t glyphs = 0, missing = 0;
  for (const DisplayItem& item : w.display_list().items()) {
    if (const auto* run = std::get_if<GlyphRun>(&item)) {
      for (const PlacedGlyph& g : run->glyphs) {
        ++glyphs;
        missing += g.glyph == 0;
      }
    }
  }
  EXPECT_GE(glyphs, 12u);
  EXPECT_EQ(missing, 0u);
  app.close_window(w);
  app.tick();
}

// Sizes are points: at scale 2 the window opens at its size in points, its minimum is 960 × 600
// points, and a change of scale keeps the size in points and renders at the new scale.
TEST_F(RealInputTest, SizesArePointsAndAScaleChangeRendersAgain) {
  open(
      [](Window&) {
        Element root = div();
        root.size_full().p(10).child(div().w(pt(100)).h(pt(40)).bg(Hsla::from_rgb(0x000000)));
        return root;
      },
      2.0f);
  // The 3840 × 2160 pixel screen is 1920 × 1080 points: the window takes its largest size.
  EXPECT_EQ(desktop_->content_size(), (Size{1512, 982}));
  SDL_Window* sw = SDL_GetWindowFromID(desktop_->id());
  int w = 0, h = 0;
  SDL_GetWindowSize(sw, &w, &h);
  EXPECT_EQ(w, 3024);
  EXPECT_EQ(h, 1964);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_GetWindowWMInfo(sw, &info);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(info.info.x11.display, info.info.x11.window, &hints, &supplied));
  EXPECT_EQ(hints.min_width, 1920);
  EXPECT_EQ(hints.min_height, 1200);

  desktop_->set_scale(1.0f);
  EXPECT_EQ(desktop_->content_size(), (Size{1512, 982}));
  ASSERT_TRUE(pump_until([&] {
    auto px = desktop_->read_back();
    return px && px->width() == 1512 && px->height() == 982;
  }));
  settle_briefly();
  auto shown = desktop_->read_back();
  ASSERT_TRUE(shown);
  // The box is 100 × 40 device pixels now, drawn at scale 1 and not stretched.
  EXPECT_EQ(shown->pixel(10, 10).r, 0);
  EXPECT_EQ(shown->pixel(109, 49).r, 0);
  EXPECT_EQ(shown->pixel(110, 20).r, 255);
  EXPECT_EQ(shown->pixel(20, 50).r, 255);
}

}  // namespace
}  // namespace pelm::gui
