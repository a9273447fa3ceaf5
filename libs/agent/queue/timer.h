// The deadline watcher: answers calls that waited in the queue past their deadline with a
// timeout, without running them. One process-wide instance (`timer()`) runs on the thread
// "agent-deadlines", started on first use and never joined; tests make their own instance on a
// manual clock and call `fire_due` instead of running the thread.
//
//   Timer::Key key = timer().watch(deadline, completer.watch());
//   timer().forget(key);   // the call left the queue in time: the entry goes at once
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "agent/api/pending_call.h"
#include "agent/queue/clock.h"

namespace pelm::agent::queue {

// The answer of a call that waited too long.
api::ToolError timeout_error();

class Timer {
 public:
  // Ordered by deadline, then by submission, so equal deadlines fire in submission order.
  using Key = std::pair<Instant, uint64_t>;

  explicit Timer(const Clock& clock);

  // Registers a deadline; wakes the thread when it is the new earliest.
  Key watch(Instant deadline, api::SlotWatch slot);
  // Drops an entry (a no-op when it already fired).
  void forget(Key key);
  // Answers every entry whose deadline is not later than now, unless its call started; returns
  // how many entries it removed.
  size_t fire_due();
  // Entries not yet fired or forgotten.
  size_t watched() const;
  // The deadline thread's body: fires due entries and sleeps until the next deadline.
  [[noreturn]] void run();

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, api::SlotWatch> deadlines_;
  std::atomic<uint64_t> sequence_ = 0;
};

// The process-wide timer on the steady clock; the first call starts its thread.
Timer& timer();

}  // namespace pelm::agent::queue
