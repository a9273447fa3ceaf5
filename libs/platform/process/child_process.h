// Child processes: start a program in a process group of its own with three pipes, then wait for
// it without reaping, signal its group, and reap it when the caller is done with the group.
//
//   ChildSpec spec{.program = "/usr/bin/tool", .args = {"--version"}, .cwd = "/tmp",
//                  .env = {{"TOKEN", std::nullopt}, {"LANG", "C"}}};
//   auto child = spawn_child(spec);            // absolute path only: no search
//   if (!child) return fail(child.error().code);
//   write_all(child->in.get(), input);         // our side gets EPIPE (SIGPIPE is ignored)
//   wait_exited(child->pid);                   // blocks; the child stays a zombie
//   signal_group(child->pid, SIGTERM);         // safe: the id cannot be reused yet
//   int status = *reap(child->pid);            // the raw wait status
//
// The child gets only descriptors 0, 1 and 2, every signal at its default, an empty signal mask,
// and this process's environment with `env` applied in order (a value sets, none removes).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/fd.h"

namespace pelm::platform {

struct EnvEdit {
  std::string name;
  std::optional<std::string> value;  // none removes the variable
  bool operator==(const EnvEdit&) const = default;
};

struct ChildSpec {
  std::filesystem::path program;  // absolute
  std::vector<std::string> args;  // after the program name
  std::filesystem::path cwd;      // empty: this process's folder
  std::vector<EnvEdit> env;
  bool null_stdin = false;  // standard input from /dev/null instead of a pipe
};

struct Child {
  pid_t pid = -1;  // also the process group id
  Fd in;           // our end of its standard input (empty with `null_stdin`)
  Fd out;          // our end of its standard output
  Fd err;          // our end of its standard error
};

struct SpawnError {
  int code = 0;          // errno value; ENOENT when the program does not exist
  std::string message;   // the system's text for `code`
};

std::expected<Child, SpawnError> spawn_child(const ChildSpec& spec);

// This process's environment with `edits` applied in order, as "NAME=value" entries.
std::vector<std::string> edited_environment(const std::vector<EnvEdit>& edits);

// Waits until the child has ended, leaving it unreaped (its id cannot be reused, so its group
// can still be signalled safely); its raw wait status, or none when waiting fails.
std::optional<int> wait_exited(pid_t pid);
// Whether the child has ended, without waiting and without reaping; none when asking fails.
std::optional<bool> has_exited(pid_t pid);
// Reaps an ended child; its raw wait status, or none when waiting fails.
std::optional<int> reap(pid_t pid);

// Sends `sig` to the group; false when no process of it could be signalled.
bool signal_group(pid_t pgid, int sig);
// Whether any process of the group is still alive (zombies do not count), read from /proc: an
// unreaped leader still answers signal 0, so that alone cannot tell.
bool group_alive(pid_t pgid);

}  // namespace pelm::platform
