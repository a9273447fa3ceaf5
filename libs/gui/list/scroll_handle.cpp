/*
 * Stores scroll positions in the state that copies of a handle share.
 */
#include "gui/list/scroll_handle.h"

#include <cmath>

namespace pelm::gui {

void ScrollHandle::set_offset(Point offset) const {
  // NaN or an infinity becomes 0, so that axis returns to the start.
  auto finite_or_zero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  state_->scroll = {-finite_or_zero(offset.x), -finite_or_zero(offset.y)};
}

void ScrollHandle::set_layout(Point scroll, Size max, Bounds bounds) const {
  state_->scroll = scroll;
  state_->max = max;
  state_->bounds = bounds;
}

}  // namespace pelm::gui
