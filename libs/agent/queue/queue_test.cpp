/*
 * Drives both ends of the channel from a single thread, with a manual clock and a timer that is
 * fired by hand. Time moves only when a test advances it, so the order of submission, expiry,
 * draining and answering is fixed by the test. The cases follow a call through refusal, queueing,
 * timeout, abandonment, start and answer. Many also check the queue's count or the timer's
 * entries, which must fall back once calls leave.
 */
#include "agent/queue/queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/testing/manual_clock.h"

namespace pelm::agent::queue {
namespace {

using api::ErrorKind;
using api::ToolCall;
using api::ToolError;
using namespace std::chrono_literals;

std::vector<api::ToolSpec> two_tools() { return {{.name = "read"}, {.name = "edit"}}; }

// One channel wired to its own clock and timer. The member order matters: the timer is built from
// the clock, so the clock comes first, and the queue and handle, declared last, are destroyed
// before the timer they point to.
struct Rig {
  explicit Rig(QueueLimits limits = {}) : timer(clock) {
    auto [h, q] = channel(two_tools(), limits, clock, &timer);
    handle = std::move(h);
    queue.emplace(std::move(q));
  }
  testing::ManualClock clock;
  Timer timer;
  std::shared_ptr<AgentHandle> handle;
  std::optional<AgentQueue> queue;
};

// Polls without waiting. A call that is still pending or that succeeded yields an Internal error
// whose text matches no expected refusal, so the comparison fails with a readable message instead
// of blocking.
ToolError refusal(api::PendingCall& pending) {
  auto answer = pending.poll([] {});
  if (!answer || answer->has_value()) return {ErrorKind::Internal, "not refused at once"};
  return answer->error();
}

// Calling value() on an error answer throws, so an unexpected failure ends the test here.
std::string answer_text(const CallResult& r) {
  return std::get<api::TextContent>(r.value().content.at(0)).text;
}

TEST(AgentHandle, RefusesBeforeQueueing) {
  struct Case {
    ToolCall call;
    ToolError want;
  };
  // The "nope" case has bad arguments too and shows that the name is judged first. The
  // 500-character name shows that quoted names are cut to 200 characters plus an ellipsis, and the
  // embedded NUL shows that it is printed as an escape.
  const Case cases[] = {
      {{.name = "reed"}, {ErrorKind::UnknownTool, "no tool named \"reed\""}},
      {{.name = "READ"}, {ErrorKind::UnknownTool, "no tool named \"READ\""}},
      {{.name = std::string("re\0ad", 5)}, {ErrorKind::UnknownTool, "no tool named \"re\\0ad\""}},
      {{.name = "nope", .arguments = json::Value::array()},
       {ErrorKind::UnknownTool, "no tool named \"nope\""}},
      {{.name = std::string(500, 'x')},
       {ErrorKind::UnknownTool, "no tool named \"" + std::string(200, 'x') + "\xE2\x80\xA6\""}},
      {{.name = "read", .arguments = json::Value::array()},
       {ErrorKind::InvalidArguments, "arguments must be a JSON object"}},
      {{.name = "read", .arguments = "text"},
       {ErrorKind::InvalidArguments, "arguments must be a JSON object"}},
      {{.name = "read", .arguments = 3}, {ErrorKind::InvalidArguments, "arguments must be a JSON object"}},
      {{.name = "read", .arguments = false},
       {ErrorKind::InvalidArguments, "arguments must be a JSON object"}},
  };
  Rig rig;
  for (const Case& c : cases) {
    api::PendingCall pending = rig.handle->submit(c.call);
    EXPECT_EQ(refusal(pending), c.want) << c.call.name;
  }
  // Refusals happen before the count is raised or a deadline is registered, so neither leaves a
  // trace.
  EXPECT_EQ(rig.queue->queued(), 0u);
  EXPECT_EQ(rig.timer.watched(), 0u);
}

TEST(AgentHandle, ArgumentLimitIsInclusive) {
  // {"a":"xxxx"} is 12 bytes.
  Rig rig(QueueLimits{.max_argument_bytes = 12});
  api::PendingCall fits = rig.handle->submit({.name = "read", .arguments = {{"a", "xxxx"}}});
  // The braces take 2 bytes, the key 3, the colon 1 and the five-letter string 7, which makes 13,
  // one over the limit.
  api::PendingCall over = rig.handle->submit({.name = "read", .arguments = {{"a", "xxxxx"}}});
  EXPECT_EQ(refusal(over), (ToolError{ErrorKind::InvalidArguments,
                                      "arguments are 13 bytes; at most 12 per call"}));
  // An empty poll means the call was accepted and is still waiting for its answer.
  EXPECT_FALSE(fits.poll([] {}));
  EXPECT_EQ(rig.queue->queued(), 1u);
}

TEST(AgentHandle, NullArgumentsBecomeAnEmptyObject) {
  // The limit equals the 2 bytes of {}. Were null measured before it is replaced, its 4 bytes
  // would be refused, so this also fixes the order of the two steps.
  Rig rig(QueueLimits{.max_argument_bytes = 2});
  api::PendingCall pending = rig.handle->submit({.name = "read", .arguments = nullptr});
  size_t handled = 0;
  auto job = rig.queue->next_waiting(handled);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->call.arguments, json::Value::object());
}

TEST(AgentHandle, FullQueueNamesTheConfiguredCapacity) {
  struct Case {
    size_t capacity, holds;
  };
  // Capacity 0 is raised to 1 when the channel is made, so one call fits, while the message still
  // quotes the configured 0.
  for (const Case c : {Case{0, 1}, Case{3, 3}}) {
    Rig rig(QueueLimits{.capacity = c.capacity});
    std::vector<api::PendingCall> waiting;
    for (size_t i = 0; i < c.holds; ++i) waiting.push_back(rig.handle->submit({.name = "read"}));
    api::PendingCall refused = rig.handle->submit({.name = "read"});
    EXPECT_EQ(refusal(refused),
              (ToolError{ErrorKind::Busy, std::to_string(c.capacity) +
                                              " calls are already waiting; try again shortly"}));
    EXPECT_EQ(rig.queue->queued(), c.holds);
    size_t handled = 0;
    // Taking a job out frees its place even though the job is dropped unanswered right here.
    EXPECT_TRUE(rig.queue->next_waiting(handled));
    api::PendingCall again = rig.handle->submit({.name = "read"});
    EXPECT_FALSE(again.poll([] {})) << "accepted once a place is free";
  }
}

TEST(AgentHandle, ClosedQueueRefusesAndAnswersWhatWaited) {
  Rig rig;
  api::PendingCall waiting = rig.handle->submit({.name = "read"});
  rig.queue->close();
  // Closing has already answered the waiting call, so this wait returns although no other thread
  // is running.
  CallResult dropped = waiting.wait();
  EXPECT_EQ(dropped.error(), (ToolError{ErrorKind::Internal, "the call was dropped without an answer"}));
  api::PendingCall late = rig.handle->submit({.name = "read"});
  EXPECT_EQ(refusal(late), (ToolError{ErrorKind::Closed, "the app is no longer running"}));
}

TEST(AgentHandle, WakesTheMainThreadOncePerQueuedCall) {
  Rig rig;
  // A plain int is enough because submit runs the waker on the calling thread, before it returns.
  int wakes = 0;
  rig.queue->set_waker([&] { ++wakes; });
  auto a = rig.handle->submit({.name = "read"});
  auto refused = rig.handle->submit({.name = "nope"});
  auto b = rig.handle->submit({.name = "edit"});
  EXPECT_EQ(wakes, 2);
}

TEST(AgentQueue, HandsOutCallsInSubmissionOrder) {
  Rig rig;
  std::vector<api::PendingCall> pending;
  for (int i = 0; i < 5; ++i) pending.push_back(rig.handle->submit({.name = "read", .arguments = {{"i", i}}}));
  EXPECT_EQ(rig.queue->queued(), 5u);
  size_t handled = 0;
  for (int i = 0; i < 5; ++i) {
    auto job = rig.queue->next_waiting(handled);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->call.arguments["i"], i);
    ASSERT_TRUE(job->start());
    std::move(*job).finish(api::ToolOutput::text(std::to_string(i)));
    EXPECT_EQ(answer_text(pending[i].wait()), std::to_string(i));
  }
  EXPECT_FALSE(rig.queue->next_waiting(handled));
  // Only calls disposed of unrun are counted as handled; those handed out are not.
  EXPECT_EQ(handled, 0u);
  EXPECT_EQ(rig.queue->queued(), 0u);
  EXPECT_EQ(rig.timer.watched(), 0u) << "entries go when their calls leave the queue";
}

