// The monotonic clock the agent's queue, deadline timer and drain read. Production code uses
// `steady_clock()`; tests hand a `ManualClock` (agent/testing/manual_clock.h) to all three, so
// deadline and budget behaviour is checked without sleeping.
//
//   const queue::Clock& clock = queue::steady_clock();
//   queue::Instant deadline = clock.now() + std::chrono::seconds(60);
#pragma once

#include <chrono>

namespace pelm::agent::queue {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

// The process's steady clock; lives for the whole process.
const Clock& steady_clock();

}  // namespace pelm::agent::queue
