/*
 * Starts a program through posix_spawn as the leader of a new process group, then observes,
 * signals and reaps it by process id. spawn_child prepares pipes, attributes, file actions,
 * environment and arguments first, so a failure there returns before a process exists. wait_exited
 * and has_exited look at the child with WNOWAIT, which leaves it a zombie and keeps its id taken
 * until reap. Signalling the group therefore belongs before reap. No list of children is kept
 * here: the caller holds the pid and must reap it.
 */
#include "platform/process/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

extern char** environ;

namespace pelm::platform {
namespace {

SpawnError error_of(int code) { return SpawnError{code, std::strerror(code)}; }

// Both ends close on exec; the child's ends are moved onto 0, 1 and 2 by dup2, which clears it.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

struct Actions {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  Actions() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~Actions() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
};

int prepare_attributes(posix_spawnattr_t& attr) {
  // sigfillset leaves out the C library's two internal signals, and the library's spawn sets
  // those to ignored in the child unless they are in the default set; ignored signals survive
  // exec, so every bit is set by hand.
  sigset_t all, none;
  std::memset(&all, 0xff, sizeof all);
  sigemptyset(&none);
  if (int rc = posix_spawnattr_setsigdefault(&attr, &all)) return rc;
  if (int rc = posix_spawnattr_setsigmask(&attr, &none)) return rc;
  // Group 0 asks for a new group numbered like the child's own pid, so Child::pid also serves
  // signal_group and group_alive.
  if (int rc = posix_spawnattr_setpgroup(&attr, 0)) return rc;
  // The setters above only store values; the spawn applies each one only if its flag is set.
  return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace

std::vector<std::string> edited_environment(const std::vector<EnvEdit>& edits) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const EnvEdit& edit : edits) {
    std::erase_if(env, [&](const std::string& entry) {
      // The '=' test pins the end of the name: for the edit PELM_ENV_A, the entry PELM_ENV_AB=2
      // has 'B' at index 10 and stays.
      return entry.size() > edit.name.size() && entry[edit.name.size()] == '=' && entry.starts_with(edit.name);
    });
    if (edit.value) env.push_back(edit.name + "=" + *edit.value);
  }
  return env;
}

std::expected<Child, SpawnError> spawn_child(const ChildSpec& spec) {
  if (!spec.program.is_absolute()) return std::unexpected(error_of(ENOENT));
  Child child;
  Fd in_r, out_w, err_w;
  if (spec.null_stdin) {
    in_r = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in_r) return std::unexpected(error_of(errno));
  } else if (!make_pipe(in_r, child.in)) {
    return std::unexpected(error_of(errno));
  }
  if (!make_pipe(child.out, out_w) || !make_pipe(child.err, err_w)) return std::unexpected(error_of(errno));

  Actions a;
  // These functions return the error number and leave errno alone, so the first nonzero rc skips
  // the remaining steps and goes to error_of.
  int rc = prepare_attributes(a.attr);
  if (!rc) rc = posix_spawn_file_actions_adddup2(&a.fa, in_r.get(), 0);
  if (!rc) rc = posix_spawn_file_actions_adddup2(&a.fa, out_w.get(), 1);
  if (!rc) rc = posix_spawn_file_actions_adddup2(&a.fa, err_w.get(), 2);
  // Actions run in the order added. Closing from 3 up before the dup2 steps would take away the
  // pipe ends they copy.
  if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&a.fa, 3);
  if (!rc && !spec.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&a.fa, spec.cwd.c_str());
  if (rc) return std::unexpected(error_of(rc));

  std::vector<std::string> env = edited_environment(spec.env);
  std::vector<char*> envp;
  // envp and argv point into the strings of env and args, so those vectors must stay unchanged
  // until posix_spawn returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = spec.program.string();
  std::vector<std::string> args{program};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), &a.fa, &a.attr, argv.data(), envp.data());
  if (rc) return std::unexpected(error_of(rc));
  child.pid = pid;
  // Returning closes our copies of the child's pipe ends. If we kept a write end, reading
  // child.out would never reach end of file.
  return child;
}

std::optional<int> wait_exited(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  // The raw status waitpid would give, rebuilt from what waitid tells.
  switch (info.si_code) {
    // Exit code 3 becomes 3 << 8 = 768, signal 9 stays 9, and signal 11 with a core dump becomes
    // 11 | 128 = 139.
    case CLD_EXITED: return (info.si_status & 0xff) << 8;
    case CLD_KILLED: return info.si_status & 0x7f;
    case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
    default: return std::nullopt;
  }
}

std::optional<bool> has_exited(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) return std::nullopt;
  // With WNOHANG, waitid also returns 0 while the child runs; si_pid is then still zero.
  return info.si_pid != 0;
}

std::optional<int> reap(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::nullopt;
  }
}

// killpg with 0 would signal the caller's own group, and an unstarted Child has pid -1; both are
// refused.
bool signal_group(pid_t pgid, int sig) { return pgid > 0 && ::killpg(pgid, sig) == 0; }

namespace {

// The state and process group of /proc/<pid>/stat; false when it cannot be read.
bool read_stat(const char* pid, char& state, long& pgrp) {
  std::string path = std::string("/proc/") + pid + "/stat";
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text)) return false;
  // The program name stands in parentheses and may itself hold spaces or ')', so the fields are
  // counted from the last one.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  long ppid = 0;
  return std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3;
}

}  // namespace

bool group_alive(pid_t pgid) {
  if (pgid <= 0 || ::killpg(pgid, 0) != 0) return false;
  DIR* dir = ::opendir("/proc");
  // Without /proc, zombies cannot be told apart, so the answer from signal 0 stands.
  if (!dir) return true;
  bool alive = false;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char state = 0;
    long pgrp = 0;
    if (read_stat(e->d_name, state, pgrp) && pgrp == pgid && state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  ::closedir(dir);
  return alive;
}

}  // namespace pelm::platform