TEST(AgentQueue, TimerAnswersWaitingCallsInSubmissionOrder) {
  Rig rig(QueueLimits{.deadline = 5s});
  std::vector<int> order;
  std::vector<api::PendingCall> pending;
  for (int i = 0; i < 3; ++i) {
    pending.push_back(rig.handle->submit({.name = "read"}));
    // The empty poll leaves a callback behind, which records the order in which the answers
    // arrive.
    EXPECT_FALSE(pending.back().poll([&order, i] { order.push_back(i); }));
  }
  rig.clock.advance(4s);
  // At 4 s none of the 5 s deadlines is due; one second later all three are, exactly on the limit.
  EXPECT_EQ(rig.timer.fire_due(), 0u);
  rig.clock.advance(1s);
  EXPECT_EQ(rig.timer.fire_due(), 3u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto& p : pending) EXPECT_EQ(p.wait().error(), timeout_error());
  size_t handled = 0;
  // The timer answers calls but leaves their jobs in the queue. This drain removes the three,
  // counts them as handled and brings the queued count to zero.
  EXPECT_FALSE(rig.queue->next_waiting(handled)) << "timed-out calls never run";
  EXPECT_EQ(handled, 3u);
  EXPECT_EQ(rig.queue->queued(), 0u);
}

TEST(AgentQueue, ExpiredCallFoundBeforeTheTimerIsAnsweredWithTheTimeout) {
  Rig rig(QueueLimits{.deadline = 5s});
  api::PendingCall late = rig.handle->submit({.name = "read"});
  // The clock reaches the deadline but the timer is never fired, so the drain itself has to notice
  // the expiry. The second call is submitted at 5 s and expires at 10 s, so it is still handed
  // out.
  rig.clock.advance(5s);
  api::PendingCall next = rig.handle->submit({.name = "edit"});
  size_t handled = 0;
  auto job = rig.queue->next_waiting(handled);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->call.name, "edit");
  EXPECT_EQ(handled, 1u);
  EXPECT_EQ(late.wait().error(), timeout_error());
}

