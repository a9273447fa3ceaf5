/*
 * Starts an agent process and manages the life of its process group. Folders and files are
 * prepared before the child exists, then the pipes are handed to the writer, reader and standard
 * error threads. Group decides when the leader may be reaped: both the reader and the kill thread
 * report to it, and the later of them triggers the reap. Two text helpers turn a wait status and
 * standard error into words for messages.
 */
#include "llm/cli/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/thread_name.h"
#include "llm/cli/internal/run_threads.h"
#include "llm/cli/run_folder.h"
#include "llm/internal/text.h"
#include "platform/process/child_process.h"

namespace pelm::llm::process {
namespace {

LlmError config(std::string_view label, std::string_view why) {
  return LlmError{.kind = ErrorKind::Config}.with_detail(std::string(label) + ": " + std::string(why));
}

// Stops at the first failure and leaves behind what was already made. Each file goes through the
// same folder walk as the working folder, and only its last name is opened in the result.
std::expected<void, LlmError> prepare_folders(const Invocation& inv) {
  if (auto dir = llm::internal::open_private_folder(inv.cwd); !dir) return std::unexpected(config("working folder", dir.error()));
  for (const RunFile& f : inv.files) {
    auto dir = llm::internal::open_private_folder(f.path.parent_path());
    if (!dir) return std::unexpected(config("run folder", dir.error()));
    auto written = llm::internal::write_private_file(dir->get(), f.path.filename().string(), f.text);
    if (!written) return std::unexpected(config("run file", written.error()));
  }
  return {};
}

// Ends a child that no thread will watch: kill its group, then reap it.
void abandon(pid_t pid) {
  platform::signal_group(pid, SIGKILL);
  platform::wait_exited(pid);
  platform::reap(pid);
}

// The last owner of a Group can be one of its own threads, since the kill thread and the reader
// each hold a shared_ptr to it. A thread can't join itself, so it's detached in that case.
void join_or_detach(std::jthread& t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();
  } else {
    t.join();
  }
}

}  // namespace

Group::~Group() {
  join_or_detach(killer_);
  join_or_detach(writer_);
  join_or_detach(reader_);
}

void Group::stop() {
  if (stopping_.exchange(true)) return;
  // Holding the lock from the `reaped_` check to the signal keeps the id from being reaped in
  // between.
  std::lock_guard lock(mu_);
  if (reaped_) return;  // the id may belong to someone else now
  if (exited_ && !platform::group_alive(pgid_)) return;
  platform::signal_group(pgid_, SIGTERM);
  // Set before the thread starts, so a leader that ends right now isn't reaped while a SIGKILL may
  // still follow. If no thread can be made, it is cleared again, or the reap would never happen.
  killing_ = true;
  try {
    killer_ = std::jthread([self = shared_from_this()] { self->kill_loop(); });
  } catch (const std::system_error&) {
    killing_ = false;
  }
}

void Group::kill_loop() {
  base::set_thread_name("cli-kill");
  std::chrono::milliseconds waited{0};
  for (;;) {
    // Time is counted in sleeps: with a grace of 1500 ms and a poll of 50 ms, SIGKILL comes after
    // 30 of them. A grace of zero kills at once.
    if (waited >= limits_.grace) {
      if (platform::group_alive(pgid_)) platform::signal_group(pgid_, SIGKILL);
      break;
    }
    if (!platform::group_alive(pgid_)) break;
    std::this_thread::sleep_for(limits_.poll);
    waited += limits_.poll;
  }
  std::unique_lock lock(mu_);
  killing_ = false;
  reap_if_done(lock);
}

void Group::leader_ended() {
  std::unique_lock lock(mu_);
  leader_done_ = true;
  reap_if_done(lock);
}

// The unused lock parameter shows that the caller must hold `mu_`. It is called from both
// leader_ended and kill_loop, and the first of the two calls returns without effect when the other
// side is still busy.
void Group::reap_if_done(std::unique_lock<std::mutex>&) {
  if (!leader_done_ || killing_ || reaped_) return;
  platform::reap(pgid_);
  reaped_ = true;
  finished_cv_.notify_all();
}

