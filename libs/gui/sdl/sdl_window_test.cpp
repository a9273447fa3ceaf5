/*
 * Exercises the desktop window against an X test server, and the placement, scale and drawn-cursor
 * helpers without one. Most window tests share one path: open at a forced scale, push SDL events
 * stamped with the window's id, pump, then check what a recording sink, a hook or a counter saw.
 * Tests that need a framework window move the desktop window into the app and keep a raw pointer,
 * valid until the app closes it. SDL works in device pixels and the framework in points, so at
 * scale 2 an event's coordinates come out halved.
 */
#include "gui/sdl/sdl_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/input/scripted_ime.h"
#include "gui/input/text_input.h"
#include "gui/testing/test_views.h"
#include "platform/testing/test_x_server.h"

// Last: Xlib's macros must not meet our headers.
#include <SDL2/SDL_syswm.h>
#include <xcb/xcb.h>

namespace pelm::gui {
namespace {

// The size is clamped first and then centred, so the origin follows from the clamped size. 1920 ×
// 1080 less 64 is 1856 × 1016, cut to 1512 × 982, which leaves margins of (1920 - 1512) / 2 = 204
// and (1080 - 982) / 2 = 49. On 800 × 500 the minimum of 960 × 600 wins, so the origin goes
// negative: (800 - 960) / 2 = -80.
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
    // The tested display sits at index 1 behind a larger main one, so a result computed from the
    // main display would not match.
    std::vector<DisplayInfo> displays{{"main", {0, 0, 2560, 1440}, 60}, {"other", c.display, 60}};
    EXPECT_EQ(initial_window_bounds(displays, 1), c.expected);
  }
  std::vector<DisplayInfo> one{{"main", {0, 0, 1920, 1080}, 60}};
  EXPECT_EQ(initial_window_bounds(one, 7), (Bounds{204, 49, 1512, 982}));  // out of range: main
  // With no displays there is nothing to centre on: the maximum size is used at the origin.
  EXPECT_EQ(initial_window_bounds({}, std::nullopt), (Bounds{0, 0, 1512, 982}));
}

// Without a usable GDK value the scale is dpi / 96 in steps of 0.25, held between 1 and 4: 130 /
// 96 is about 1.35 and gives 1.25, 48 gives 1 rather than 0.5, and 960 gives 4 rather than 10. A
// GDK value that is not a positive number ("x", "0", "nan") counts as absent, so the dpi decides,
// and with neither the scale is 1.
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
  // Kept in arrival order, so tests can match events by index; they clear it after a first pump
  // when the exact count matters.
  std::vector<InputEvent> events;
  int bounds = 0;
  bool dispatch(const InputEvent& e) override {
    events.push_back(e);
    return true;
  }
  void bounds_changed() override { ++bounds; }
};

