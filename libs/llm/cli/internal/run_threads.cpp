/*
 * Moves bytes between a child process and the rest of a run. The writer feeds standard input while
 * the reader turns output lines into items and sends them to the consumer. The two share a
 * StdinSlot, through which the reader can cut the writer short once a result has arrived or the
 * output has ended. The reader then waits for the child, collects the standard error text, lets
 * the group reap the leader and closes the channel as its last step.
 */
#include "llm/cli/internal/run_threads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/thread_name.h"
#include "json/read.h"
#include "llm/internal/text.h"
#include "platform/process/child_process.h"

namespace pelm::llm::process::internal {

// While a write is under way the descriptor must not be reset here, since its number could be
// reused under the writer. The request is left for write_stdin, which resets the descriptor on its
// way out.
void StdinSlot::close() {
  std::lock_guard lock(mu);
  if (writing) {
    close_requested = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
  } else {
    fd.reset();
  }
}

void write_stdin(const std::shared_ptr<StdinSlot>& slot, const std::string& text, bool keep_open) {
  int fd = -1;
  {
    std::lock_guard lock(slot->mu);
    if (!slot->fd || slot->close_requested) return;
    slot->writing = true;
    fd = slot->fd.get();
  }
  bool failed = false;
  size_t off = 0;
  // The descriptor is used without the lock, which works because close() leaves it alone while
  // `writing` is set. Nothing reads `wake` back, so a poll that starts after a close request
  // returns at once.
  while (off < text.size() && !slot->close_requested) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n > 0) {
      off += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {slot->wake.get(), POLLIN, 0}};
      ::poll(fds, 2, -1);
    } else {
      failed = true;  // EPIPE: the child closed its input
      break;
    }
  }
  std::lock_guard lock(slot->mu);
  slot->writing = false;
  if (failed || slot->close_requested || !keep_open) slot->fd.reset();
}

std::string read_stderr(platform::Fd fd) {
  std::string kept;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    kept.append(buf, size_t(n));
    // Trimming after each chunk bounds the memory: 16384 kept bytes plus a full 8192 make 24576,
    // and the oldest 8192 go. Decoding waits for the end because a cut can fall inside a
    // multi-byte character.
    if (kept.size() > STDERR_KEEP) kept.erase(0, kept.size() - STDERR_KEEP);
  }
  return llm::internal::valid_utf8(kept);
}

namespace {

class Reader {
 public:
  explicit Reader(ReaderArgs& a) : a_(a) {}

  void run() {
    read_lines();
    finish();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void read_lines() {
    std::vector<char> buf(65536);
    auto last_line = Clock::now();
    for (;;) {
      // Only a line end restarts the idle clock, so a child that trickles bytes without a newline
      // still times out.
      const auto left = a_.idle - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_line);
      pollfd p{a_.out.get(), POLLIN, 0};
      const int ready = left.count() <= 0 ? 0 : ::poll(&p, 1, int(std::min<long long>(left.count(), 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (!closed_) time_out();
        last_line = Clock::now();
        continue;
      }
      const ssize_t n = ::read(a_.out.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (take(buf.data(), size_t(n))) last_line = Clock::now();
    }
    // The last line may come without a newline.
    if (!closed_ && !line_.empty()) handle_line();
  }

  // Splits a chunk into lines; true when a line ended in it.
  bool take(const char* p, size_t n) {
    bool ended = false;
    const char* end = p + n;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      const char* stop = lf ? lf + 1 : end;
      // Once a terminal item is out, bytes are still read but dropped, so the child can't block on
      // a full pipe while it exits.
      if (!closed_) line_.append(p, size_t(stop - p));
      p = stop;
      // The newline counts towards the limit. Checking before the line is complete keeps `line_`
      // within one read buffer of MAX_LINE.
      if (!closed_ && line_.size() > MAX_LINE) {
        too_long();
      } else if (lf) {
        ended = true;
        if (!closed_) handle_line();
        line_.clear();
      }
    }
    return ended;
  }

  void too_long() {
    line_.clear();
    line_.shrink_to_fit();
    send(LlmError{.kind = ErrorKind::Protocol, .provider = a_.kind}.with_detail("an event line was too long"), 0);
    a_.group->stop();
    closed_ = true;
  }

  void time_out() {
    const char* agent = a_.kind == ProviderKind::Codex ? "Codex" : "Claude Code";
    std::string text = std::string(agent) + " printed nothing for " + wait_text(a_.idle);
    send(LlmError{.kind = ErrorKind::Timeout, .provider = a_.kind}.with_detail(text), 0);
    a_.group->stop();
    closed_ = true;
  }

  void handle_line() {
    const std::string text = llm::internal::valid_utf8(line_);
    const std::string_view trimmed = llm::internal::trim(text);
    if (trimmed.empty() || trimmed.front() != '{') return;
    auto value = json::read(trimmed);
    if (!value) return;
    a_.parser->line(*value, items_);
    // The items of a line share its size as queue weight, with a floor of 64: a 9000-byte line
    // with 3 items gives 3000 each, a 100-byte line with 4 items gives 64, not 25.
    const size_t weight = std::max<size_t>(line_.size() / std::max<size_t>(items_.size(), 1), 64);
    for (AgentItem& item : items_) {
      if (closed_) break;
      const bool finished = item.has_value() && std::holds_alternative<agent_event::Finished>(*item);
      const bool error = !item.has_value();
      if (error && !item.error().provider) item.error().provider = a_.kind;
      send(std::move(item), weight);
      if (finished) {
        a_.slot->close();
        closed_ = true;
      } else if (error) {
        a_.group->stop();
        closed_ = true;
      }
    }
    items_.clear();
    if (a_.parser->finished()) a_.slot->close();
  }

  // Waits for room; the consumer's cancel closes the channel and wakes it at once.
  void send(AgentItem item, size_t weight) { a_.tx.send(std::move(item), weight); }
  void send(LlmError e, size_t weight) { send(AgentItem(std::unexpected(std::move(e))), weight); }

  void finish() {
    // Closing the input first lets a child that waits for its end exit; otherwise wait_exited
    // could block.
    a_.slot->close();
    const std::optional<int> status = platform::wait_exited(a_.pid);
    RunAccess::set_exited(*a_.group);
    // The join must come before `err_text` is read, as no lock guards that string.
    if (a_.err_thread.joinable()) a_.err_thread.join();
    if (!closed_) {
      LlmError e = a_.parser->end(status.has_value(), status.value_or(0), *a_.err_text);
      e.provider = a_.kind;
      send(std::move(e), 0);
    }
    // This must precede leader_ended: a stop begun here sets `killing_`, which holds back the reap
    // until the last signal is sent.
    if (!a_.group->stopping() && platform::group_alive(a_.pid)) a_.group->stop();
    a_.parser.reset();
    a_.out.reset();
    RunAccess::leader_ended(*a_.group);
    a_.tx.close();
  }

  ReaderArgs& a_;
  std::string line_;
  std::vector<AgentItem> items_;
  bool closed_ = false;
};

}  // namespace

void read_output(ReaderArgs args) {
  base::set_thread_name("cli-out");
  Reader(args).run();
}

}  // namespace pelm::llm::process::internal
