/*
 * Compares each press with the stored previous one to extend or restart a run of clicks, and
 * replaces that record every time, for synthetic presses too.
 */
#include "gui/event/click_count.h"

#include <cmath>

namespace pelm::gui {

uint32_t ClickCounter::press(MouseButton button, Point position, uint64_t at_ms) {
  uint32_t count = 1;
  // Checking the order of the times first keeps the unsigned subtraction from wrapping when the
  // clock steps back.
  if (last_ && last_->button == button && at_ms >= last_->at_ms &&
      at_ms - last_->at_ms <= settings_.double_click_ms &&
      std::fabs(position.x - last_->position.x) <= settings_.double_click_distance &&
      std::fabs(position.y - last_->position.y) <= settings_.double_click_distance &&
      last_->count < UINT32_MAX)
    count = last_->count + 1;
  last_ = Last{button, position, at_ms, count};
  return count;
}

uint32_t ClickCounter::synthetic(MouseButton button, Point position, uint64_t at_ms,
                                 uint32_t count) {
  last_ = Last{button, position, at_ms, count};
  return count;
}

}  // namespace pelm::gui