void Group::wait_finished() {
  std::unique_lock lock(mu_);
  // The predicate lets a call made after the reap return at once.
  finished_cv_.wait(lock, [&] { return reaped_; });
}

std::expected<Run, LlmError> spawn(ProviderKind kind, Invocation inv, std::unique_ptr<Parser> parser,
                                   RunLimits limits) {
  if (auto ready = prepare_folders(inv); !ready) return std::unexpected(ready.error());
  auto child = platform::spawn_child({.program = inv.program, .args = inv.args, .cwd = inv.cwd, .env = inv.env});
  if (!child) {
    // The working folder was opened just before, so ENOENT is taken to mean the program.
    if (child.error().code == ENOENT)
      return std::unexpected(LlmError{.kind = ErrorKind::NotInstalled}.with_detail(inv.program.string() + " was not found"));
    return std::unexpected(config("could not start it", child.error().message));
  }
  const pid_t pid = child->pid;
  auto group = std::make_shared<Group>(pid, limits);
  // The input pipe is made non-blocking so that a full pipe gives EAGAIN. The writer can then poll
  // the pipe and `wake` together instead of being stuck in write().
  auto slot = std::make_shared<internal::StdinSlot>();
  ::fcntl(child->in.get(), F_SETFL, ::fcntl(child->in.get(), F_GETFL) | O_NONBLOCK);
  slot->fd = std::move(child->in);
  slot->wake = platform::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  auto [tx, rx] = base::make_channel<AgentItem>({.capacity = QUEUE_ITEMS, .max_weight = QUEUE_BYTES});

  auto err_text = std::make_shared<std::string>();
  std::jthread err_thread;
  try {
    err_thread = std::jthread([fd = std::move(child->err), err_text]() mutable {
      base::set_thread_name("cli-err");
      *err_text = internal::read_stderr(std::move(fd));
    });
  } catch (const std::system_error&) {
    // No standard error text then; the pipe closes with the failed thread's argument.
  }
  try {
    // A reader that starts at once may call stop or leader_ended; both wait for this lock until
    // the thread handles are stored.
    std::lock_guard lock(group->mu_);
    group->writer_ = std::jthread([slot, text = std::move(inv.stdin_text), keep = inv.keep_stdin_open] {
      base::set_thread_name("cli-in");
      internal::write_stdin(slot, text, keep);
    });
    group->reader_ = std::jthread(internal::read_output,
                                  internal::ReaderArgs{kind, pid, std::move(child->out), slot, std::move(err_thread),
                                                       err_text, std::move(parser), group, std::move(tx), limits.idle});
  } catch (const std::system_error& e) {
    // Ends a writer that has already started, which ~Group joins when `group` goes out of scope.
    slot->close();
    abandon(pid);
    return std::unexpected(config("thread", e.what()));
  }
  return Run{std::move(rx), std::move(group)};
}

std::string exit_words(std::optional<int> status) {
  if (!status) return "an unknown status";
  // The low 7 bits hold the signal, 0 for a normal exit and 0x7f for a stopped child; the exit
  // code is in the next byte. So 768 is exit status 3, and 137 is signal 9 with the core dump bit
  // 0x80 masked off.
  const int low = *status & 0x7f;
  if (low == 0) return "exit status " + std::to_string((*status >> 8) & 0xff);
  if (low != 0x7f) return "signal " + std::to_string(low);
  return "an unknown status";
}

std::string stderr_detail(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    // Without a newline `lf` is npos, and substr takes the whole rest.
    std::string_view line = text.substr(0, lf);
    line = llm::internal::trim(line);
    if (!line.empty()) lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  std::string out;
  const size_t first = lines.size() > 6 ? lines.size() - 6 : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    if (!out.empty()) out += " \u00b7 ";
    out += lines[i];
  }
  return out;
}

}  // namespace pelm::llm::process
