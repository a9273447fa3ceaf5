/*
 * Starts `xdotool`, found through PATH, with this process's environment, so a DISPLAY set earlier
 * by the test server reaches it; then waits and turns the exit status into success or a sentence.
 */
#include "platform/testing/x_input.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace pelm::platform::testing {

std::expected<void, std::string> xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string name = "xdotool";
  argv.push_back(name.data());
  // argv needs writable strings, and its pointers stay valid only while these copies are neither
  // resized nor destroyed.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected("xdotool could not be started: " + std::string(strerror(rc)));
  int status = 0;
  // A signal can interrupt the wait; trying again still reaps the child.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected("xdotool could not be waited for");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string what;
    for (const std::string& a : args) what += " " + a;
    return std::unexpected("xdotool" + what + " failed");
  }
  return {};
}

}  // namespace pelm::platform::testing
