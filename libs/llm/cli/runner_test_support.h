// Helpers of the runner and driver tests: a private temporary folder, the fake agent's
// invocation, and items written as short texts.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "llm/cli/runner.h"

namespace pelm::llm::testing {

inline const std::filesystem::path FAKE_AGENT = PELM_TESTDATA "/cli/testdata/fake_agent.sh";

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = "/tmp/pelm-cli-XXXXXX";
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline Invocation fake_invocation(const TempDir& dir, std::vector<std::string> args) {
  return Invocation{.program = FAKE_AGENT, .args = std::move(args), .cwd = dir.path / "work"};
}

// "text:hello", "finished:fake", "error:Protocol:ended with exit status 3".
std::string describe(const AgentItem& item);

// Every item until the channel closes; then waits until the child has been reaped.
std::vector<std::string> collect(process::Run& run);

// The process ids whose parent is this process, alive or zombie, from /proc.
std::vector<int> child_ids();

// Checks after each test that no child is left, alive or zombie, beyond those the test binary
// had before (private servers of other tests).
class NoChildLeft : public ::testing::Test {
 protected:
  void SetUp() override { before_ = child_ids(); }
  void TearDown() override { EXPECT_EQ(child_ids(), before_) << "a child was left behind"; }

 private:
  std::vector<int> before_;
};

}  // namespace pelm::llm::testing
