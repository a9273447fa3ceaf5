/*
 * Tracks the hovered key and when hovering began. The switch from waiting to showing happens only
 * inside visible, so that has to be called once due_at is reached.
 */
#include "gui/overlay/tooltip.h"

#include "gui/overlay/anchored.h"

namespace pelm::gui {

void TooltipController::hover(std::optional<uint64_t> key, uint64_t now_ms) {
  // Repeated moves over the same element must not restart its delay.
  if (key == hovered_) return;
  bool was_showing = showing_ && hovered_.has_value();
  hovered_ = key;
  since_ = now_ms;
  // Moving from a shown tooltip straight to another element shows its tooltip at once.
  showing_ = was_showing && key.has_value();
}

std::optional<uint64_t> TooltipController::visible(uint64_t now_ms) {
  if (!hovered_) return std::nullopt;
  // The first comparison keeps the unsigned subtraction from wrapping when now_ms is earlier than
  // since_.
  if (!showing_ && now_ms >= since_ && now_ms - since_ >= delay_) showing_ = true;
  return showing_ ? hovered_ : std::nullopt;
}

std::optional<uint64_t> TooltipController::due_at() const {
  if (!hovered_ || showing_) return std::nullopt;
  return since_ + delay_;
}

Point tooltip_origin(Bounds target, Size tooltip, Size window) {
  float x = target.x + (target.w - tooltip.w) / 2;
  float below = target.y + target.h + kTooltipGap;
  float y =
      below + tooltip.h + kAnchorMargin <= window.h ? below : target.y - kTooltipGap - tooltip.h;
  return anchored_origin({x, y}, Corner::TopLeft, tooltip, window);
}

}  // namespace pelm::gui
