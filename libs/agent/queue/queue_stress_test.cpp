// Several threads submit calls with tiny deadlines and drop some of their pending calls at
// random while the main thread drains and the process timer fires: every call that is still
// waited on is answered exactly once, and the queue's count returns to zero.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "agent/queue/queue.h"

namespace pelm::agent::queue {
namespace {

using namespace std::chrono_literals;

TEST(AgentQueueStress, EveryWaitingCallerIsAnsweredOnce) {
  auto [handle, queue] = channel({{.name = "read"}}, QueueLimits{.capacity = 8, .deadline = 200us});
  std::atomic<bool> submitting = true;
  std::atomic<int> answered_twice = 0, unanswered = 0, answered = 0, sent_twice = 0;

  std::vector<std::jthread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t, h = handle] {
      std::mt19937 rng(t);
      for (int i = 0; i < 400; ++i) {
        api::PendingCall pending = h->submit({.name = "read"});
        if (rng() % 3 == 0) continue;  // dropped at once
        if (auto now = pending.poll([] {})) {
          ++answered;  // refused at submission
          continue;
        }
        auto answer = pending.wait_for(5s);
        if (!answer) ++unanswered;
        else ++answered;
        if (pending.wait().error().message != "the answer was already taken") ++answered_twice;
      }
    });
  }
  std::jthread closer([&] {
    for (auto& c : callers) c.join();
    submitting = false;
  });

  size_t handled = 0;
  while (submitting.load() || queue.queued() > 0) {
    while (auto job = queue.next_waiting(handled)) {
      if (!job->start()) continue;
      if (!job->reply.send(api::ToolOutput::text("ok"))) {
        // the caller gave up while the call ran; a second send must still be refused
      }
      if (job->reply.send(api::ToolOutput::text("again"))) ++sent_twice;
    }
    std::this_thread::yield();
  }
  closer.join();
  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_EQ(answered_twice.load(), 0);
  EXPECT_EQ(sent_twice.load(), 0);
  EXPECT_EQ(queue.queued(), 0u);
  EXPECT_GT(answered.load(), 0);
}

}  // namespace
}  // namespace pelm::agent::queue