// Each test gets a fresh fixture and so its own App. Windows that a test holds itself are
// destroyed with its locals, before the App whose text system they refer to.
class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = platform::testing::TestXServer::get();
    // Skipping in SetUp also keeps the test body from running, so the bodies can assume a server.
    if (!x.ok) GTEST_SKIP() << x.reason;
  }
  // SDL keeps its system connections until it is shut down as a whole.
  static void TearDownTestSuite() { SDL_Quit(); }
  // Pumps until `done` holds or two seconds pass.
  template <class F>
  static bool pump_until(SdlWindow& w, F done) {
    // 200 rounds of 10 ms make the two seconds. The condition is checked right after each pump, so
    // events already queued are seen without a sleep. The result of the pump is ignored, so a
    // closed window does not end the wait early.
    for (int i = 0; i < 200; ++i) {
      w.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The id matters: the window ignores events stamped for another one. SDL copies the event into
  // its queue, so a local variable is enough.
  static void push_window_event(uint32_t id, uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    SDL_PushEvent(&e);
  }
  // Supplies the text system that each window is opened with.
  App app_;
};

TEST_F(SdlWindowTest, ListsDisplaysAndOpensAtTheFittedCentredSize) {
  auto displays = SdlWindow::displays();
  ASSERT_TRUE(displays.has_value()) << displays.error().message;
  ASSERT_FALSE(displays->empty());
  // The expected size is that of the test server's screen. Later sizes depend on it: even at scale
  // 2 it is 1920 × 1080 points, still large enough for the maximum window size.
  EXPECT_EQ((*displays)[0].bounds, (Bounds{0, 0, 3840, 2160}));
  EXPECT_EQ(describe_bounds((*displays)[0].bounds), "0,0 3840x2160");

  // Forcing the scale keeps the test independent of GDK_SCALE and the server's dpi setting.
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
  // The size is in points at any scale: 1512 × 982 points are 3024 × 1964 pixels.
  EXPECT_EQ(w.content_size(), (Size{1512, 982}));
  Recorder sink;
  w.set_event_sink(&sink);
  std::vector<WindowBounds> reported;
  w.on_bounds([&](const WindowBounds& b) { reported.push_back(b); });
  // SDL takes device pixels here, so 2400 × 1400 at scale 2 must be reported as 1200 × 700 points.
  SDL_SetWindowSize(SDL_GetWindowFromID(w.id()), 2400, 1400);
  // The resize goes through the X server and comes back as an event later, so one pump may not be
  // enough. The pushed close events below are already in SDL's queue and need just one.
  ASSERT_TRUE(pump_until(w, [&] { return !reported.empty(); }));
  EXPECT_EQ(reported.back().size, (Size{1200, 700}));
  EXPECT_EQ(reported.back().scale, 2.0f);
  // A lower limit, because one resize may be announced more than once.
  EXPECT_GE(sink.bounds, 1);

  // Captured by reference, so the same hook can refuse the first close and allow the second. The
  // count shows that the hook is asked anew each time, and pump turns false only once the close
  // goes through.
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
  // Events left over from opening are drained and dropped, so that exactly the three pushed below
  // are counted.
  w.pump();
  sink.events.clear();
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = w.id();
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 100;
  e.button.y = 60;
  SDL_PushEvent(&e);
  // The same event variable can be reused because the queued press is already a copy.
  e.type = SDL_KEYDOWN;
  e.key.windowID = w.id();
  e.key.keysym.sym = SDLK_PAGEDOWN;
  e.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&e);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.windowID = w.id();
  const char* path = "/tmp/my designs/ünïcode 100%.vyx";
  // The payload comes from SDL's allocator because whoever takes a drop from the queue releases it
  // with SDL_free. Here that is pump, so the test must not free it.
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
  // SDL delivers a plain path, not a URI, so the bare "%" and the spaces must come through
  // unchanged.
  EXPECT_EQ(dropped->paths, std::vector<std::string>{path});
}

TEST_F(SdlWindowTest, SettingTheCursorAlreadyShownDoesNothing) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 1.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  // Relies on the styles being numbered from 0 up to NotAllowed without gaps. Each one differs
  // from the style before it, so the count ends at NotAllowed's value plus one, and repeating the
  // last style adds nothing.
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
  // A cursor is 32 pixels a side at scale 1. Scales that are not finite or are below 1 fall back
  // to 2 (64 pixels), while ones that are too large are cut to 4, so 8 gives 128.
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
  // At 32 × 32 the centre line is row 16. The upright checks use the same two points with x and y
  // swapped, which is where a quarter turn puts them.
  EXPECT_EQ(px(flat, 10, 16).a, 255);
  EXPECT_EQ(px(flat, 10, 16).r, 0);
  EXPECT_EQ(px(flat, 16, 4).a, 0);
  EXPECT_EQ(px(upright, 16, 10).a, 255);
  EXPECT_EQ(px(upright, 4, 16).a, 0);
  // Steps wrap: a full turn of the rotate arrow is step 0 again.
  auto r0 = *draw_custom_cursor({CustomCursorKind::Rotate, 0}, 2);
  auto r24 = *draw_custom_cursor({CustomCursorKind::Rotate, 24}, 2);
  // Both pictures are drawn at scale 2 and so have equal widths, which the three-iterator
  // std::equal needs.
  for (int32_t y = 0; y < r0.height(); ++y) {
    ASSERT_TRUE(std::equal(r0.row(y).begin(), r0.row(y).end(), r24.row(y).begin()));
  }
}

