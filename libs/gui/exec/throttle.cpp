#include "gui/exec/throttle.h"

namespace pelm::gui {

Throttle::Throttle(Executor& ex, uint64_t interval_ms, std::function<void()> action)
    : ex_(&ex), alive_(ex.lifetime()), interval_(interval_ms), action_(std::move(action)) {}

void Throttle::run(uint64_t now) {
  last_ = now;
  if (action_) action_();
}

void Throttle::request() {
  // The window (and its executor) may be gone while its view still holds this.
  if (pending_ || alive_.expired() || ex_->closed()) return;
  uint64_t now = ex_->now_ms();
  if (!last_ || now < *last_ || now - *last_ >= interval_) {
    run(now);
    return;
  }
  pending_ = true;
  timer_ = ex_->after(*last_ + interval_ - now, [this] {
    pending_ = false;
    run(ex_->now_ms());
  });
}

}  // namespace pelm::gui
