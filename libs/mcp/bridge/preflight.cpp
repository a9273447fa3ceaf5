/*
 * Judges a program by one trial run. Checks on the file come first; then the child is started with
 * both output pipes drained on threads of their own, while the calling thread polls for its exit
 * until the deadline. Draining has to begin before the polling, because a child facing a full pipe
 * would never exit. Failures become sentences that begin with the displayed path.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <future>
#include <thread>

#include "base/thread_name.h"
#include "mcp/bridge/bridge.h"
#include "mcp/install/support.h"
#include "mcp/internal/text.h"

extern char** environ;

namespace pelm::mcp::bridge {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr size_t KEEP = 65536;

std::string os_text(int err) { return std::generic_category().message(err); }

// Reads a pipe to its end on a thread of its own, keeping the first 64 KiB as text.
std::future<std::string> drain(int fd) {
  // The promise is shared because the detached thread can outlive preflight, and because the catch
  // block still needs it when no thread could be started. From here on `fd` belongs to this
  // function, which closes it on both paths.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  try {
    std::jthread([fd, promise] {
      base::set_thread_name("mcp-preflight");
      std::string kept;
      char buf[8192];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the cap the loop keeps reading and drops the bytes, so a talkative child is not
        // blocked. With 60000 bytes kept, a read of 8192 adds 5536.
        size_t room = KEEP - kept.size();
        kept.append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
      }
      ::close(fd);
      promise->set_value(internal::lossy_utf8(kept));
    }).detach();
  } catch (const std::system_error&) {
    // Without a reader the pipe is closed: the child sees a broken pipe and its text is empty.
    ::close(fd);
    promise->set_value({});
  }
  return future;
}

// End of file comes only when the last copy of the write end is closed, and a process started by
// the child may hold one after the child has exited. Hence the wait of at most 1 s, after which
// the text counts as empty.
std::string take(std::future<std::string>& text) {
  return text.wait_for(1s) == std::future_status::ready ? text.get() : std::string();
}

// Looks at each line, so other output may come before the match. Only the prefix counts: "  vyx
// mcp-bridge ok 9.9" passes whatever its version.
bool has_check_line(std::string_view out) {
  while (!out.empty()) {
    size_t nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    size_t start = line.find_first_not_of(" \t\r\f\v");
    if (start != std::string_view::npos && line.substr(start).starts_with("vyx mcp-bridge ok")) return true;
    if (nl == std::string_view::npos) break;
    out.remove_prefix(nl + 1);
  }
  return false;
}

// ": <first non-blank line of standard error, trimmed, at most 160 characters>", or nothing.
std::string detail(std::string_view err) {
  while (!err.empty()) {
    size_t nl = err.find('\n');
    std::string_view line = internal::trim_unicode_space(err.substr(0, nl));
    if (!line.empty()) {
      size_t at = 0;
      // Counts characters, not bytes: continuation bytes (10xxxxxx) are skipped along with their
      // lead byte, so the cut never splits a character. 160 three-byte characters keep 480 bytes.
      for (size_t count = 0; at < line.size() && count < 160; ++count) {
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
      }
      return ": " + std::string(line.substr(0, at));
    }
    if (nl == std::string_view::npos) break;
    err.remove_prefix(nl + 1);
  }
  return {};
}

// Holds the reading ends of the pipes. Nothing closes them on destruction; preflight hands both to
// drain.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

std::expected<Child, int> spawn(const fs::path& program) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved at once, since the closes below may overwrite errno.
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(e);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty standard input keeps the child from waiting on, or consuming, the caller's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies onto 1 and 2 lose the close-on-exec flag and survive the start. They must precede
  // the closefrom action, which closes the originals.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // only the three standard streams
  std::string path = program.native();
  char arg1[] = "mcp-bridge";
  char arg2[] = "--check";
  char* argv[] = {path.data(), arg1, arg2, nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  // The parent's write ends are closed right after this, on success and failure alike; left open,
  // they would keep the drains from ever seeing end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return std::unexpected(rc);
  }
  return Child{pid, out[0], err[0]};
}

}  // namespace

std::expected<void, std::string> preflight(const fs::path& program, std::chrono::milliseconds limit) {
  std::string shown = install::display(program);
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(shown + " no longer exists");
    return std::unexpected(shown + " cannot be read: " + os_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(shown + " is not a program");
  // One execute bit of any class is enough here. Whether this user may run the file shows when
  // spawn tries it.
  if ((st.st_mode & 0111) == 0) return std::unexpected(shown + " is not executable");
  auto child = spawn(program);
  if (!child) return std::unexpected(shown + " could not be started: " + os_text(child.error()));
  auto out = drain(child->out);
  auto err = drain(child->err);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(child->pid, &status, WNOHANG);
    if (got < 0 && errno != EINTR) return std::unexpected(shown + " could not be waited for: " + os_text(errno));
    if (got == child->pid) {
      std::string out_text = take(out);
      std::string err_text = take(err);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && has_check_line(out_text)) return {};
      return std::unexpected(shown + " does not support `mcp-bridge` (an older build" + detail(err_text) +
                             "); rebuild or reinstall Vyx Design");
    }
    // Checked after waitpid, so a child that has already exited is still judged by its output,
    // even with a limit of zero. After a kill the drains are left to finish on their own.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child->pid, SIGKILL);
      ::waitpid(child->pid, &status, 0);
      // Rounded up, so 1500 ms reads as 2 s.
      auto secs = std::chrono::ceil<std::chrono::seconds>(limit).count();
      return std::unexpected(shown + " did not answer `mcp-bridge --check` within " + std::to_string(secs) + " s");
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace pelm::mcp::bridge
