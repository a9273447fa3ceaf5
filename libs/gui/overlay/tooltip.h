// Tooltips: a view built on demand for the element the pointer rests on. The pointer has to
// stay on an element for the delay before its tooltip shows; leaving hides it at once; moving
// straight to another element with a tooltip while one shows switches without a new delay.
// The tooltip sits below its element, above it when there is no room, snapped inside the window.
//
//   TooltipController tips;
//   tips.hover(key_of_button, now_ms);
//   if (auto key = tips.visible(now_ms)) show(build_tooltip(*key));
#pragma once

#include <cstdint>
#include <optional>

#include "gui/element/geometry.h"

namespace pelm::gui {

inline constexpr uint64_t kTooltipDelayMs = 500;
inline constexpr float kTooltipGap = 6;

class TooltipController {
 public:
  explicit TooltipController(uint64_t delay_ms = kTooltipDelayMs) : delay_(delay_ms) {}
  // The pointer is over the element with `key` (none: over nothing with a tooltip).
  void hover(std::optional<uint64_t> key, uint64_t now_ms);
  // The element whose tooltip shows now.
  std::optional<uint64_t> visible(uint64_t now_ms);
  // When the pending tooltip becomes due (for a timer), if one is pending.
  std::optional<uint64_t> due_at() const;

 private:
  uint64_t delay_;
  std::optional<uint64_t> hovered_;
  uint64_t since_ = 0;
  bool showing_ = false;
};

// The tooltip's top-left: centred below `target`, above it when it does not fit below.
Point tooltip_origin(Bounds target, Size tooltip, Size window);

}  // namespace pelm::gui