TEST_F(SdlWindowTest, EachDrawnCursorIsDrawnOncePerCursorAndScale) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  // The second identical call must not draw. Of the later ones only the first Resize does:
  // returning to Rotate 3 after the style's cursor reuses its picture, and Resize 15 is 15 - 12 =
  // 3, since a double-headed arrow looks the same after half a turn of 12 steps. That makes two
  // draws in all.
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
  // The translucent root leaves the frame's alpha below 255, so the comparison with the window
  // also covers blending over white.
  root.size_full().flex_col().gap(6).p(10).bg(Hsla::from_rgb(0xe8eef4, 0.6f));
  for (int i = 0; i < 4; ++i) {
    Element row = div();
    // The rows differ in width (180 to 240 points) and in opacity (0.25 to 1), so an offset or
    // blending error shows in the pixels.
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
    // Taken before the move below: the app owns the window from then on, and this pointer is good
    // only until close_window.
    SdlWindow* desktop = opened->get();
    auto root = app.new_entity<testing::FnView>(testing::FnView{sample_panel});
    Window& window = app.open_window(std::move(*opened), root);
    // Wait until the server has mapped the window, then draw and present.
    pump_until(*desktop, [] { return false; });
    // The wait above has a condition that never holds, so it pumps for the full two seconds. The
    // frame is requested only after that, so that it is presented to a mapped window.
    window.request_frame();
    app.draw_frames();
    ASSERT_NE(desktop->presenter().frame_pixels(), nullptr);
    // Makes sure the comparison covers the shared-memory upload and not the plain image fallback.
    EXPECT_TRUE(desktop->uses_shared_memory());
    auto shown = desktop->read_back();
    ASSERT_TRUE(shown.has_value());
    auto offscreen = window.render_offscreen(scale);
    ASSERT_TRUE(offscreen.has_value());
    ASSERT_EQ(shown->width(), offscreen->width());
    ASSERT_EQ(shown->height(), offscreen->height());
    // The window shows the premultiplied frame over white.
    size_t differing = 0;
    // Mismatches are counted rather than reported one by one: at scale 1 there are 1512 × 982
    // pixels of three channels, over four million checks.
    for (int32_t y = 0; y < shown->height(); ++y) {
      auto s = shown->row(y);
      auto o = offscreen->row(y);
      for (int32_t x = 0; x < shown->width(); ++x) {
        const uint8_t* p = &o[size_t(x) * 4];
        for (int c = 0; c < 3; ++c) {
          // For premultiplied colour, blending over white adds 255 - alpha to each channel. A
          // channel of 64 at alpha 128 shows as 64 + 127 = 191, a clear pixel as 255, and an
          // opaque one keeps its value.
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
  // Two identical fields are needed: one is fed through SDL and the other by the scripted input
  // method, and they must agree after every step. Text measures 7 points per byte, and the caret
  // starts after "ab".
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
  // Each row pairs an SDL event with the scripted step that should have the same effect. For an
  // editing event, start is the caret inside the marked text in characters, here equal to UTF-16
  // units: 2 for "にほ", although that is six bytes. An empty marked text cancels the composition.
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
      // Copying at most one byte less than the buffer leaves the final zero of the cleared event
      // in place.
      std::strncpy(e.text.text, step.text, sizeof e.text.text - 1);
    } else {
      e.type = SDL_TEXTEDITING;
      e.edit.windowID = desktop->id();
      std::strncpy(e.edit.text, step.text, sizeof e.edit.text - 1);
      e.edit.start = step.start;
    }
    SDL_PushEvent(&e);
    desktop->pump();
    // Runs just the one matching step, so the scripted field keeps its state from the earlier
    // steps as the SDL-fed one does.
    run_ime_script(*scripted, {step.same});
    EXPECT_EQ(field->text(), scripted->text());
    EXPECT_EQ(field->marked_bytes(), scripted->marked_bytes());
    EXPECT_EQ(field->caret(), scripted->caret());
    auto marked = field->marked_range();
    // After a commit or a cancel nothing is marked, so the candidate window is expected at the
    // selection instead.
    auto at = field->bounds_for_range(marked ? *marked : field->selected_range()->range);
    EXPECT_EQ(desktop->candidate_rect(), at);
  }
  // Only the two commits remain after "ab"; the cancelled "にほ" leaves no trace.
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
  // The window exposes its presenter as const. The test needs to repaint directly, because the
  // damage of a repaint made inside blink is not returned to it.
  Presenter& p = const_cast<Presenter&>(desktop->presenter());
  auto hidden = [&] {
    // Hiding the caret already repaints its pixels, so the repaint that follows must find nothing
    // left to do.
    desktop->blink(false);
    return p.repaint(app_.texts(), nullptr);  // nothing changed since: no damage
  };
  auto again = hidden();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->damage.empty());
  p.set_caret(caret);
  auto shown = p.repaint(app_.texts(), nullptr);
  ASSERT_TRUE(shown.has_value());
  // The caret at (40, 20), 1 × 16 points, covers pixels 80 to 82 by 40 to 72 at scale 2. One pixel
  // more on each side gives the corners (79, 39) and (83, 73), so 4 × 34 pixels are repainted.
  ASSERT_EQ(shown->damage.size(), 1u);
  // The caret's rectangle at scale 2, with the painter's one-pixel margin.
  EXPECT_EQ(shown->damage[0], (raster::IntRect{79, 39, 83, 73}));
  // The shown frame equals a full render with the caret drawn over the panel.
  DisplayList with = window.display_list();
  // Pushed last so that the caret lies on top of the panel, as it does in the presented frame.
  with.push(Quad{.bounds = caret.bounds, .background = caret.color});
  auto full = render_display_list(with, window.size(), 2.0f, app_.texts(), nullptr);
  ASSERT_TRUE(full.has_value());
  for (int32_t y = 0; y < full->height(); ++y) {
    ASSERT_TRUE(
        std::equal(full->row(y).begin(), full->row(y).end(), shown->pixels->row(y).begin()));
  }
  app_.close_window(window);
}

