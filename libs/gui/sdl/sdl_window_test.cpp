#include "gui/sdl/sdl_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/input/scripted_ime.h"
#include "gui/input/text_input.h"
#include "gui/testing/test_views.h"
#include "platform/testing/test_x_server.h"

namespace pelm::gui {
namespace {

TEST(WindowGeometryTest, TheWindowIsTheDisplayLess64PointsClampedAndCentred) {
  struct Case {
    Bounds display;
    Bounds expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {204, 49, 1512, 982}},          // large: the maximum
      {{0, 0, 1280, 800}, {32, 32, 1216, 736}},            // in between: less 64
      {{0, 0, 800, 500}, {-80, -50, 960, 600}},            // small: the minimum
      {{1920, 0, 1440, 900}, {1920 + 32, 32, 1376, 836}},  // a second display's origin
  };
  for (const Case& c : cases) {
    std::vector<DisplayInfo> displays{{"main", {0, 0, 2560, 1440}, 60}, {"other", c.display, 60}};
    EXPECT_EQ(initial_window_bounds(displays, 1), c.expected);
  }
  std::vector<DisplayInfo> one{{"main", {0, 0, 1920, 1080}, 60}};
  EXPECT_EQ(initial_window_bounds(one, 7), (Bounds{204, 49, 1512, 982}));  // out of range: main
  EXPECT_EQ(initial_window_bounds({}, std::nullopt), (Bounds{0, 0, 1512, 982}));
}

TEST(WindowGeometryTest, TheScaleComesFromGdkScaleThenXftDpiInQuarterSteps) {
  struct Case {
    std::optional<std::string_view> gdk;
    std::optional<double> dpi;
    float expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1},
      {std::nullopt, 96, 1},
      {std::nullopt, 144, 1.5f},
      {std::nullopt, 192, 2},
      {std::nullopt, 120, 1.25f},
      {std::nullopt, 130, 1.25f},
      {std::nullopt, 48, 1},
      {std::nullopt, 960, 4},
      {"2", 96, 2},
      {"1.5", 192, 1.5f},
      {"x", 192, 2},
      {"0", 144, 1.5f},
      {"nan", std::nullopt, 1},
      {std::nullopt, -1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(hidpi_scale(c.gdk, c.dpi), c.expected);
}

// Records what the backend hands the framework.
struct Recorder final : PlatformEventSink {
  std::vector<InputEvent> events;
  int bounds = 0;
  bool dispatch(const InputEvent& e) override {
    events.push_back(e);
    return true;
  }
  void bounds_changed() override { ++bounds; }
};

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = platform::testing::TestXServer::get();
    if (!x.ok) GTEST_SKIP() << x.reason;
  }
  // SDL keeps its system connections until it is shut down as a whole.
  static void TearDownTestSuite() { SDL_Quit(); }
  // Pumps until `done` holds or two seconds pass.
  template <class F>
  static bool pump_until(SdlWindow& w, F done) {
    for (int i = 0; i < 200; ++i) {
      w.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static void push_window_event(uint32_t id, uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    SDL_PushEvent(&e);
  }
  App app_;
};

TEST_F(SdlWindowTest, ListsDisplaysAndOpensAtTheFittedCentredSize) {
  auto displays = SdlWindow::displays();
  ASSERT_TRUE(displays.has_value()) << displays.error().message;
  ASSERT_FALSE(displays->empty());
  EXPECT_EQ((*displays)[0].bounds, (Bounds{0, 0, 1920, 1080}));
  EXPECT_EQ(describe_bounds((*displays)[0].bounds), "0,0 1920x1080");

  auto w = SdlWindow::open(app_.texts(), {.title = "poster.vyx — Vyx Design", .scale = 1.0f});
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_EQ((*w)->content_size(), (Size{1512, 982}));
  WindowBounds b = (*w)->bounds();
  EXPECT_EQ(b.scale, 1.0f);
}

TEST_F(SdlWindowTest, ResizesReportBoundsAndAVetoedCloseKeepsTheWindow) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  EXPECT_EQ(w.content_size(), (Size{756, 491}));  // device pixels over the scale
  Recorder sink;
  w.set_event_sink(&sink);
  std::vector<WindowBounds> reported;
  w.on_bounds([&](const WindowBounds& b) { reported.push_back(b); });
  SDL_SetWindowSize(SDL_GetWindowFromID(w.id()), 1600, 1000);
  ASSERT_TRUE(pump_until(w, [&] { return !reported.empty(); }));
  EXPECT_EQ(reported.back().size, (Size{800, 500}));
  EXPECT_EQ(reported.back().scale, 2.0f);
  EXPECT_GE(sink.bounds, 1);

  bool allow = false;
  int asked = 0;
  w.on_should_close([&] {
    ++asked;
    return allow;
  });
  push_window_event(w.id(), SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(w.pump());
  EXPECT_EQ(asked, 1);
  allow = true;
  push_window_event(w.id(), SDL_WINDOWEVENT_CLOSE);
  EXPECT_FALSE(w.pump());
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(w.is_open());
}

TEST_F(SdlWindowTest, PressesGoOutWithoutACountAndDropsCarryDecodedPathsAndThePointer) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  Recorder sink;
  w.set_event_sink(&sink);
  w.pump();
  sink.events.clear();
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = w.id();
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 100;
  e.button.y = 60;
  SDL_PushEvent(&e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = w.id();
  e.key.keysym.sym = SDLK_PAGEDOWN;
  e.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&e);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.windowID = w.id();
  const char* path = "/tmp/my designs/ünïcode 100%.vyx";
  drop.drop.file = static_cast<char*>(SDL_malloc(std::strlen(path) + 1));
  std::memcpy(drop.drop.file, path, std::strlen(path) + 1);
  SDL_PushEvent(&drop);
  w.pump();
  ASSERT_EQ(sink.events.size(), 3u);
  const auto* down = std::get_if<MouseDown>(&sink.events[0]);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->click_count, 0u);  // the framework's window counts clicks
  EXPECT_EQ(down->position, (Point{50, 30}));
  const auto* key = std::get_if<KeyDown>(&sink.events[1]);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->key, "pagedown");
  EXPECT_TRUE(key->modifiers.control);
  const auto* dropped = std::get_if<FileDrop>(&sink.events[2]);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->paths, std::vector<std::string>{path});
}

