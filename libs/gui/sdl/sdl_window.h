// The desktop window: an SDL2 window on the X11 video driver (native X11, or XWayland in a
// Wayland session) that implements the framework's platform window. It turns SDL's events into
// the framework's input (presses without a count, so the window counts clicks), presents each
// frame through the CPU presenter, uploading only the changed rectangles through X11 shared
// memory (a plain image upload where the server lacks it), shows the cursors the framework asks
// for, reports its bounds, activation and close requests to hooks, and lists the displays.
//
//   auto sdl = SdlWindow::open(app.texts(), {.title = "poster.vyx — Vyx Design"});
//   if (!sdl) { print("pelm-app: cannot open the window: " + sdl.error().message); return 1; }
//   SdlWindow* desktop = sdl->get();
//   Window& w = app.open_window(std::move(*sdl), root);
//   desktop->on_should_close([] { return confirm_close(); });
//   SdlRunLoop(app).run();                // until the last window closes ("sdl/run_loop.h")
//
// Sizes are points everywhere; the window converts them to device pixels only where it talks to
// SDL and X11. Text typed on the keyboard reaches the focused field only when the key press was
// not handled (by a key listener, a binding, or a waiting prompt, which takes every key).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/platform.h"
#include "gui/present/presenter.h"
#include "gui/sdl/drawn_cursor.h"
#include "gui/sdl/window_geometry.h"

union SDL_Event;
struct SDL_Cursor;

namespace pelm::gui {

class TextSystem;
class KeyboardLayout;
class IconSource;
class TextInputHandler;

struct SdlError {
  std::string message;
};

struct SdlWindowOptions {
  std::string title;
  std::optional<size_t> display;  // the display to centre on (else the main one)
  bool focus = true;              // take the focus on opening
  // Overrides the desktop's scale (tests); else `GDK_SCALE`, then "Xft.dpi".
  std::optional<float> scale;
};

// What `on_bounds` reports: the content size in points, device pixels per point, refresh rate.
struct WindowBounds {
  Size size;
  float scale = 1;
  float refresh_hz = 0;
};

// The canvas layer beneath the interface: composited by the presenter here. A later GPU
// presentation on the same window replaces what this handle does, not its callers.
struct CanvasLayerHandle {
  uint32_t window_id = 0;  // SDL's id of the window the layer belongs to
};

class SdlWindow final : public PlatformWindow {
 public:
  // Opens a window; fails with SDL's or the X server's reason when no window can be made.
  static std::expected<std::unique_ptr<SdlWindow>, SdlError> open(TextSystem& texts,
                                                                  SdlWindowOptions options);
  // The displays in the system's order, the main one first; their bounds in device pixels, as
  // the X server has them (`open` divides them by the scale before placing the window).
  static std::expected<std::vector<DisplayInfo>, SdlError> displays();
  ~SdlWindow() override;

  void set_event_sink(PlatformEventSink* sink) override { sink_ = sink; }
  Size content_size() const override { return size_; }
  float scale_factor() const override { return scale_; }
  void set_title(std::string_view title) override;
  void set_cursor(CursorStyle cursor) override;
  void present(const DisplayList& list) override;

  // Handles the events waiting in SDL's queue; false once the window has closed. Events of
  // other windows are dropped: with several windows use the run loop, which hands each window
  // its own.
  bool pump();
  // Handles one event taken from SDL's queue; false when the event is not this window's. The
  // caller keeps ownership of a drop's payload (SDL_free it after).
  bool handle_event(const SDL_Event& event);
  // Asks the close hook as the window's close button does; closes unless it answers false.
  void request_close();
  bool is_open() const { return open_; }
  // The desktop's scale for this window changed (it moved to another display, or the setting
  // changed): the window keeps its size in points and the next frame renders at the new scale.
  void set_scale(float scale);
  // Hooks: return false from `should_close` to keep the window open.
  void on_should_close(std::function<bool()> fn) { should_close_ = std::move(fn); }
  void on_bounds(std::function<void(const WindowBounds&)> fn) { on_bounds_ = std::move(fn); }
  void on_activation(std::function<void(bool)> fn) { on_activation_ = std::move(fn); }
  void set_icon_source(IconSource* icons) { icons_ = icons; }
  // The canvas layer beneath the interface, following the backing scale.
  CanvasLayerHandle install_canvas() const { return {id_}; }
  void set_canvas(CanvasFrame frame) { presenter_.set_canvas(std::move(frame)); }