// Double presses on the title island ask the desktop for its title-bar action (there is no
// window manager under the test server to carry it out); presses elsewhere, single presses and
// other buttons do not, and every press still reaches the framework.
TEST_F(SdlWindowTest, ADoublePressOnTheTitleIslandAsksForTheTitleBarAction) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  Recorder sink;
  w.set_event_sink(&sink);
  w.set_title_island(Bounds{100, 0, 200, 40});
  // The island in points; SDL asks in device pixels.
  EXPECT_TRUE(w.drags_window_at(201, 10));
  // At scale 2 the island covers x from 200 up to 600 and y from 0 up to 80 in device pixels. So
  // (599, 79) is its last pixel, while 199 (99.5 points) and 81 (40.5 points) fall outside.
  EXPECT_TRUE(w.drags_window_at(599, 79));
  EXPECT_FALSE(w.drags_window_at(199, 10));
  EXPECT_FALSE(w.drags_window_at(300, 81));
  w.pump();
  sink.events.clear();
  struct Press {
    int x, y;
    uint8_t button, clicks;
    uint64_t actions_after;
  };
  // The last column is the running total, so a row that must not trigger the action repeats the
  // number above it. Positions are device pixels: (100, 20) is (50, 10) points, left of the
  // island, and (500, 70) is (250, 35), inside it.
  const Press presses[] = {
      {300, 20, SDL_BUTTON_LEFT, 1, 0},   // single press: the window manager drags
      {300, 20, SDL_BUTTON_LEFT, 2, 1},   // double press on the island
      {300, 20, SDL_BUTTON_RIGHT, 2, 1},  // another button
      {100, 20, SDL_BUTTON_LEFT, 2, 1},   // outside the island
      {500, 70, SDL_BUTTON_LEFT, 2, 2},
  };
  for (const Press& p : presses) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = w.id();
    e.button.button = p.button;
    e.button.clicks = p.clicks;
    e.button.x = p.x;
    e.button.y = p.y;
    SDL_PushEvent(&e);
    w.pump();
    EXPECT_EQ(w.title_bar_actions(), p.actions_after) << p.x << "," << p.y;
  }
  // The presses that triggered the action are included: asking the desktop does not consume the
  // event.
  EXPECT_EQ(sink.events.size(), std::size(presses));
  w.set_title_island(std::nullopt);
  EXPECT_FALSE(w.drags_window_at(300, 20));
}

