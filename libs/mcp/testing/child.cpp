/*
 * Runs a program with its three standard streams on pipes and gathers what it prints. Child::start
 * spawns it and keeps the parent's pipe ends; drain moves bytes from both output pipes into
 * buffers, from which read_line cuts lines. The exit status is stored once exited_within or wait
 * has reaped the process, and that stored status keeps later calls from waiting for or signalling
 * the same pid again.
 */
#include "mcp/testing/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace pelm::mcp::testing {

Child Child::start(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& env) {
  int in[2], out[2], err[2];
  // Close-on-exec leaves the child only the copies on 0, 1 and 2; if it inherited the write end of
  // its own input, close_input would never give it an end of input.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  Child c;
  if (::posix_spawn(&c.pid_, argv[0].c_str(), &actions, nullptr, args.data(), env ? envp.data() : environ) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  c.in_ = in[1];
  c.out_ = out[0];
  c.errfd_ = err[0];
  return c;
}

Child::Child(Child&& o) noexcept
    : pid_(o.pid_), in_(o.in_), out_(o.out_), errfd_(o.errfd_), out_buf_(std::move(o.out_buf_)),
      err_(std::move(o.err_)), status_(o.status_) {
  // With -1 the moved-from object owns neither process nor pipes, so its destructor does nothing.
  o.pid_ = -1;
  o.in_ = o.out_ = o.errfd_ = -1;
}

Child::~Child() {
  // A stored status means the pid was already reaped and may belong to another process by now.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, errfd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Child::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Child::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Reads what is there from both output pipes until the deadline (or, with `until_end`, until
// both have ended).
void Child::drain(std::chrono::steady_clock::time_point deadline, bool until_end) {
  for (;;) {
    // poll ignores a descriptor of -1, so a pipe that has ended can stay in the array.
    pollfd fds[2] = {{out_, POLLIN, 0}, {errfd_, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (out_ < 0 && errfd_ < 0)) return;
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return;
    bool got = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      int& fd = i == 0 ? out_ : errfd_;
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 0 ? out_buf_ : err_).append(buf, static_cast<size_t>(n));
        // Only standard output ends a read_line wait; error text is taken in along the way, so its
        // pipe does not fill up and stall the child meanwhile.
        got = got || i == 0;
      }
    }
    if (got && !until_end) return;
  }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (size_t nl = out_buf_.find('\n'); nl != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      return line;
    }
    // Checked after the buffer, so a complete line already read is returned even with no time
    // left; an unfinished last line stays for rest_of_output.
    if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    drain(deadline, false);
  }
}

std::string Child::rest_of_output() {
  std::string rest = std::move(out_buf_);
  out_buf_.clear();
  return rest;
}

bool Child::exited_within(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_ && std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_.has_value();
}

int Child::wait(std::chrono::milliseconds limit) {
  if (!exited_within(limit)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = -1;
  }
  // Output written just before the exit may still be in the pipes; the two seconds bound the wait
  // when a descendant holds them open.
  drain(std::chrono::steady_clock::now() + std::chrono::seconds(2), true);
  return *status_;
}

}  // namespace pelm::mcp::testing
