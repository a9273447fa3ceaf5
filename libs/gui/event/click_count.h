// Counts clicks: a press within the double-click time and distance of the previous press of the
// same button counts one more (2, then 3, ...); anything else starts again at 1. Synthetic
// presses that carry their own count keep it.
//
//   ClickCounter c;
//   uint32_t n = c.press(MouseButton::Left, {10, 10}, now_ms);   // 1, then 2 on a quick repeat
#pragma once

#include <cstdint>
#include <optional>

#include "gui/app/input.h"

namespace pelm::gui {

struct ClickSettings {
  uint64_t double_click_ms = 500;
  float double_click_distance = 4;  // points, on each axis
};

class ClickCounter {
 public:
  explicit ClickCounter(ClickSettings s = {}) : settings_(s) {}
  // The count of a press at `at` (milliseconds on the interface clock).
  uint32_t press(MouseButton button, Point position, uint64_t at_ms);
  // A synthetic press: keeps `count` and makes it the base of the next real press.
  uint32_t synthetic(MouseButton button, Point position, uint64_t at_ms, uint32_t count);

 private:
  ClickSettings settings_;
  struct Last {
    MouseButton button;
    Point position;
    uint64_t at_ms;
    uint32_t count;
  };
  std::optional<Last> last_;
};

}  // namespace pelm::gui
