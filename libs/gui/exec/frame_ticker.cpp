/*
 * Converts a display's refresh rate into a tick period and drives a frame callback at that period.
 */
#include "gui/exec/frame_ticker.h"

#include <algorithm>
#include <cmath>

namespace pelm::gui {

uint64_t ticker_period_ms(std::optional<double> refresh_hz) {
  double hz = refresh_hz && std::isfinite(*refresh_hz) ? std::clamp(*refresh_hz, 30.0, 240.0)
                                                       : 120.0;  // 1/240 s: half of 120 Hz
  // 60 Hz gives 1000 / 120 = 8.33, rounded to 8 ms; 240 Hz gives 2.08, rounded to 2 ms.
  double ms = std::round(1000.0 / (2.0 * hz));
  return static_cast<uint64_t>(std::max(ms, 1.0));
}

Task frame_ticker(Executor& ex, uint64_t period_ms, std::function<bool()> frame) {
  if (!frame) co_return;
  while (frame()) co_await ex.sleep(std::max<uint64_t>(period_ms, 1));
}

}  // namespace pelm::gui