TEST_F(SdlWindowTest, SettingTheCursorAlreadyShownDoesNothing) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 1.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  for (int i = 0; i <= int(CursorStyle::NotAllowed); ++i) w.set_cursor(CursorStyle(i));
  EXPECT_EQ(w.cursor_changes(), uint64_t(CursorStyle::NotAllowed) + 1);
  w.set_cursor(CursorStyle::NotAllowed);
  EXPECT_EQ(w.cursor_changes(), uint64_t(CursorStyle::NotAllowed) + 1);
  w.set_cursor(CursorStyle::IBeam);
  EXPECT_EQ(w.cursor(), CursorStyle::IBeam);
}

TEST(DrawnCursorTest, ScalesAreSanitisedAndPicturesTurnWithTheirStep) {
  struct Case {
    float scale;
    int32_t pixels;
  };
  const Case cases[] = {{1, 32},        {1.5f, 48}, {2, 64}, {NAN, 64},
                        {INFINITY, 64}, {0.5f, 64}, {8, 128}};
  for (const Case& c : cases) {
    auto pm = draw_custom_cursor({CustomCursorKind::Resize, 0}, c.scale);
    ASSERT_TRUE(pm.has_value());
    EXPECT_EQ(pm->width(), c.pixels) << c.scale;
  }
  // The horizontal resize arrow is black at its centre line and clear above it; a quarter turn
  // (six steps) makes it vertical.
  auto flat = *draw_custom_cursor({CustomCursorKind::Resize, 0}, 1);
  auto upright = *draw_custom_cursor({CustomCursorKind::Resize, 6}, 1);
  auto px = [](const raster::Pixmap& p, int x, int y) { return p.pixel(x, y); };
  EXPECT_EQ(px(flat, 10, 16).a, 255);
  EXPECT_EQ(px(flat, 10, 16).r, 0);
  EXPECT_EQ(px(flat, 16, 4).a, 0);
  EXPECT_EQ(px(upright, 16, 10).a, 255);
  EXPECT_EQ(px(upright, 4, 16).a, 0);
  // Steps wrap: a full turn of the rotate arrow is step 0 again.
  auto r0 = *draw_custom_cursor({CustomCursorKind::Rotate, 0}, 2);
  auto r24 = *draw_custom_cursor({CustomCursorKind::Rotate, 24}, 2);
  for (int32_t y = 0; y < r0.height(); ++y) {
    ASSERT_TRUE(std::equal(r0.row(y).begin(), r0.row(y).end(), r24.row(y).begin()));
  }
}