// Another X client drags files onto the window the way file managers do (XDND): the paths
// arrive decoded, one drop each, with the pointer position; other schemes are left out.
TEST_F(SdlWindowTest, FilesDraggedFromAnotherProgramArriveDecodedWithThePointer) {
  auto opened = SdlWindow::open(app_.texts(), {.title = "t", .scale = 2.0f});
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  SdlWindow& w = **opened;
  Recorder sink;
  w.set_event_sink(&sink);
  SDL_SysWMinfo info;
  // SDL reads the version to know which layout of the structure the caller was built with, so it
  // must be set before the call.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(w.id()), &info));
  auto target = uint32_t(info.info.x11.window);
  // A second connection to the same display plays the other program, with its own windows and its
  // own event queue.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  // The pointer and coordinate steps below need the window on screen. Mapping happens while the
  // window pumps, so the state is asked for again on each round.
  ASSERT_TRUE(pump_until(w, [&] {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, target), nullptr);
    bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    // Replies and events from xcb are allocated for the caller, who frees them.
    std::free(a);
    return viewable;
  }));
  auto atom = [&](std::string_view name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()),
                                    nullptr);
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  };
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // The source is never shown. It exists to own the drag selection and to receive the window's
  // answers, which are addressed to it.
  xcb_window_t source = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  xcb_atom_t uri_list = atom("text/uri-list");
  // The dropped data travels through this selection: the server passes the window's request for
  // the list to the owner, so ownership must be in place before the drop.
  xcb_set_selection_owner(c, source, atom("XdndSelection"), XCB_CURRENT_TIME);
  // The pointer over the window at (150, 90) points.
  xcb_warp_pointer(c, XCB_NONE, target, 0, 0, 0, 0, 300, 180);
  // XDND gives positions relative to the root window, packed into one word with x in the high
  // half: (708, 278) becomes 708 << 16 | 278.
  auto root_at = [&] {
    auto* t = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, target, screen->root, 300, 180), nullptr);
    uint32_t xy = (uint32_t(t->dst_x) << 16) | uint16_t(t->dst_y);
    std::free(t);
    return xy;
  }();
  auto message = [&](std::string_view type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = target;
    m.type = atom(type);
    std::copy(data.begin(), data.end(), m.data.data32);
    // An empty event mask sends the message to the client that created the target window, here
    // SDL. The flush matters, since xcb would otherwise hold the request in its buffer.
    xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&m));
    xcb_flush(c);
  };
  // The protocol version, 5, sits in the top byte. The lowest bit stays clear, which says that the
  // types offered are all listed in the message itself.
  message("XdndEnter", {source, 5u << 24, uri_list, 0, 0});
  message("XdndPosition", {source, 0, root_at, XCB_CURRENT_TIME, atom("XdndActionCopy")});
  // The window answers with its status (it takes the list), then gets the drop.
  bool accepted = false;
  // The window answers only while it pumps, and on this same thread, so pumping and polling
  // alternate. The mask 0x7f removes the bit the server sets on events made by another client, and
  // bit 0 of the second word says whether the drop is accepted.
  ASSERT_TRUE(pump_until(w, [&] {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == atom("XdndStatus")) {
        accepted = (m->data.data32[1] & 1) != 0;
      }
      std::free(ev);
    }
    return accepted;
  }));
  message("XdndDrop", {source, 0, XCB_CURRENT_TIME, 0, 0});

  // Serve the window's request for the dropped list while it pumps.
  const std::string list =
      "file:///tmp/my%20designs/a%20b.png\r\nhttps://example.com/x.png\r\n"
      "file:///tmp/%E6%97%A5%E6%9C%AC/100%25.vyx\r\n";
  bool served = false;
  bool finished = false;
  auto serve = [&] {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      uint8_t type = ev->response_type & 0x7f;
      if (type == XCB_SELECTION_REQUEST) {
        auto* r = reinterpret_cast<xcb_selection_request_event_t*>(ev);
        // The list must be in the requestor's property before the notification goes out, because
        // the notification tells the window that it can read it.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, uri_list, 8,
                            uint32_t(list.size()), list.data());
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = r->property;
        n.time = r->time;
        xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&n));
        xcb_flush(c);
        served = true;
      } else if (type == XCB_CLIENT_MESSAGE &&
                 reinterpret_cast<xcb_client_message_event_t*>(ev)->type == atom("XdndFinished")) {
        finished = true;
      }
      std::free(ev);
    }
  };
  std::vector<FileDrop> drops;
  ASSERT_TRUE(pump_until(w, [&] {
    serve();
    // The drops are collected afresh from all recorded events on each round, so the old copies
    // must go first or they would be counted twice.
    drops.clear();
    for (const InputEvent& e : sink.events) {
      if (auto* d = std::get_if<FileDrop>(&e)) drops.push_back(*d);
    }
    // Waiting for the finished message as well lets the window complete the exchange before the
    // source disconnects.
    return drops.size() >= 2 && finished;
  })) << "served " << served << ", drops " << drops.size();
  xcb_disconnect(c);
  // An exact count, so a third drop for the https entry would fail here.
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[0].paths, std::vector<std::string>{"/tmp/my designs/a b.png"});
  EXPECT_EQ(drops[1].paths, std::vector<std::string>{"/tmp/日本/100%.vyx"});
  for (const FileDrop& d : drops) EXPECT_EQ(d.position, (Point{150, 90}));
}

