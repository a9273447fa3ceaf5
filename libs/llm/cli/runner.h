// Runs a command-line agent as a child process in a process group of its own: writes its
// standard input, reads its standard output line by line through the agent's parser, keeps the
// tail of its standard error, and delivers the parser's items on a bounded channel.
//
//   auto run = process::spawn(ProviderKind::ClaudeCode, std::move(inv), std::move(parser), {});
//   if (!run) return show(run.error());
//   while (auto item = run->items.recv()) { ... }   // ends after the channel closes
//   run->group->stop();                            // SIGTERM, then SIGKILL after the grace
//
// Threads of one run: "cli-in" writes standard input, "cli-out" reads the output and waits for
// the child, "cli-err" reads standard error, "cli-kill" forces a stop. None holds a lock across
// a blocking call. The leader stays unreaped until the last group signal has been sent, so a
// signal can never reach a reused group id.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/channel.h"
#include "llm/cli/agent_event.h"
#include "llm/cli/invocation.h"
#include "llm/cli/parser.h"

namespace pelm::llm::process {

inline constexpr size_t MAX_LINE = size_t(64) << 20;   // bytes of one output line
inline constexpr size_t STDERR_KEEP = 16384;           // bytes of standard error kept
inline constexpr size_t QUEUE_ITEMS = 4096;            // items waiting for the consumer
inline constexpr size_t QUEUE_BYTES = size_t(32) << 20;

struct RunLimits {
  std::chrono::milliseconds grace{1500};                // SIGTERM to SIGKILL
  std::chrono::milliseconds idle{15 * 60 * 1000};       // without an output line
  std::chrono::milliseconds poll{50};                   // of the kill thread
};

struct Run;

// The shared handle of a running child's process group.
class Group : public std::enable_shared_from_this<Group> {
 public:
  Group(pid_t pgid, RunLimits limits) : pgid_(pgid), limits_(limits) {}
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group();

  pid_t pgid() const { return pgid_; }
  // SIGTERM to the group, SIGKILL after the grace when anything of it is left; once only, from
  // any thread.
  void stop();
  // Blocks until the leader has been reaped and the kill thread is done.
  void wait_finished();
  bool stopping() const { return stopping_.load(); }

 private:
  friend struct RunAccess;
  friend std::expected<Run, LlmError> spawn(ProviderKind, Invocation, std::unique_ptr<Parser>, RunLimits);
  void leader_ended();
  void kill_loop();
  void reap_if_done(std::unique_lock<std::mutex>& lock);

  const pid_t pgid_;
  const RunLimits limits_;
  std::atomic<bool> exited_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable finished_cv_;
  bool killing_ = false;
  bool leader_done_ = false;
  bool reaped_ = false;
  std::jthread killer_;
  std::jthread reader_, writer_, err_reader_;  // owned here; detached when the last owner is one of them
};

struct Run {
  base::Receiver<AgentItem> items;
  std::shared_ptr<Group> group;
};

// Starts the run. Errors: `Config` "working folder: …", "run folder: …", "run file: …",
// "could not start it: …", "thread: …"; `NotInstalled` "<program> was not found".
std::expected<Run, LlmError> spawn(ProviderKind kind, Invocation inv, std::unique_ptr<Parser> parser,
                                   RunLimits limits);

// "exit status 3", "signal 9", or "an unknown status".
std::string exit_words(std::optional<int> status);

// The last 6 non-blank lines of standard error, trimmed and joined with " · ".
std::string stderr_detail(std::string_view text);

}  // namespace pelm::llm::process
