// The headless platform window: a window without a display for tests, benchmarks and the
// self-checks. It reports a size and scale of its own choosing, records the title and cursor the
// framework hands it, and sends synthetic input through the same entry a desktop window uses.
//
//   auto platform = std::make_unique<HeadlessWindow>(Size{1200, 800}, 2.0f);
//   HeadlessWindow* headless = platform.get();
//   Window& w = app.open_window(std::move(platform), root);
//   app.draw_frames();
//   headless->send(SyntheticInput{Click{{40, 12}}});   // move, press, release
//   CursorStyle c = headless->cursor();
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "gui/app/platform.h"

namespace pelm::gui {

// Scripted inputs and the events each becomes (all without modifier keys unless given):
// Click: move to the point, left press, left release (click count 1). Hover: move. Key: one key
// down with the key's name. Wheel: a pixel delta (0, amount). WheelLines: a line delta
// (0, amount). Press: left press. Drag: move with the left button held. Release: left release.
struct Click {
  Point at;
};
struct Hover {
  Point at;
};
struct Key {
  Modifiers modifiers;
  std::string key;
};
struct Wheel {
  Point at;
  float amount = 0;
};
struct WheelLines {
  Point at;
  float amount = 0;
};
struct Press {
  Point at;
};
struct Drag {
  Point at;
};
struct Release {
  Point at;
};

using SyntheticInput = std::variant<Click, Hover, Key, Wheel, WheelLines, Press, Drag, Release>;

// The platform events of one scripted input, in order.
std::vector<InputEvent> synthetic_events(const SyntheticInput& input);

class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(Size size, float scale);

  void set_event_sink(PlatformEventSink* sink) override { sink_ = sink; }
  Size content_size() const override { return size_; }
  float scale_factor() const override { return scale_; }
  void set_title(std::string_view title) override;
  void set_cursor(CursorStyle cursor) override { cursor_ = cursor; }
  void present(const DisplayList&) override { ++presented_; }

  // Sends the events of `input` to the window, in order; false when no window is attached.
  bool send(const SyntheticInput& input);
  // Sends one platform event.
  bool send_event(const InputEvent& event);
  // Changes the size or scale, as a desktop window's resize would.
  void resize(Size size, float scale);

  const std::string& title() const { return title_; }
  uint64_t title_changes() const { return title_changes_; }
  CursorStyle cursor() const { return cursor_; }
  uint64_t presented() const { return presented_; }

 private:
  PlatformEventSink* sink_ = nullptr;
  Size size_;
  float scale_;
  std::string title_;
  uint64_t title_changes_ = 0;
  CursorStyle cursor_ = CursorStyle::Arrow;
  uint64_t presented_ = 0;
};

}  // namespace pelm::gui
