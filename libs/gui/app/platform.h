// The platform window interface: what a window of the framework needs from the system, and the
// entry through which the system hands it input. The headless window ("headless/headless_window.h")
// is the first implementation; a desktop backend implements the same interface, so views and
// tests do not change with the backend.
//
//   auto platform = std::make_unique<HeadlessWindow>(Size{800, 600}, 2.0f);
//   Window& w = app.open_window(std::move(platform), root_view);
//   // the backend calls sink->dispatch(event) for every input event it receives
#pragma once

#include <string_view>

#include "gui/app/input.h"
#include "gui/element/geometry.h"
#include "gui/element/style.h"

namespace pelm::gui {

class DisplayList;

// Implemented by the framework's window: the system's entry into it.
class PlatformEventSink {
 public:
  virtual ~PlatformEventSink() = default;
  // Every input event enters here, synthetic or not. True when a listener took it.
  virtual bool dispatch(const InputEvent& event) = 0;
  // The content size or the scale factor changed.
  virtual void bounds_changed() = 0;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  // Called once by the framework's window when it takes the platform window over.
  virtual void set_event_sink(PlatformEventSink* sink) = 0;
  // The content area in points, and device pixels per point.
  virtual Size content_size() const = 0;
  virtual float scale_factor() const = 0;
  // Called only when the title changes.
  virtual void set_title(std::string_view title) = 0;
  // Called only when the cursor changes.
  virtual void set_cursor(CursorStyle cursor) = 0;
  // The framework has a new frame to show (desktop backends present it).
  virtual void present(const DisplayList& list) = 0;
};

}  // namespace pelm::gui
