/*
 * Works out the caret's phase, and the wait until it next changes, from the time since the epoch,
 * so the blink task stores no phase of its own.
 */
#include "gui/exec/caret_blink.h"

namespace pelm::gui {

namespace {
uint64_t elapsed(uint64_t epoch_ms, uint64_t now_ms) {
  return now_ms > epoch_ms ? now_ms - epoch_ms : 0;
}
}  // namespace

bool caret_visible(uint64_t epoch_ms, uint64_t now_ms) {
  return (elapsed(epoch_ms, now_ms) / kCaretBlinkMs) % 2 == 0;
}

uint64_t caret_blink_delay(uint64_t epoch_ms, uint64_t now_ms) {
  // At 600 ms elapsed the wait is 531 - 70 = 461 ms, ending at 1061, just inside the next visible
  // phase.
  return kCaretBlinkMs + 1 - elapsed(epoch_ms, now_ms) % kCaretBlinkMs;
}

Task caret_blink(Executor& ex, std::function<std::optional<uint64_t>()> epoch,
                 std::function<void()> redraw) {
  for (;;) {
    std::optional<uint64_t> e = epoch ? epoch() : std::nullopt;
    if (!e) co_return;
    co_await ex.sleep(caret_blink_delay(*e, ex.now_ms()));
    if (redraw) redraw();
  }
}

}  // namespace pelm::gui
