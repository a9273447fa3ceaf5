// A clock that moves only when a test moves it, safe to read from any thread.
//
//   ManualClock clock;
//   clock.advance(std::chrono::seconds(61));
#pragma once

#include <atomic>

#include "agent/queue/clock.h"

namespace pelm::agent::testing {

class ManualClock final : public queue::Clock {
 public:
  queue::Instant now() const override { return queue::Instant(queue::Duration(ticks_.load())); }
  void advance(queue::Duration by) { ticks_ += by.count(); }

 private:
  std::atomic<queue::Duration::rep> ticks_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

}  // namespace pelm::agent::testing