TEST(AgentQueue, TimerNeverAnswersAStartedCall) {
  Rig rig(QueueLimits{.deadline = 5s});
  api::PendingCall pending = rig.handle->submit({.name = "edit"});
  size_t handled = 0;
  auto job = rig.queue->next_waiting(handled);
  ASSERT_TRUE(job && job->start());
  // Even an entry that was still registered must not win against a started call.
  rig.timer.watch(rig.clock.now(), job->reply.watch());
  // Both the entry just added and the call's original 5 s deadline are now past, yet the started
  // call must stay unanswered until its own result arrives.
  rig.clock.advance(10s);
  rig.timer.fire_due();
  EXPECT_FALSE(pending.poll([] {}));
  std::move(*job).finish(api::ToolOutput::text("done late"));
  EXPECT_EQ(answer_text(pending.wait()), "done late");
}

TEST(AgentQueue, AbandonedCallIsDisposedOfUnrun) {
  Rig rig;
  { api::PendingCall gone = rig.handle->submit({.name = "edit"}); }
  // The first pending call was destroyed at the end of its block, which marks its job as settled.
  // The drain skips that job, counts it and goes on to this one.
  api::PendingCall kept = rig.handle->submit({.name = "read"});
  size_t handled = 0;
  auto job = rig.queue->next_waiting(handled);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->call.name, "read");
  EXPECT_EQ(handled, 1u);
}

TEST(AgentQueue, JobDroppedUnsentAnswersInternal) {
  Rig rig;
  api::PendingCall pending = rig.handle->submit({.name = "read"});
  size_t handled = 0;
  { auto job = rig.queue->next_waiting(handled); ASSERT_TRUE(job && job->start()); }
  // The job ended with its block after being started but without a send, so its reply answered for
  // it. The first wait takes that answer, and a second wait reports that it is gone.
  EXPECT_EQ(pending.wait().error(),
            (ToolError{ErrorKind::Internal, "the call was dropped without an answer"}));
  EXPECT_EQ(pending.wait().error(), (ToolError{ErrorKind::Internal, "the answer was already taken"}));
}

// Being handed out does not guarantee that a call may run: an answer can still land between
// next_waiting and start, so the result of start decides.
TEST(AgentQueue, StartRefusesACallAnsweredAfterItWasTakenOut) {
  Rig rig(QueueLimits{.deadline = 5s});
  api::PendingCall pending = rig.handle->submit({.name = "read"});
  size_t handled = 0;
  auto job = rig.queue->next_waiting(handled);
  ASSERT_TRUE(job);
  job->reply.watch().complete_unless(std::unexpected(timeout_error()), true);  // the timer won
  EXPECT_FALSE(job->start());
  EXPECT_EQ(pending.wait().error(), timeout_error());
}

}  // namespace
}  // namespace pelm::agent::queue