TEST_F(SdlWindowTest, EachDrawnCursorIsDrawnOncePerCursorAndScale) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  w.set_custom_cursor(CustomCursor{CustomCursorKind::Rotate, 3});
  w.set_custom_cursor(CustomCursor{CustomCursorKind::Rotate, 3});
  EXPECT_EQ(w.custom_cursor_draws(), 1u);
  w.set_custom_cursor(CustomCursor{CustomCursorKind::Resize, 3});
  w.set_custom_cursor(std::nullopt);
  w.set_custom_cursor(CustomCursor{CustomCursorKind::Rotate, 3});
  w.set_custom_cursor(CustomCursor{CustomCursorKind::Resize, 15});  // wraps to step 3
  EXPECT_EQ(w.custom_cursor_draws(), 2u);
}

// A panel with text, borders and translucent fills, shown through the desktop window.
Element sample_panel(Window&) {
  Element root = div();
  root.size_full().flex_col().gap(6).p(10).bg(Hsla::from_rgb(0xe8eef4, 0.6f));
  for (int i = 0; i < 4; ++i) {
    Element row = div();
    row.w(pt(180 + 20 * float(i)))
        .h(pt(28))
        .rounded(5)
        .border(1, Hsla::from_rgb(0x334455))
        .bg(Hsla::from_rgb(0x4488cc, 0.25f * float(i + 1)))
        .child(text("Row " + std::to_string(i)));
    root.child(std::move(row));
  }
  return root;
}

TEST_F(SdlWindowTest, ThePresentedFrameEqualsTheOffscreenRenderAtTheSameScale) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    App app;
    auto opened = SdlWindow::open(app.texts(), {.title = "t", .scale = scale});
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    SdlWindow* desktop = opened->get();
    auto root = app.new_entity<testing::FnView>(testing::FnView{sample_panel});
    Window& window = app.open_window(std::move(*opened), root);
    // Wait until the server has mapped the window, then draw and present.
    pump_until(*desktop, [] { return false; });
    window.request_frame();
    app.draw_frames();
    ASSERT_NE(desktop->presenter().frame_pixels(), nullptr);
    EXPECT_TRUE(desktop->uses_shared_memory());
    auto shown = desktop->read_back();
    ASSERT_TRUE(shown.has_value());
    auto offscreen = window.render_offscreen(scale);
    ASSERT_TRUE(offscreen.has_value());
    ASSERT_EQ(shown->width(), offscreen->width());
    ASSERT_EQ(shown->height(), offscreen->height());
    // The window shows the premultiplied frame over white.
    size_t differing = 0;
    for (int32_t y = 0; y < shown->height(); ++y) {
      auto s = shown->row(y);
      auto o = offscreen->row(y);
      for (int32_t x = 0; x < shown->width(); ++x) {
        const uint8_t* p = &o[size_t(x) * 4];
        for (int c = 0; c < 3; ++c) {
          uint32_t expected = std::min<uint32_t>(p[c] + 255u - p[3], 255u);
          if (s[size_t(x) * 4 + size_t(c)] != expected) ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0u);
    app.close_window(window);
  }
}

