#include "agent/queue/clock.h"

namespace pelm::agent::queue {

namespace {
class Steady final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& steady_clock() {
  static const Steady clock;
  return clock;
}

}  // namespace pelm::agent::queue
