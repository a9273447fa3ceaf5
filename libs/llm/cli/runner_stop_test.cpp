/*
 * Tests how a run ends when it is stopped, cancelled, left silent or finished with its pipes still
 * busy. Each test starts a fake agent in a named scenario with short limits, then reads the
 * channel to its end or closes it. The reader closes the channel last, so state that it sets
 * earlier can be checked as soon as collect returns.
 */
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "llm/cli/runner.h"
#include "llm/cli/runner_test_support.h"
#include "llm/testing/test_agent_parser.h"

namespace pelm::llm::process {
namespace {

using namespace std::chrono_literals;
using testing::collect;
using testing::fake_invocation;
using testing::TempDir;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

class RunnerStop : public testing::NoChildLeft {
 protected:
  std::expected<process::Run, LlmError> start(Invocation inv, RunLimits limits = {}) {
    return spawn(ProviderKind::ClaudeCode, std::move(inv), llm::testing::test_agent_parser(), limits);
  }
  // Waits for the first item, then stops the group without dropping the channel, so `end` shows
  // how the child died.
  Strings stop_after_first(process::Run& run) {
    // Waiting for the first item proves that the child is running before the signal is sent.
    Strings items{testing::describe(*run.items.recv())};
    run.group->stop();
    for (Strings rest = collect(run); const auto& s : rest) items.push_back(s);
    return items;
  }
  TempDir dir;
};

TEST_F(RunnerStop, TermFirstKillAfterTheGrace) {
  auto quick = start(fake_invocation(dir, {"quick_term"}), {.grace = 2000ms, .poll = 10ms});
  ASSERT_TRUE(quick);
  auto t0 = Clock::now();
  EXPECT_EQ(stop_after_first(*quick), (Strings{"text:waiting", "error:Protocol:ended with signal 15"}));
  // Well below the 2000 ms grace, so the run ended on SIGTERM (15) without waiting for the kill.
  EXPECT_LT(Clock::now() - t0, 1500ms);

  auto stubborn = start(fake_invocation(dir, {"ignore_term"}), {.grace = 300ms, .poll = 10ms});
  ASSERT_TRUE(stubborn);
  t0 = Clock::now();
  EXPECT_EQ(stop_after_first(*stubborn), (Strings{"text:waiting", "error:Protocol:ended with signal 9"}));
  // 30 polls of 10 ms have to pass before SIGKILL (9) is sent.
  EXPECT_GE(Clock::now() - t0, 300ms);
}

TEST_F(RunnerStop, CancelStopsTheGroupAndTheReaderAtOnce) {
  // A flood fills the bounded queue; the reader then waits, and the cancel must wake it.
  auto run = start(fake_invocation(dir, {"flood"}), {.grace = 200ms, .poll = 10ms});
  ASSERT_TRUE(run);
  const auto deadline = Clock::now() + 10s;
  while (run->items.size() < QUEUE_ITEMS && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Gives the reader time to overfill the queue if the bound didn't hold. The item count is the
  // limit that is reached here; the 32 MiB weight limit would come first only with items averaging
  // over 8192 bytes.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run->items.size(), QUEUE_ITEMS) << "the queue stays bounded";
  run->items.close();
  run->group->stop();
  // Returns only after the reader has left its blocked send and the kill thread is done, so a
  // missed wake-up would hang here.
  run->group->wait_finished();
}

TEST_F(RunnerStop, LeftoverBackgroundProcessIsEnded) {
  const auto pid_file = dir.path / "bg.pid";
  auto run = start(fake_invocation(dir, {"background", pid_file.string()}), {.grace = 500ms, .poll = 10ms});
  ASSERT_TRUE(run);
  EXPECT_EQ(collect(*run), (Strings{"text:hello", "error:Protocol:ended with exit status 0"}));
  // The leader exited by itself; it was the reader that found the group still alive and called
  // stop, before closing the channel.
  EXPECT_TRUE(run->group->stopping());
  pid_t bg = 0;
  std::ifstream(pid_file) >> bg;
  ASSERT_GT(bg, 0);
  // The kill thread may still be at work after the channel has closed, so the process gets some
  // time to go.
  const auto deadline = Clock::now() + 5s;
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The state letter comes two places after the last ')', as the command name may itself contain
    // parentheses. In "412 (sh) Z" that is index 7 + 2 = 9. A zombie counts as gone: it has ended
    // and only awaits its parent.
    return text[text.rfind(')') + 2] == 'Z';
  };
  while (!gone() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone());
}

TEST_F(RunnerStop, SilentChildTimesOut) {
  auto run = start(fake_invocation(dir, {"hang"}), {.grace = 200ms, .idle = 300ms, .poll = 10ms});
  ASSERT_TRUE(run);
  // The timeout is the only item, because it closes the run for the parser's `end` error that the
  // stopped child would otherwise cause.
  EXPECT_EQ(collect(*run), Strings{"error:Timeout:Claude Code printed nothing for 1 second"});
}

TEST_F(RunnerStop, NoDeadlockWithLargeInput) {
  // 8 MiB is far more than a pipe holds by default, so the writer blocks unless the child reads or
  // the slot is closed.
  const std::string input(8u << 20, 'i');
  for (const char* scenario : {"noread", "readall", "writefirst"}) {
    for (bool keep_open : {false, true}) {
      // Kept input stays open until a result, so a child that reads to the end of input before
      // giving one would stall until the idle limit.
      if (keep_open && std::string(scenario) != "noread") continue;
      Invocation inv = fake_invocation(dir, {scenario});
      inv.stdin_text = input;
      inv.keep_stdin_open = keep_open;
      auto run = start(std::move(inv));
      ASSERT_TRUE(run);
      Strings items = collect(*run);
      ASSERT_FALSE(items.empty()) << scenario;
      EXPECT_EQ(items.back(), "finished:fake") << scenario;
    }
  }
}

TEST_F(RunnerStop, FinishedParserClosesKeptInput) {
  Invocation inv = fake_invocation(dir, {"finished_flag"});
  // There is no input text, so the writer returns at once and leaves the pipe open. Closing it is
  // then up to the reader.
  inv.keep_stdin_open = true;
  auto run = start(std::move(inv));
  ASSERT_TRUE(run);
  EXPECT_EQ(collect(*run), Strings{"finished:fake"});
}

}  // namespace
}  // namespace pelm::llm::process
