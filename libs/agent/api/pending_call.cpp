/*
 * Carries one tool call's answer from the side that runs the call to the side that waits, through
 * a shared slot guarded by its own mutex. Every answer for a slot, whether from a completer, its
 * destructor or a watch, goes through `complete_slot`, which accepts the first and then wakes a
 * blocked waiter or runs the stored waker. The receiving side takes the answer out and lets go of
 * the slot; letting go without taking it marks the slot abandoned.
 */
#include "agent/api/pending_call.h"

#include <condition_variable>
#include <mutex>

namespace pelm::agent::api {

namespace detail {

// The mutex guards all the other fields. `answered` stays true once set, even when an abandoned
// slot discarded the result.
struct Slot {
  std::mutex mutex;
  std::condition_variable answered_cv;
  std::optional<CallResult> answer;
  std::function<void()> waker;
  bool answered = false;
  bool abandoned = false;
  bool started = false;
};

bool complete_slot(Slot& slot, CallResult&& result, bool unless_started) {
  std::function<void()> waker;
  {
    std::lock_guard lock(slot.mutex);
    // With `unless_started`, a started call is left open, so the host's own answer can still
    // arrive later.
    if (slot.answered || (unless_started && slot.started)) return false;
    slot.answered = true;
    if (slot.abandoned) return false;
    slot.answer = std::move(result);
    // Moved out under the lock, so no second completion can find the waker and run it again.
    waker = std::move(slot.waker);
    slot.waker = nullptr;
  }
  slot.answered_cv.notify_all();
  if (waker) waker();  // outside the lock: the waker may poll again
  return true;
}

}  // namespace detail

namespace {

CallResult dropped() {
  return std::unexpected(ToolError{ErrorKind::Internal, "the call was dropped without an answer"});
}

CallResult already_taken() {
  return std::unexpected(ToolError{ErrorKind::Internal, "the answer was already taken"});
}

}  // namespace

Completer::Completer(std::shared_ptr<detail::Slot> slot) : slot_(std::move(slot)) {}

Completer& Completer::operator=(Completer&& other) noexcept {
  if (this != &other) {
    // Answers the call held so far; otherwise its waiter would block for good once the slot is
    // replaced.
    if (slot_) complete(dropped());
    slot_ = std::move(other.slot_);
  }
  return *this;
}

Completer::~Completer() {
  // After a normal answer this completion is refused and changes nothing.
  if (slot_) complete(dropped());
}

bool Completer::complete(CallResult result) { return complete_unless(std::move(result), false); }

bool Completer::complete_unless(CallResult result, bool unless_started) {
  return slot_ && detail::complete_slot(*slot_, std::move(result), unless_started);
}

// Takes the same lock as `complete_slot`, so a racing `unless_started` completion either comes
// first and makes this return false, or comes later and is refused.
bool Completer::start() {
  if (!slot_) return false;
  std::lock_guard lock(slot_->mutex);
  if (slot_->answered || slot_->abandoned) return false;
  slot_->started = true;
  return true;
}

bool Completer::settled() const {
  if (!slot_) return true;
  std::lock_guard lock(slot_->mutex);
  return slot_->answered || slot_->abandoned;
}

SlotWatch Completer::watch() const { return SlotWatch(slot_); }

bool SlotWatch::complete_unless(CallResult result, bool unless_started) const {
  // The shared pointer keeps the slot alive until the completion and its waker have finished.
  std::shared_ptr<detail::Slot> slot = slot_.lock();
  return slot && detail::complete_slot(*slot, std::move(result), unless_started);
}

bool Completer::abandoned() const {
  if (!slot_) return false;
  std::lock_guard lock(slot_->mutex);
  return slot_->abandoned;
}

std::pair<PendingCall, Completer> PendingCall::channel() {
  auto slot = std::make_shared<detail::Slot>();
  PendingCall pending;
  pending.slot_ = slot;
  return {std::move(pending), Completer(std::move(slot))};
}

PendingCall PendingCall::ready(CallResult result) {
  PendingCall pending;
  pending.ready_ = std::move(result);
  return pending;
}

// A moved-from optional stays engaged, so `exchange` empties it; otherwise both handles would
// deliver the ready answer.
PendingCall::PendingCall(PendingCall&& other) noexcept
    : ready_(std::exchange(other.ready_, std::nullopt)), slot_(std::move(other.slot_)) {}

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    abandon();
    ready_ = std::exchange(other.ready_, std::nullopt);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

PendingCall::~PendingCall() { abandon(); }


void PendingCall::abandon() {
  // Taking the answer releases the slot, so a call dropped afterwards is not marked abandoned.
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->abandoned = true;
  slot_->answer.reset();
  slot_->waker = nullptr;
}

std::optional<CallResult> PendingCall::take_ready() {
  if (ready_) {
    CallResult out = std::move(*ready_);
    ready_.reset();
    return out;
  }
  if (!slot_) return already_taken();
  // An empty result guarantees that `slot_` is set; the callers dereference it unchecked.
  return std::nullopt;
}

CallResult PendingCall::wait() {
  if (auto now = take_ready()) return std::move(*now);
  std::unique_lock lock(slot_->mutex);
  slot_->answered_cv.wait(lock, [&] { return slot_->answered; });
  return take_answer(lock);
}

std::optional<CallResult> PendingCall::wait_for(std::chrono::steady_clock::duration limit) {
  if (auto now = take_ready()) return now;
  std::unique_lock lock(slot_->mutex);
  if (!slot_->answered_cv.wait_for(lock, limit, [&] { return slot_->answered; })) return std::nullopt;
  return take_answer(lock);
}

std::optional<CallResult> PendingCall::poll(std::function<void()> waker) {
  if (auto now = take_ready()) return now;
  std::unique_lock lock(slot_->mutex);
  // Checking and storing under one lock means no answer can slip in between and leave the waker
  // unrun.
  if (!slot_->answered) {
    slot_->waker = std::move(waker);
    return std::nullopt;
  }
  return take_answer(lock);
}

CallResult PendingCall::take_answer(std::unique_lock<std::mutex>& lock) {
  std::optional<CallResult> answer = std::move(slot_->answer);
  slot_->answer.reset();
  // Unlocks first, because the reset may destroy the slot together with its mutex.
  lock.unlock();
  slot_.reset();
  return answer ? std::move(*answer) : already_taken();
}

}  // namespace pelm::agent::api
