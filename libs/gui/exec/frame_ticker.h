// A frame ticker for animations such as a camera glide: it calls `frame` at once and then once
// per period until `frame` answers false (the animation ended) or its handle is dropped. The
// period follows the display: half a refresh interval, for a refresh rate clamped to 30…240 Hz
// (1/240 s when the rate is unknown), in whole milliseconds of the interface clock (at least 1).
//
//   glide_task_ = ex.spawn(frame_ticker(ex, ticker_period_ms(display_hz), [this] {
//     return glide_frame();                          // false once the glide has arrived
//   }));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/exec/executor.h"

namespace pelm::gui {

uint64_t ticker_period_ms(std::optional<double> refresh_hz);

Task frame_ticker(Executor& ex, uint64_t period_ms, std::function<bool()> frame);

}  // namespace pelm::gui
