#include "platform/testing/test_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace pelm::platform::testing {

namespace {

// The Xvfb this process started, stopped at exit.
struct OwnServer {
  pid_t pid = -1;
  ~OwnServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
};

OwnServer own_server;

// Starts a private Xvfb and lets it pick a free display itself (-displayfd): test processes
// run in parallel, and choosing a number here could race with another process and end with
// two test processes sharing one server (and one clipboard).
TestXServer start() {
  TestXServer out;
  int fds[2] = {-1, -1};
  if (::pipe(fds) == 0) {
    std::string write_fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",     "-displayfd",   write_fd.c_str(), "-screen",
                          "0",        "3840x2160x24", "-nolisten",      "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    if (rc == 0) {
      // Xvfb writes the display number and a newline once it accepts connections.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[16];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // the server exited without a display
        number.append(buf, size_t(n));
        if (number.find('\n') != std::string::npos) break;
      }
    }
    ::close(fds[0]);
    if (auto nl = number.find('\n'); rc == 0 && nl != std::string::npos && nl > 0) {
      own_server.pid = pid;
      std::string display = ":" + number.substr(0, nl);
      ::setenv("DISPLAY", display.c_str(), 1);
      out.ok = true;
      return out;
    }
    if (rc == 0 && pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    out.ok = true;
    return out;
  }
  out.reason = "no X server for the window tests: Xvfb could not be started and DISPLAY is unset";
  return out;
}

}  // namespace

const TestXServer& TestXServer::get() {
  static const TestXServer server = start();
  return server;
}

}  // namespace pelm::platform::testing

// SDL's desktop-bus and Xlib's locale caches are allocated once per process and never freed;
// they are not ours to release.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\n";
}
