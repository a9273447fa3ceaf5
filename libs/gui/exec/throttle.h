// A throttled action (a redraw asked for in bursts): the first request runs it at once; a
// request less than the interval after the last run schedules one run for the end of the
// interval, and every further request until then folds into that run. So a burst runs the
// action at most once per interval, and the last request of a burst is always followed by a run.
//
//   Throttle redraw(window.executor(), 100, [&] { window.request_frame(); });
//   redraw.request();   // runs now
//   redraw.request();   // 10 ms later: runs once, 100 ms after the first
//   redraw.request();   // in between: nothing more
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/exec/executor.h"

namespace pelm::gui {

inline constexpr uint64_t kRedrawThrottleMs = 100;

class Throttle {
 public:
  Throttle(Executor& ex, uint64_t interval_ms, std::function<void()> action);
  void request();
  // A run is scheduled for the end of the interval.
  bool pending() const { return pending_; }

 private:
  void run(uint64_t now);

  Executor* ex_;
  std::weak_ptr<const void> alive_;
  uint64_t interval_;
  std::function<void()> action_;
  std::optional<uint64_t> last_;
  bool pending_ = false;
  TimerHandle timer_;
};

}  // namespace pelm::gui
