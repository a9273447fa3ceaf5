/*
 * Holds the watched deadlines in a sorted map, so the earliest is at the front. watch and forget
 * edit the map under the mutex from the calling threads. run loops on one thread: fire_due takes
 * out and answers what is due, and when nothing was due the thread sleeps until the front deadline
 * or a notify.
 */
#include "agent/queue/timer.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/thread_name.h"

namespace pelm::agent::queue {

api::ToolError timeout_error() {
  return {api::ErrorKind::Timeout,
          "the call waited in the queue past its deadline and did not run (nothing changed); the "
          "app is busy, try again"};
}

Timer::Timer(const Clock& clock) : clock_(clock) {}

Timer::Key Timer::watch(Instant deadline, api::SlotWatch slot) {
  const Key key{deadline, sequence_.fetch_add(1)};
  std::lock_guard lock(mutex_);
  const bool earliest = deadlines_.empty() || key < deadlines_.begin()->first;
  deadlines_.emplace(key, std::move(slot));
  // A later deadline needs no wake, as the thread already sleeps no longer than the front one.
  if (earliest) wake_.notify_one();
  return key;
}

void Timer::forget(Key key) {
  std::lock_guard lock(mutex_);
  // No notify here: the thread may wake at the old deadline, find nothing due and sleep again.
  deadlines_.erase(key);
}

size_t Timer::watched() const {
  std::lock_guard lock(mutex_);
  return deadlines_.size();
}

size_t Timer::fire_due() {
  std::vector<api::SlotWatch> due;
  {
    std::lock_guard lock(mutex_);
    const Instant now = clock_.now();
    while (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
      due.push_back(std::move(deadlines_.begin()->second));
      deadlines_.erase(deadlines_.begin());
    }
  }
  // Runs after the lock is released, so completing a call may re-enter watch or forget without
  // deadlocking on mutex_.
  for (const api::SlotWatch& slot : due) slot.complete_unless(std::unexpected(timeout_error()), true);
  return due.size();
}

void Timer::run() {
  for (;;) {
    if (fire_due() > 0) continue;
    std::unique_lock lock(mutex_);
    if (deadlines_.empty()) {
      wake_.wait(lock);
    } else {
      const Duration left = deadlines_.begin()->first.first - clock_.now();
      wake_.wait_for(lock, left < Duration::zero() ? Duration::zero() : left);
    }
  }
}

Timer& timer() {
  static Timer* const instance = [] {
    auto* t = new Timer(steady_clock());  // lives as long as the process
    try {
      std::jthread([t] {
        base::set_thread_name("agent-deadlines");
        t->run();
      }).detach();
    } catch (...) {
      std::fputs("spawn the agent deadline thread\n", stderr);
      std::abort();
    }
    return t;
  }();
  return *instance;
}

}  // namespace pelm::agent::queue
