// A one-shot channel between code on the interface thread and a task that awaits one value (a
// prompt's answer, a panel's chosen path). The task resumes on the executor's next turn after
// the value is sent; when every copy of the sender is dropped without sending, it resumes with
// none, so a task never waits for an answer that cannot come.
//
//   auto [tx, rx] = one_shot<int>(ex);
//   reply->on_answer = [tx](int pressed) { tx.send(pressed); };
//   ...                                       // inside a task:
//   std::optional<int> pressed = co_await rx;
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "gui/exec/executor.h"

namespace pelm::gui {

template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot(Executor& ex);

namespace internal {
template <class T>
struct OneShotState {
  std::optional<T> value;
  bool closed = false;
  Waker waiter;

  void close() {
    if (closed) return;
    closed = true;
    Waker w = std::exchange(waiter, {});
    w.wake();
  }
};

// Shared by the copies of one sender: the last copy to go closes the channel.
template <class T>
struct SenderGuard {
  std::shared_ptr<OneShotState<T>> state;
  ~SenderGuard() {
    if (state) state->close();
  }
};
}  // namespace internal

template <class T>
class OneShotSender {
 public:
  // The first value sent is kept; later ones are ignored.
  void send(T value) const {
    internal::OneShotState<T>& s = *guard_->state;
    if (s.closed) return;
    s.value = std::move(value);
    s.close();
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot<T>(Executor& ex);
  explicit OneShotSender(std::shared_ptr<internal::SenderGuard<T>> g) : guard_(std::move(g)) {}
  std::shared_ptr<internal::SenderGuard<T>> guard_;
};

template <class T>
class OneShotReceiver {
 public:
  auto operator co_await() {
    struct Awaiter {
      Executor& ex;
      std::shared_ptr<internal::OneShotState<T>> state;
      bool await_ready() const noexcept { return state->closed; }
      void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        state->waiter = ex.waker(h);
      }
      std::optional<T> await_resume() { return std::move(state->value); }
    };
    return Awaiter{*ex_, state_};
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot<T>(Executor& ex);
  OneShotReceiver(Executor& ex, std::shared_ptr<internal::OneShotState<T>> s)
      : ex_(&ex), state_(std::move(s)) {}
  Executor* ex_;
  std::shared_ptr<internal::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot(Executor& ex) {
  auto state = std::make_shared<internal::OneShotState<T>>();
  auto guard = std::make_shared<internal::SenderGuard<T>>();
  guard->state = state;
  return {OneShotSender<T>(std::move(guard)), OneShotReceiver<T>(ex, std::move(state))};
}

}  // namespace pelm::gui
