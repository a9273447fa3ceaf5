/*
 * Carries tool calls from submitting threads to the main thread and decides which still deserve to
 * run. A submission is checked, registered with the deadline timer, counted, sent and then
 * announced through the waker, and a failed send undoes the count and the registration. The
 * draining side reverses those steps for each job before it looks at whether the call is answered
 * or expired. Both ends share the count and the waker.
 */
#include "agent/queue/queue.h"

#include <algorithm>
#include <string>

#include "agent/queue/json_size.h"
#include "agent/util/quote.h"

namespace pelm::agent::queue {

namespace {

api::PendingCall refuse(api::ErrorKind kind, std::string message) {
  return api::PendingCall::ready(std::unexpected(api::ToolError{kind, std::move(message)}));
}

bool known_tool(const std::vector<api::ToolSpec>& tools, std::string_view name) {
  return std::ranges::any_of(tools, [&](const api::ToolSpec& s) { return s.name == name; });
}

}  // namespace

std::vector<api::ToolSpec> AgentHandle::tools() const { return *tools_; }

api::PendingCall AgentHandle::submit(api::ToolCall call) {
  using api::ErrorKind;
  // The name is checked first, so an unknown tool with bad arguments is reported as unknown.
  if (!known_tool(*tools_, call.name)) {
    return refuse(ErrorKind::UnknownTool, "no tool named " + util::quoted(call.name));
  }
  if (call.arguments.is_null()) call.arguments = json::Value::object();
  if (!call.arguments.is_object()) {
    return refuse(ErrorKind::InvalidArguments, "arguments must be a JSON object");
  }
  const size_t size = json_size(call.arguments);
  if (size > limits_.max_argument_bytes) {
    return refuse(ErrorKind::InvalidArguments,
                  "arguments are " + std::to_string(size) + " bytes; at most " +
                      std::to_string(limits_.max_argument_bytes) + " per call");
  }
  auto [pending, completer] = api::PendingCall::channel();
  Job job{std::move(call), clock_->now() + limits_.deadline, Reply(std::move(completer))};
  // Watched before it is sent, so the main thread can never take it out before the entry
  // exists (and so leave the entry behind).
  job.timer = timer_ ? timer_ : &timer();
  job.watch_key = job.timer->watch(job.deadline, job.reply.watch());
  // Copied out before the send, since a sent job belongs to the receiving side and the failure
  // path still needs both.
  Timer* const watcher = job.timer;
  const Timer::Key key = job.watch_key;
  // Counted before the send: the main thread may take the job at once, and its decrement would
  // otherwise wrap the unsigned count below zero.
  shared_->queued.fetch_add(1);
  const base::SendStatus status = sender_->try_send(job);
  if (status != base::SendStatus::Sent) {
    shared_->queued.fetch_sub(1);
    watcher->forget(key);
    if (status == base::SendStatus::Full) {
      return refuse(ErrorKind::Busy, std::to_string(limits_.capacity) +
                                         " calls are already waiting; try again shortly");
    }
    return refuse(ErrorKind::Closed, "the app is no longer running");
  }
  std::shared_ptr<const std::function<void()>> waker;
  {
    // Only the pointer is copied under the lock. The waker then runs unlocked, so it may itself
    // call set_waker, and the copy keeps it alive if it is replaced meanwhile.
    std::lock_guard lock(shared_->mutex);
    waker = shared_->waker;
  }
  if (waker && *waker) (*waker)();
  return std::move(pending);
}

AgentQueue::AgentQueue(base::Receiver<Job> receiver, std::shared_ptr<Shared> shared,
                       const Clock& clock, Timer* timer)
    : receiver_(std::move(receiver)), shared_(std::move(shared)), clock_(&clock), timer_(timer) {}

void AgentQueue::set_waker(std::function<void()> waker) {
  auto callback = std::make_shared<const std::function<void()>>(std::move(waker));
  std::lock_guard lock(shared_->mutex);
  shared_->waker = std::move(callback);
}

std::optional<Job> AgentQueue::next_waiting(size_t& handled) {
  while (std::optional<Job> job = receiver_->try_recv()) {
    shared_->queued.fetch_sub(1);
    if (job->timer) job->timer->forget(job->watch_key);
    // Tested before the deadline, so a call the timer has already answered is only counted and
    // dropped.
    if (job->reply.settled()) {
      ++handled;
      continue;
    }
    // A call is expired at the very instant of its deadline, not just after it.
    if (clock_->now() < job->deadline) return job;
    ++handled;
    std::move(*job).finish(std::unexpected(timeout_error()));
  }
  return std::nullopt;
}

std::pair<std::shared_ptr<AgentHandle>, AgentQueue> channel(std::vector<api::ToolSpec> tools,
                                                            QueueLimits limits, const Clock& clock,
                                                            Timer* timer) {
  auto [tx, rx] = base::make_channel<Job>({.capacity = std::max<size_t>(1, limits.capacity)});
  auto shared = std::make_shared<Shared>();
  // The constructor is private, so make_shared could not reach it; this friend function can.
  std::shared_ptr<AgentHandle> handle(new AgentHandle());
  handle->sender_.emplace(std::move(tx));
  handle->limits_ = limits;
  handle->tools_ = std::make_shared<const std::vector<api::ToolSpec>>(std::move(tools));
  handle->shared_ = shared;
  handle->clock_ = &clock;
  handle->timer_ = timer;
  return {std::move(handle), AgentQueue(std::move(rx), std::move(shared), clock, timer)};
}

}  // namespace pelm::agent::queue
