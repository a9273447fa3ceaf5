/*
 * Carries work from other threads onto the event loop, and lets coroutines there sleep on timers
 * that are cancelled to wake them.
 */
#include "mcp/core/loop.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace pelm::mcp {

void LoopGate::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // Posting under the lock means that no post can still be using the executor once `close` has
  // returned.
  if (exec_) asio::post(*exec_, std::move(work));
}

void LoopGate::close() {
  std::lock_guard lock(mutex_);
  exec_.reset();
}

asio::awaitable<void> Notifier::wait(asio::steady_timer::time_point deadline) {
  std::error_code ec;
  if (deadline == asio::steady_timer::time_point::max()) {
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  // A deadline waiter sleeps on a timer of its own, which a notify of the shared one cancels.
  auto own = std::make_shared<asio::steady_timer>(timer_.get_executor(), deadline);
  // This waiter can outlast a sleep ended by its deadline; the weak pointer then finds nothing to
  // cancel.
  timer_.async_wait([weak = std::weak_ptr<asio::steady_timer>(own)](std::error_code) {
    if (auto t = weak.lock()) t->cancel();
  });
  co_await own->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void Task::abort() {
  if (finished_ || aborted_) return;
  aborted_ = true;
  // The timer is not owned, so it must outlive its registration through `set_wait`.
  if (wait_ != nullptr) wait_->cancel();
}

void Task::finish(std::optional<json::Value> output) {
  finished_ = true;
  // An abort before this point discards the output; one after it does nothing.
  output_ = aborted_ ? std::nullopt : std::move(output);
  done_.cancel();
}

asio::awaitable<std::optional<json::Value>> Task::join() {
  // Cancelling wakes present waiters only, so a `join` that starts after `finish` must see the
  // flag and skip the sleep.
  while (!finished_) {
    std::error_code ec;
    co_await done_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return aborted_ ? std::nullopt : output_;
}

}  // namespace pelm::mcp
