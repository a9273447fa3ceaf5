// The road of a tool call from any thread to the main thread. `AgentHandle` (the application's
// ToolHost) checks a call, queues it with a deadline and wakes the main thread; `AgentQueue`,
// the main thread's end, hands out the calls still worth running in submission order. Every
// accepted call is answered exactly once: by its tool through the job's `Reply`, by the
// deadline timer while it still waits, or with "the call was dropped without an answer" when
// its reply is dropped unsent.
//
//   auto [handle, queue] = queue::channel(specs::tool_specs(), QueueLimits{});
//   queue.set_waker([&] { wake_main_thread(); });
//   PendingCall pending = handle.submit(ToolCall{.name = "init"});      // any thread
//   size_t handled = 0;                                                 // main thread, per tick
//   while (auto job = queue.next_waiting(handled)) {
//     if (job->start()) std::move(*job).finish(run(job->call));
//   }
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "agent/api/pending_call.h"
#include "agent/api/tool_host.h"
#include "agent/queue/clock.h"
#include "agent/queue/timer.h"
#include "base/channel.h"

namespace pelm::agent::queue {

using api::CallResult;

struct QueueLimits {
  size_t capacity = 64;                  // calls waiting at once; 0 is raised to 1
  size_t max_argument_bytes = 1 << 20;   // arguments as compact JSON
  Duration deadline = std::chrono::seconds(60);
};

// The state the handle and the queue share.
struct Shared {
  std::mutex mutex;
  std::shared_ptr<const std::function<void()>> waker;  // under `mutex`
  std::atomic<size_t> queued = 0;  // put into the channel and not yet taken out
};

// The answering end of one call. Moving it hands the answer on (to a worker thread, an edit
// in progress); the moved-from reply answers nothing. Dropped unsent, it answers internal
// "the call was dropped without an answer".
class Reply {
 public:
  explicit Reply(api::Completer completer) : completer_(std::move(completer)) {}

  // Answers the call; true when the answer was stored for the caller.
  bool send(CallResult result) { return completer_.complete_unless(std::move(result), false); }
  // Marks the call started; false when it must not run.
  bool start() { return completer_.start(); }
  // True once the call is answered or its caller gave up.
  bool settled() const { return completer_.settled(); }
  api::SlotWatch watch() const { return completer_.watch(); }

 private:
  api::Completer completer_;
};

// One queued call.
struct Job {
  api::ToolCall call;  // arguments never null
  Instant deadline;
  Reply reply;
  Timer* timer = nullptr;  // the watcher of the deadline, told when the job leaves the queue
  Timer::Key watch_key{};

  // Marks the call started; the main thread runs a tool only after this returned true.
  bool start() { return reply.start(); }
  // Answers the call and disposes of the job.
  void finish(CallResult result) && { reply.send(std::move(result)); }
};

class AgentQueue;

class AgentHandle final : public api::ToolHost {
 public:
  std::vector<api::ToolSpec> tools() const override;
  api::PendingCall call(api::ToolCall call) override { return submit(std::move(call)); }

  // Checks, queues and wakes; never waits. A refused call is answered before this returns.
  api::PendingCall submit(api::ToolCall call);

 private:
  friend std::pair<std::shared_ptr<AgentHandle>, AgentQueue> channel(
      std::vector<api::ToolSpec>, QueueLimits, const Clock&, Timer*);
  AgentHandle() = default;

  std::optional<base::Sender<Job>> sender_;
  QueueLimits limits_;
  std::shared_ptr<const std::vector<api::ToolSpec>> tools_;
  std::shared_ptr<Shared> shared_;
  const Clock* clock_ = nullptr;
  Timer* timer_ = nullptr;  // nullptr: the process-wide timer, started on the first queued call
};

class AgentQueue {
 public:
  // The next call still worth running, in submission order, or nothing when none waits. Calls
  // answered (timed out) or abandoned while waiting are disposed of unrun, and one that is
  // found past its deadline is answered with the timeout; each adds one to `handled`.
  std::optional<Job> next_waiting(size_t& handled);
  // Calls submitted and not yet taken out.
  size_t queued() const { return shared_->queued.load(); }
  // The callback that wakes the main thread after each queued call, replacing an earlier one.
  void set_waker(std::function<void()> waker);
  // Closes the receiving side: later submissions are refused with "the app is no longer
  // running", and waiting calls are answered with "the call was dropped without an answer".
  void close() { receiver_->close(); }

 private:
  friend std::pair<std::shared_ptr<AgentHandle>, AgentQueue> channel(
      std::vector<api::ToolSpec>, QueueLimits, const Clock&, Timer*);
  AgentQueue(base::Receiver<Job> receiver, std::shared_ptr<Shared> shared, const Clock& clock,
             Timer* timer);

  std::optional<base::Receiver<Job>> receiver_;
  std::shared_ptr<Shared> shared_;
  const Clock* clock_;
  Timer* timer_;
};

// The handle and queue of one channel over `tools`. Tests pass their own clock and timer.
std::pair<std::shared_ptr<AgentHandle>, AgentQueue> channel(std::vector<api::ToolSpec> tools,
                                                            QueueLimits limits,
                                                            const Clock& clock = steady_clock(),
                                                            Timer* timer = nullptr);

}  // namespace pelm::agent::queue
