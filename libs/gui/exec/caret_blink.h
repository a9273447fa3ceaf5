// Caret blinking: the caret is solid for 530 ms from the instant it last became solid (every
// edit or caret move resets that instant, the epoch), hidden for the next 530 ms, and so on. The
// blink task waits on a timer until 1 ms past the next phase change and redraws only the caret
// there, so a blinking caret costs two small redraws a second and no frame in between.
//
//   blink_ = ex.spawn(caret_blink(ex, [this]() -> std::optional<uint64_t> {
//     return editing ? std::optional(epoch_ms) : std::nullopt;   // none: the task ends
//   }, [this] { send_overlay(); }));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/exec/executor.h"

namespace pelm::gui {

inline constexpr uint64_t kCaretBlinkMs = 530;

// Whether the caret shows at `now_ms` (even phases since the epoch); a clock before the epoch
// counts as the epoch.
bool caret_visible(uint64_t epoch_ms, uint64_t now_ms);
// The wait until 1 ms after the next phase change: 531 − (elapsed mod 530) ms.
uint64_t caret_blink_delay(uint64_t epoch_ms, uint64_t now_ms);

// Each turn asks `epoch` for the instant the caret last became solid; with one it waits for the
// next phase change and calls `redraw`; without one (nothing is edited any more) it ends.
Task caret_blink(Executor& ex, std::function<std::optional<uint64_t>()> epoch,
                 std::function<void()> redraw);

}  // namespace pelm::gui
