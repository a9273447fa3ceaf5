/*
 * Works out a window's opening place and drawing scale from values handed in, with a fallback for
 * missing or unusable input at each step.
 */
#include "gui/sdl/window_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelm::gui {

Bounds initial_window_bounds(std::span<const DisplayInfo> displays, std::optional<size_t> chosen) {
  if (displays.empty()) return {0, 0, MAX_WINDOW_SIZE.w, MAX_WINDOW_SIZE.h};
  size_t index = chosen && *chosen < displays.size() ? *chosen : 0;
  const Bounds& d = displays[index].bounds;
  // A 1920 × 1080 display gives 1512 × 982 at 204,49; one 800 wide still gets 960, so the window
  // starts 80 left of the display's edge.
  float w = std::clamp(d.w - 64, MIN_WINDOW_SIZE.w, MAX_WINDOW_SIZE.w);
  float h = std::clamp(d.h - 64, MIN_WINDOW_SIZE.h, MAX_WINDOW_SIZE.h);
  // clamp lets NaN through, since every comparison with it is false, so it is replaced here.
  if (std::isnan(w)) w = MAX_WINDOW_SIZE.w;
  if (std::isnan(h)) h = MAX_WINDOW_SIZE.h;
  return {std::round(d.x + (d.w - w) / 2), std::round(d.y + (d.h - h) / 2), w, h};
}

float hidpi_scale(std::optional<std::string_view> gdk_scale, std::optional<double> xft_dpi) {
  double raw = 1;
  double parsed = 0;
  bool from_gdk = false;
  if (gdk_scale) {
    std::string_view s = *gdk_scale;
    // The whole text must parse: "2x" stops early and falls through to the dpi.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
    from_gdk =
        ec == std::errc() && end == s.data() + s.size() && std::isfinite(parsed) && parsed > 0;
  }
  if (from_gdk) {
    raw = parsed;
  } else if (xft_dpi && std::isfinite(*xft_dpi) && *xft_dpi > 0) {
    raw = *xft_dpi / 96.0;
  }
  // 110 dpi is 1.146 raw; times 4 it rounds to 5, giving 1.25.
  return float(std::clamp(std::round(raw * 4) / 4, 1.0, 4.0));
}

std::string describe_bounds(const Bounds& b) {
  auto num = [](float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
  };
  return num(b.x) + "," + num(b.y) + " " + num(b.w) + "x" + num(b.h);
}

}  // namespace pelm::gui