TEST_F(SdlWindowTest, CompositionEventsGiveTheScriptedInputMethodsStatesAndMoveTheCandidates) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow* desktop = opened->get();
  auto root = app_.new_entity<testing::FnView>(testing::FnView{[](Window&) { return div(); }});
  Window& window = app_.open_window(std::move(*opened), root);
  auto make_field = [] {
    auto f = std::make_shared<PlainTextInput>("ab");
    f->measure = [](std::string_view s) { return 7.0f * float(s.size()); };
    f->origin = {20, 30};
    f->select_range({2, 2});
    return f;
  };
  auto field = make_field();
  auto scripted = make_field();
  window.set_text_input(field);
  struct Step {
    bool commit;
    const char* text;
    int start;
    ImeStep same;
  };
  const Step steps[] = {
      {false, "k", 1, ImeMark{"k", Utf16Range{1, 1}, std::nullopt}},
      {false, "か", 1, ImeMark{"か", Utf16Range{1, 1}, std::nullopt}},
      {true, "家", 0, ImeCommit{"家", std::nullopt}},
      {false, "にほ", 2, ImeMark{"にほ", Utf16Range{2, 2}, std::nullopt}},
      {false, "", 0, ImeMark{"", Utf16Range{0, 0}, std::nullopt}},  // cancelled
      {true, "x😀", 0, ImeCommit{"x😀", std::nullopt}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    SDL_Event e{};
    if (step.commit) {
      e.type = SDL_TEXTINPUT;
      e.text.windowID = desktop->id();
      std::strncpy(e.text.text, step.text, sizeof e.text.text - 1);
    } else {
      e.type = SDL_TEXTEDITING;
      e.edit.windowID = desktop->id();
      std::strncpy(e.edit.text, step.text, sizeof e.edit.text - 1);
      e.edit.start = step.start;
    }
    SDL_PushEvent(&e);
    desktop->pump();
    run_ime_script(*scripted, {step.same});
    EXPECT_EQ(field->text(), scripted->text());
    EXPECT_EQ(field->marked_bytes(), scripted->marked_bytes());
    EXPECT_EQ(field->caret(), scripted->caret());
    auto marked = field->marked_range();
    auto at = field->bounds_for_range(marked ? *marked : field->selected_range()->range);
    EXPECT_EQ(desktop->candidate_rect(), at);
  }
  EXPECT_EQ(field->text(), "ab家x😀");
  app_.close_window(window);
}

TEST_F(SdlWindowTest, ABlinkRepaintsOnlyTheCaret) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow* desktop = opened->get();
  auto root = app_.new_entity<testing::FnView>(testing::FnView{sample_panel});
  Window& window = app_.open_window(std::move(*opened), root);
  app_.draw_frames();
  CaretPost caret{{40, 20, 1, 16}, Hsla::black(), true};
  desktop->post_caret(caret);
  Presenter& p = const_cast<Presenter&>(desktop->presenter());
  auto hidden = [&] {
    desktop->blink(false);
    return p.repaint(app_.texts(), nullptr);  // nothing changed since: no damage
  };
  auto again = hidden();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->damage.empty());
  p.set_caret(caret);
  auto shown = p.repaint(app_.texts(), nullptr);
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->damage.size(), 1u);
  // The caret's rectangle at scale 2, with the painter's one-pixel margin.
  EXPECT_EQ(shown->damage[0], (raster::IntRect{79, 39, 83, 73}));
  // The shown frame equals a full render with the caret drawn over the panel.
  DisplayList with = window.display_list();
  with.push(Quad{.bounds = caret.bounds, .background = caret.color});
  auto full = render_display_list(with, window.size(), 2.0f, app_.texts(), nullptr);
  ASSERT_TRUE(full.has_value());
  for (int32_t y = 0; y < full->height(); ++y) {
    ASSERT_TRUE(
        std::equal(full->row(y).begin(), full->row(y).end(), shown->pixels->row(y).begin()));
  }
  app_.close_window(window);
}

}  // namespace
}  // namespace pelm::gui
