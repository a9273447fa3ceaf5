// A value made on first use and kept: made at most once even when several threads ask at the
// same time, then read without locking. Copies take the value when it has been made.
//
//   Once<std::vector<std::string>> halts;
//   const auto& list = halts.get([&] { return compute(); });   // computed once
//   if (const auto* made = halts.peek()) reuse(*made);          // null until made
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace pelm::editor::internal {

template <class T>
class Once {
 public:
  Once() = default;
  Once(const Once& other) {
    if (const T* v = other.peek()) set(*v);
  }
  Once& operator=(const Once&) = delete;

  // The value, made by `make` on the first call.
  template <class F>
  const T& get(F&& make) const {
    if (!ready_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      if (!ready_.load(std::memory_order_relaxed)) {
        value_.emplace(std::forward<F>(make)());
        ready_.store(true, std::memory_order_release);
      }
    }
    return *value_;
  }
  // The value when made, else null.
  const T* peek() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }
  // The value for a change made with exclusive access to this object, else null.
  T* peek_mut() { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }
  // Forgets the value (exclusive access).
  void reset() {
    ready_.store(false, std::memory_order_release);
    value_.reset();
  }
  // Stores a value (exclusive access).
  void set(T v) {
    value_.emplace(std::move(v));
    ready_.store(true, std::memory_order_release);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> ready_{false};
};

}  // namespace pelm::editor::internal