  // The caret the focused field posts; `blink` shows or hides it, repainting only its pixels.
  void post_caret(std::optional<CaretPost> caret);
  void blink(bool visible);
  // Where the input method's candidate window was placed last (points): at the marked text.
  std::optional<Bounds> candidate_rect() const { return candidate_; }

  WindowBounds bounds() const;
  uint32_t id() const { return id_; }
  CursorStyle cursor() const { return cursor_; }
  // The title island (points): a press and drag there moves the window, and a double press
  // performs the desktop's title-bar action (maximise or restore). None turns it off.
  void set_title_island(std::optional<Bounds> island);
  const std::optional<Bounds>& title_island() const { return island_; }
  // True where a press at device pixel (x, y) of the content hands the window to the window
  // manager to move (inside the title island).
  bool drags_window_at(int32_t x, int32_t y) const;
  // Title-bar actions asked of the desktop so far (double presses on the island).
  uint64_t title_bar_actions() const { return title_bar_actions_; }
  // A drawn canvas cursor in place of the style's (none returns to the style's). Each drawn
  // cursor is drawn once per (cursor, scale); setting the one in force does nothing.
  void set_custom_cursor(std::optional<CustomCursor> cursor);
  uint64_t custom_cursor_draws() const { return custom_draws_; }
  // Cursor changes that reached the system (a style already shown changes nothing).
  uint64_t cursor_changes() const { return cursor_changes_; }
  // Open and closed hands drawn so far (once per hand and scale).
  uint64_t hand_cursor_draws() const { return hand_draws_; }
  bool uses_shared_memory() const;
  const Presenter& presenter() const { return presenter_; }
  // The window's pixels as the X server holds them (tests): premultiplied RGBA, opaque.
  std::optional<raster::Pixmap> read_back() const;

 private:
  struct Native;
  SdlWindow(TextSystem& texts, SdlWindowOptions options);
  void handle_window_event(const void* event);
  void send(const InputEvent& event);
  void update_size();
  float desktop_scale() const;
  SDL_Cursor* cursor_for(CursorStyle style);
  void handle_key(const SDL_Event& event);
  // Re-reads the desktop's scale for the display the window is on now.
  void follow_display();
  // The focused field's text-input handler, when the framework's window has one.
  TextInputHandler* text_input() const;
  void compose(const char* text, int start, int length);
  void commit(const char* text);
  // Places the input method's candidate window at the marked text (else the selection).
  void place_candidates();
  void upload(const PresentedFrame& frame);
  // Shows the kept frame again (the server lost the window's contents).
  void upload_all();

  TextSystem& texts_;
  IconSource* icons_ = nullptr;
  SdlWindowOptions options_;
  std::unique_ptr<Native> native_;
  PlatformEventSink* sink_ = nullptr;
  Presenter presenter_;
  Size size_;
  float scale_ = 1;
  uint32_t id_ = 0;
  bool open_ = false;
  CursorStyle cursor_ = CursorStyle::Arrow;
  uint64_t cursor_changes_ = 0;
  std::optional<CustomCursor> custom_;
  uint64_t custom_draws_ = 0;
  uint64_t hand_draws_ = 0;
  std::optional<Bounds> candidate_;
  std::optional<Bounds> island_;
  uint64_t title_bar_actions_ = 0;
  // The last key press was handled: the text it types is dropped.
  bool swallow_text_ = false;
  std::unique_ptr<KeyboardLayout> layout_;
  std::function<bool()> should_close_;
  std::function<void(const WindowBounds&)> on_bounds_;
  std::function<void(bool)> on_activation_;
};

}  // namespace pelm::gui
