#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "base/fnv1a.h"
#include "base/id_hash.h"
#include "base/siphash.h"
#include "base/splitmix64.h"

extern char** environ;

namespace pelm::base {
namespace {

TEST(SplitMix64, SequenceIsDeterministicAndMixIsTheFinaliser) {
  SplitMix64 a{1234}, b{1234};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.next(), b.next());
  SplitMix64 c{0};
  EXPECT_EQ(c.next(), splitmix64_mix(0x9e3779b97f4a7c15ULL));
  EXPECT_EQ(splitmix64_mix(0), 0u);
}

TEST(Fnv1a, KnownValues) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(SipHash13, DependsOnKeyAndEveryByte) {
  std::array<uint8_t, 9> m{1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint64_t h = siphash13(1, 2, m);
  EXPECT_EQ(h, siphash13(1, 2, m));
  EXPECT_NE(h, siphash13(1, 3, m));
  m[8] = 10;
  EXPECT_NE(h, siphash13(1, 2, m));
  EXPECT_NE(siphash13(1, 2, std::span<const uint8_t>(m.data(), 8)), siphash13(1, 2, m));
}

TEST(IdHash, HashOfAnIdIsMixOfKeyXorId) {
  IdHash h;
  EXPECT_EQ(h(uint64_t{42}), splitmix64_mix(h.key ^ 42));
  EXPECT_EQ(IdHash{}.key, h.key) << "every IdHash of a process shares the process key";
}

TEST(IdHash, ByteStringsMixLengthThenChunks) {
  IdHash h;
  // "abc" and "abc\0" pad to the same last chunk: only the length tells them apart.
  const std::string three = "abc";
  const std::string four = three + '\0';
  EXPECT_NE(h(std::string_view(three)), h(std::string_view(four)));
  const std::string eight = "abcdefgh";
  EXPECT_NE(h(std::string_view(eight)), h(std::string_view(eight + '\0')));

  IdHasher empty = h.hasher();
  empty.write_bytes({});
  EXPECT_EQ(empty.finish(), h.key) << "an empty byte string changes nothing";

  IdHasher s = h.hasher();
  const uint8_t bytes[3] = {1, 2, 3};
  s.write_bytes(bytes);
  EXPECT_EQ(s.finish(), splitmix64_mix(h.key ^ 0x030201)) << "short chunk is little-endian, zero-padded";
}

TEST(IdHash, WorksAsAMapHasher) {
  std::unordered_map<uint64_t, int, IdHash> m;
  for (uint64_t i = 0; i < 100; ++i) m[i] = static_cast<int>(i);
  EXPECT_EQ(m.at(57), 57);
}

// Run by the test below in a child process: prints this process's key.
TEST(IdHash, PrintKeyInChild) {
  if (std::getenv("PELM_PRINT_ID_HASH_KEY") == nullptr) GTEST_SKIP() << "child mode only";
  std::string line = "KEY=" + std::to_string(IdHash{}.key) + "\n";
  ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

uint64_t key_of_child_process() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string exe = "/proc/self/exe";
  char filter[] = "--gtest_filter=IdHash.PrintKeyInChild";
  char* argv[] = {exe.data(), filter, nullptr};
  std::vector<char*> env;
  std::string flag = "PELM_PRINT_ID_HASH_KEY=1";
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(flag.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  auto at = out.find("KEY=");
  if (at == std::string::npos) return 0;
  return std::stoull(out.substr(at + 4));
}

TEST(IdHash, KeyDiffersAcrossProcesses) {
  uint64_t a = key_of_child_process();
  uint64_t b = key_of_child_process();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, IdHash{}.key);
}

}  // namespace
}  // namespace pelm::base
