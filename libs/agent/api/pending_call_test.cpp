/*
 * Exercises the channel between a waiting caller and an answering host, on one thread and across
 * two. The cases cover an answer before, during and after a wait, the single delivery, either side
 * being dropped, and the waker. They check both ends: what `complete` returns to the host and what
 * the caller receives.
 */
#include "agent/api/pending_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace pelm::agent::api {
namespace {

using namespace std::chrono_literals;

// Throws when the result is an error or its first part is not text, which fails the test that
// called it.
std::string text_of(const CallResult& result) {
  return std::get<TextContent>(result.value().content.at(0)).text;
}

TEST(PendingCall, AnswerGivenBeforeTheWait) {
  auto [pending, completer] = PendingCall::channel();
  EXPECT_TRUE(completer.complete(ToolOutput::text("early")));
  EXPECT_EQ(text_of(pending.wait()), "early");
}

TEST(PendingCall, AnswerGivenDuringTheWaitFromAnotherThread) {
  auto [pending, completer] = PendingCall::channel();
  std::jthread answering([c = std::move(completer)]() mutable {
    // The delay makes it likely that `wait` is already blocked; the test holds in either order.
    std::this_thread::sleep_for(20ms);
    c.complete(ToolOutput::text("later"));
  });
  EXPECT_EQ(text_of(pending.wait()), "later");
}

TEST(PendingCall, WaitForGivesUpAndTheCallStillAnswers) {
  auto [pending, completer] = PendingCall::channel();
  // Timing out keeps the slot, so the handle can be waited on again below.
  EXPECT_FALSE(pending.wait_for(1ms).has_value());
  EXPECT_TRUE(completer.complete(ToolOutput::text("after")));
  auto answer = pending.wait_for(1s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_of(*answer), "after");
}

TEST(PendingCall, GivesOneAnswerOnly) {
  auto [pending, completer] = PendingCall::channel();
  EXPECT_TRUE(completer.complete(ToolOutput::text("one")));
  EXPECT_FALSE(completer.complete(ToolOutput::text("two")));
  EXPECT_EQ(text_of(pending.wait()), "one");
  // The first `wait` released the slot, so this one returns the error at once instead of blocking.
  CallResult again = pending.wait();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), (ToolError{ErrorKind::Internal, "the answer was already taken"}));
}

TEST(PendingCall, ReadyDeliversOnceAndCarriesRefusals) {
  PendingCall pending = PendingCall::ready(std::unexpected(ToolError{ErrorKind::Busy, "full"}));
  // A ready call has no slot: `poll` returns the stored refusal and drops the waker without
  // running it.
  auto first = pending.poll([] {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->error().kind, ErrorKind::Busy);
  EXPECT_EQ(pending.wait().error().message, "the answer was already taken");
}

TEST(PendingCall, DroppingTheHandleAbandonsTheCall) {
  auto [pending, completer] = PendingCall::channel();
  EXPECT_FALSE(completer.abandoned());
  { PendingCall gone = std::move(pending); }
  EXPECT_TRUE(completer.abandoned());
  EXPECT_FALSE(completer.complete(ToolOutput::text("nobody reads this")));
}

TEST(PendingCall, DroppingTheCompleterAnswersInternal) {
  auto [pending, completer] = PendingCall::channel();
  { Completer gone = std::move(completer); }
  CallResult answer = pending.wait();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (ToolError{ErrorKind::Internal, "the call was dropped without an answer"}));
}

TEST(PendingCall, WakerRunsOnceOnTheAnsweringThread) {
  auto [pending, completer] = PendingCall::channel();
  std::atomic<int> runs = 0;
  std::promise<std::thread::id> woken_on;
  EXPECT_FALSE(pending.poll([&] { ++runs; }).has_value());
  // A later poll replaces the waker: only the last one runs.
  EXPECT_FALSE(pending
                   .poll([&] {
                     ++runs;
                     woken_on.set_value(std::this_thread::get_id());
                   })
                   .has_value());
  // Written on the answering thread and read after the inner block ends, where the `jthread`
  // destructor has joined it, so a plain variable is enough.
  std::thread::id answering_id;
  {
    std::jthread answering([&, c = std::move(completer)]() mutable {
      answering_id = std::this_thread::get_id();
      c.complete(ToolOutput::text("done"));
      // Refused as a second answer, so the waker does not run again and "done" is kept.
      c.complete(ToolOutput::text("again"));
    });
  }
  EXPECT_EQ(woken_on.get_future().get(), answering_id);
  // Two wakers were passed but the count is 1, so the replaced one did not run.
  EXPECT_EQ(runs.load(), 1);
  // The answer is there already, so this waker is neither stored nor run and the count stays 1.
  auto answer = pending.poll([&] { ++runs; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_of(*answer), "done");
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace pelm::agent::api
