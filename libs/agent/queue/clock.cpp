#include "agent/queue/clock.h"

namespace pelm::agent::queue {

namespace {
class Steady final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& steady_clock() {
  // Never destroyed: the deadline thread reads it until the process ends.
  static const Steady* const clock = new Steady;
  return *clock;
}

}  // namespace pelm::agent::queue