// Layout stays in points whatever the scale, and 1-point borders at whole scales fill whole
// device pixels with nothing spilling beside them.
TEST_F(SdlWindowTest, OneViewHasTheSameBoundsInPointsAtEveryScale) {
  auto build = [](Window&) {
    Element root = div();
    root.size_full().flex_col().items_start().p(10).gap(7);
    Element card = div();
    card.id("card").w(pt(120)).h(pt(40)).border(1, Hsla::from_rgb(0x000000)).bg(
        Hsla::from_rgb(0xffffff));
    root.child(std::move(card));
    Element label = text("Label");
    label.id("label");
    root.child(std::move(label));
    return root;
  };
  // The label's size comes from the font, so no literal is given for it: the first scale's result
  // is the reference for the others.
  std::optional<Bounds> first_card, first_label;
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    App app;
    auto opened = SdlWindow::open(app.texts(), {.title = "t", .scale = scale});
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ((*opened)->scale_factor(), scale);
    auto root = app.new_entity<testing::FnView>(testing::FnView{build});
    Window& window = app.open_window(std::move(*opened), root);
    app.draw_frames();
    auto card = window.bounds_of({ElementId("card")});
    auto label = window.bounds_of({ElementId("label")});
    ASSERT_TRUE(card && label);
    // The root's padding gives the origin (10, 10). The border lies inside the 120 × 40 points and
    // does not enlarge them.
    EXPECT_EQ(*card, (Bounds{10, 10, 120, 40}));
    if (!first_card) first_card = card, first_label = label;
    EXPECT_EQ(*label, *first_label);
    // Scale 1.5 is left out because a 1-point border would be 1.5 pixels wide and could not fill
    // whole pixels.
    if (scale == 1.0f || scale == 2.0f) {
      auto pixels = window.render_offscreen(scale);
      ASSERT_TRUE(pixels.has_value());
      int32_t s = int32_t(scale);
      int32_t mid = (10 + 20) * s;  // a row through the card's middle
      auto at = [&](int32_t x) { return pixels->pixel(x, mid); };
      // At scale 2 the left border is pixels 20 and 21, pixel 22 is the white fill, and pixel 19
      // must stay fully clear because the root paints no background.
      for (int32_t x = 10 * s; x < 11 * s; ++x) EXPECT_EQ(at(x).r, 0) << x;  // the border
      EXPECT_EQ(at(11 * s).r, 255);                                         // inside
      EXPECT_EQ(at(10 * s - 1).a, 0);                                       // outside
    }
    app.close_window(window);
  }
}

}  // namespace
}  // namespace pelm::gui
