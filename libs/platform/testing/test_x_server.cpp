#include "platform/testing/test_x_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace pelm::platform::testing {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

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

TestXServer start() {
  TestXServer out;
  for (int n = 140 + int(::getpid() % 400); n < 1000; n += 7) {
    std::string display = ":" + std::to_string(n);
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (exists(socket) || exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    const char* argv[] = {"Xvfb",      display.c_str(), "-screen",  "0",    "1920x1080x24",
                          "-nolisten", "tcp",           "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) break;  // no Xvfb installed
    for (int i = 0; i < 100 && !exists(socket); ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid > 0 && exists(socket)) {
      own_server.pid = pid;
      ::setenv("DISPLAY", display.c_str(), 1);
      out.ok = true;
      return out;
    }
    if (pid > 0) {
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
