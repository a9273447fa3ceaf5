// Where the main window opens and at what scale it draws: its size from the display (less 64
// points a side, kept between 960 × 600 and 1512 × 982), centred, and the HiDPI scale from the
// desktop's settings in quarter steps.
//
//   std::vector<DisplayInfo> displays = list_displays();
//   Bounds b = initial_window_bounds(displays, std::nullopt);      // centred on the main one
//   float scale = hidpi_scale(getenv("GDK_SCALE"), xft_dpi);       // 1, 1.25 … 4
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/element/geometry.h"

namespace pelm::gui {

// One display in the system's order (the first is the main display).
struct DisplayInfo {
  std::string name;
  Bounds bounds;         // origin and size in points
  float refresh_hz = 0;  // 0 when the display does not say
};

inline constexpr Size MIN_WINDOW_SIZE{960, 600};
inline constexpr Size MAX_WINDOW_SIZE{1512, 982};

// The window's bounds on display `chosen` (the main display when none or out of range),
// centred; 1512 × 982 at the origin when there is no display at all.
Bounds initial_window_bounds(std::span<const DisplayInfo> displays, std::optional<size_t> chosen);

// Device pixels per point: `GDK_SCALE` when it holds a number, else the X resource "Xft.dpi"
// over 96, else 1; rounded to quarter steps and kept within 1 … 4.
float hidpi_scale(std::optional<std::string_view> gdk_scale, std::optional<double> xft_dpi);

// "x,y WxH" of a display's bounds, for the listing of displays.
std::string describe_bounds(const Bounds& b);

}  // namespace pelm::gui
