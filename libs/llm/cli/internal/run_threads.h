// The threads of one run (not part of the library's interface).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/channel.h"
#include "llm/cli/runner.h"
#include "platform/process/fd.h"

namespace pelm::llm::process {

// The reader's side of a group.
struct RunAccess {
  static void set_exited(Group& g) { g.exited_ = true; }
  static void leader_ended(Group& g) { g.leader_ended(); }
};

}  // namespace pelm::llm::process

namespace pelm::llm::process::internal {

// The child's standard input, shared by the writer and the reader. The writer never holds the
// lock while it writes: it waits on the pipe and on `wake`, and a close request ends it at once.
struct StdinSlot {
  std::mutex mu;
  platform::Fd fd;    // non-blocking
  platform::Fd wake;  // an eventfd
  bool writing = false;
  std::atomic<bool> close_requested{false};

  void close();
};

void write_stdin(const std::shared_ptr<StdinSlot>& slot, const std::string& text, bool keep_open);

// Reads standard error to the end, keeping the last STDERR_KEEP bytes, decoded as UTF-8.
std::string read_stderr(platform::Fd fd);

struct ReaderArgs {
  ProviderKind kind;
  pid_t pid;
  platform::Fd out;
  std::shared_ptr<StdinSlot> slot;
  std::jthread err_thread;
  std::shared_ptr<std::string> err_text;
  std::unique_ptr<Parser> parser;
  std::shared_ptr<Group> group;
  base::Sender<AgentItem> tx;
  std::chrono::milliseconds idle;
};

void read_output(ReaderArgs args);

}  // namespace pelm::llm::process::internal
