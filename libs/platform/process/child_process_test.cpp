/*
 * Runs real child processes and checks how they are started, waited for, signalled and reaped. The
 * program at PELM_PROBE reports what it was given or exits with a chosen code, while /bin/sh
 * supplies children that keep running or leave a process behind. The fixture compares this
 * process's children before and after each test, so each test has to reap what it starts.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelm::platform {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  // End of file comes only once the last write end is closed, so this can block for as long as
  // some process holds one. A read error ends the loop too.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  return out;
}

char proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  size_t close = text.rfind(')');
  // The state letter follows the last ')' and one space, hence close + 2. An unreadable file
  // leaves text empty and gives '?'.
  return close == std::string::npos ? '?' : text[close + 2];
}

// The process ids whose parent is this process, alive or zombie.
std::vector<int> child_ids() {
  std::vector<int> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream in(e.path() / "stat");
    std::string text;
    // A process may end between the directory listing and this read; it is then skipped.
    if (!std::getline(in, text) || text.rfind(')') == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + text.rfind(')') + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
      out.push_back(std::stoi(name));
  }
  // Directory order is not fixed, and the fixture compares two of these lists with ==.
  std::sort(out.begin(), out.end());
  return out;
}

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override { before_ = child_ids(); }
  void TearDown() override { EXPECT_EQ(child_ids(), before_) << "a child was left behind"; }
  std::vector<int> before_;
};

TEST_F(ChildProcess, ChildGetsCleanDescriptorsSignalsGroupFolderAndEnvironment) {
  // What the application does: ignore SIGPIPE; plus a blocked signal and a stray inheritable fd.
  struct sigaction old_pipe{};
  struct sigaction ign{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // Opened without O_CLOEXEC, so it is the closefrom action in spawn_child that keeps it from the
  // child.
  int stray = ::open("/dev/null", O_RDONLY);
  ::setenv("PELM_PROBE_KEEP", "kept", 1);
  ::setenv("PELM_PROBE_DROP", "dropped", 1);

  auto child = spawn_child({.program = PELM_PROBE,
                            .args = {"report"},
                            .cwd = "/usr",
                            .env = {{"PELM_PROBE_DROP", std::nullopt}, {"PELM_PROBE_NEW", "a=b"}}});
  ::close(stray);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::unsetenv("PELM_PROBE_KEEP");
  ::unsetenv("PELM_PROBE_DROP");
  // The signal settings and variables are already restored here, so a failed start does not carry
  // them into later tests.
  ASSERT_TRUE(child) << child.error().message;
  child->in.reset();
  // Output is drained before waiting, because a child blocked on a full pipe would not exit.
  std::string out = read_all(child->out.get());
  ASSERT_TRUE(wait_exited(child->pid));
  EXPECT_EQ(reap(child->pid), 0);

  EXPECT_NE(out.find("fds 0 1 2\n"), std::string::npos) << out;
  // Ignored signals survive exec and would set a bit here: SIGPIPE, number 13, would show as
  // 0000000000001000.
  EXPECT_NE(out.find("SigIgn:\t0000000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SigBlk:\t0000000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("leader 1\n"), std::string::npos);
  EXPECT_NE(out.find("cwd /usr\n"), std::string::npos);
  EXPECT_NE(out.find("env PELM_PROBE_KEEP=kept\n"), std::string::npos);
  EXPECT_NE(out.find("env PELM_PROBE_NEW=a=b\n"), std::string::npos);
  EXPECT_EQ(out.find("PELM_PROBE_DROP"), std::string::npos);
}

TEST_F(ChildProcess, EnvironmentEditsApplyInOrder) {
  ::setenv("PELM_ENV_A", "1", 1);
  ::setenv("PELM_ENV_AB", "2", 1);
  // A is set to x and then removed, C becomes 3 and then 4, and A is appended again as 5. That is
  // why A comes after C in the result.
  auto env = edited_environment({{"PELM_ENV_A", "x"}, {"PELM_ENV_A", std::nullopt}, {"PELM_ENV_C", "3"},
                                 {"PELM_ENV_C", "4"}, {"PELM_ENV_A", "5"}});
  ::unsetenv("PELM_ENV_A");
  ::unsetenv("PELM_ENV_AB");
  std::vector<std::string> ours;
  for (const auto& e : env)
    if (e.starts_with("PELM_ENV_")) ours.push_back(e);
  // A name that is a prefix of another leaves the other alone; later edits win.
  EXPECT_EQ(ours, (std::vector<std::string>{"PELM_ENV_AB=2", "PELM_ENV_C=4", "PELM_ENV_A=5"}));
}

TEST_F(ChildProcess, MissingOrRelativeProgramIsNotFound) {
  // The first path is absolute and fails in the spawn itself; the other two are turned away by the
  // absolute path check, with no search for "true".
  for (const char* program : {"/nonexistent/pelm-no-such-tool", "true", "bin/true"}) {
    auto child = spawn_child({.program = program});
    ASSERT_FALSE(child) << program;
    EXPECT_EQ(child.error().code, ENOENT) << program;
  }
}

TEST_F(ChildProcess, WaitLeavesZombieUntilReapedAndWritesToClosedInputGiveEpipe) {
  struct sigaction old_pipe{};
  struct sigaction ign{};
  // With SIGPIPE at its default, the write below would kill the test process instead of returning
  // EPIPE.
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old_pipe);
  auto child = spawn_child({.program = PELM_PROBE, .args = {"exit", "3"}});
  ASSERT_TRUE(child);
  EXPECT_EQ(wait_exited(child->pid), 3 << 8);
  EXPECT_EQ(has_exited(child->pid), true);
  EXPECT_EQ(proc_state(child->pid), 'Z');
  EXPECT_TRUE(signal_group(child->pid, 0)) << "an unreaped leader still answers signal 0";
  EXPECT_FALSE(group_alive(child->pid));
  errno = 0;
  // The child has ended and spawn_child closed our copy of the read end, so no reader is left and
  // the write must fail.
  EXPECT_EQ(::write(child->in.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  auto status = reap(child->pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
}

TEST_F(ChildProcess, GroupOutlivesItsLeaderUntilSignalled) {
  // The sleep sends its output to /dev/null; if it held the pipe's write end, read_all would wait
  // the full 30 seconds.
  auto child = spawn_child({.program = "/bin/sh", .args = {"-c", "sleep 30 >/dev/null 2>&1 & echo started"},
                            .null_stdin = true});
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->out.get()), "started\n");
  ASSERT_TRUE(wait_exited(child->pid));
  EXPECT_EQ(has_exited(child->pid), true);
  EXPECT_TRUE(group_alive(child->pid)) << "the background sleep is still in the group";
  EXPECT_TRUE(signal_group(child->pid, SIGKILL));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // killpg returns before the sleep is necessarily gone, so the check is repeated for up to five
  // seconds.
  while (group_alive(child->pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(group_alive(child->pid));
  // The shell had ended with 0 before the SIGKILL, and a zombie's status no longer changes.
  EXPECT_EQ(reap(child->pid), 0);
}

TEST_F(ChildProcess, RunningChildHasNotExited) {
  // The shell blocks in read because child->in stays open, which keeps it running for the checks
  // below.
  auto child = spawn_child({.program = "/bin/sh", .args = {"-c", "read line"}});
  ASSERT_TRUE(child);
  EXPECT_EQ(has_exited(child->pid), false);
  EXPECT_TRUE(group_alive(child->pid));
  ASSERT_TRUE(signal_group(child->pid, SIGKILL));
  // In a raw wait status, death by a signal without a core dump is just the signal number.
  EXPECT_EQ(wait_exited(child->pid), SIGKILL);
  EXPECT_EQ(reap(child->pid), SIGKILL);
}

}  // namespace
}  // namespace pelm::platform
