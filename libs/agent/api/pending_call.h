// The pending answer of one tool call. The host keeps the `Completer` and answers through it
// once; the caller keeps the `PendingCall` and blocks for the answer, blocks with a time limit,
// or polls with a waker that runs once, on whichever thread answers. Dropping the PendingCall
// abandons the wait: the completer then reports `abandoned()` and its answer is discarded.
//
//   auto [pending, completer] = PendingCall::channel();
//   worker = std::jthread([c = std::move(completer)]() mutable { c.complete(run()); });
//   CallResult answer = pending.wait();
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "agent/api/tool_types.h"

namespace pelm::agent::api {

using CallResult = std::expected<ToolOutput, ToolError>;

namespace detail {
struct Slot;
}

// A weak hold on a call's answer slot, for a watcher (the deadline thread) that must not keep
// the slot alive: once the caller and the host let go of it, completing does nothing.
class SlotWatch {
 public:
  SlotWatch() = default;
  // As `Completer::complete_unless`; false when the slot is gone.
  bool complete_unless(CallResult result, bool unless_started) const;

 private:
  friend class Completer;
  explicit SlotWatch(std::weak_ptr<detail::Slot> slot) : slot_(std::move(slot)) {}
  std::weak_ptr<detail::Slot> slot_;
};

class Completer {
 public:
  Completer(Completer&&) noexcept = default;
  Completer& operator=(Completer&&) noexcept;
  // An unanswered completer answers internal "the call was dropped without an answer".
  ~Completer();

  // Answers the call; false when it was answered already or the caller abandoned it.
  bool complete(CallResult result);
  // True once the caller dropped its PendingCall without taking the answer.
  bool abandoned() const;

  // Marks the call started; false (nothing marked) when it is answered or abandoned already, in
  // which case it must not run.
  bool start();
  // Completes the call unless it is answered already or, with `unless_started`, it has started;
  // true when the answer was stored for the caller. The one decision point for every answer, so
  // a watcher and the host racing for one call cannot both win.
  bool complete_unless(CallResult result, bool unless_started);
  // True once the call is answered or abandoned.
  bool settled() const;
  // A weak hold on this call's slot.
  SlotWatch watch() const;

 private:
  friend class PendingCall;
  explicit Completer(std::shared_ptr<detail::Slot> slot);
  std::shared_ptr<detail::Slot> slot_;
};

class PendingCall {
 public:
  // A pending call and the completer that answers it.
  static std::pair<PendingCall, Completer> channel();
  // A call answered at once (refused at submission, say).
  static PendingCall ready(CallResult result);

  PendingCall(PendingCall&& other) noexcept;
  PendingCall& operator=(PendingCall&&) noexcept;
  ~PendingCall();

  // Blocks until the answer comes. After the answer was delivered once: internal "the answer
  // was already taken".
  CallResult wait();
  // Blocks at most `limit`; nothing when the answer did not come in time (the call still waits).
  std::optional<CallResult> wait_for(std::chrono::steady_clock::duration limit);
  // The answer when there is one; else stores `waker` (replacing an earlier one), which runs
  // once when the answer comes, possibly on another thread, and answers nothing.
  std::optional<CallResult> poll(std::function<void()> waker);

 private:
  PendingCall() = default;
  std::optional<CallResult> take_ready();
  CallResult take_answer(std::unique_lock<std::mutex>& lock);
  void abandon();

  std::optional<CallResult> ready_;
  std::shared_ptr<detail::Slot> slot_;
};

}  // namespace pelm::agent::api
