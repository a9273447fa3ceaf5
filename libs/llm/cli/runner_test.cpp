/*
 * Tests whole runs against a fake agent, from folder preparation to the last item, along with the
 * two text helpers. Most run tests build an invocation, start it and compare the collected items,
 * written as short strings, with what the scenario should give. Refusals are expected from spawn
 * itself, before any item exists. The fixture's temporary folder holds the working folders and the
 * records that the child leaves.
 */
#include "llm/cli/runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "llm/cli/runner_test_support.h"
#include "llm/testing/test_agent_parser.h"

namespace pelm::llm::process {
namespace {

using namespace std::chrono_literals;
using testing::collect;
using testing::fake_invocation;
using testing::TempDir;
using Strings = std::vector<std::string>;

class Runner : public testing::NoChildLeft {
 protected:
  std::expected<process::Run, LlmError> start(Invocation inv, RunLimits limits = {}) {
    return spawn(ProviderKind::ClaudeCode, std::move(inv), llm::testing::test_agent_parser(), limits);
  }
  TempDir dir;
};

// The items depend on the output, not on the exit status alone: even exit status 0 is an error
// when no result was printed. An error item from the parser is terminal too, so no second error
// about the exit follows it.
TEST_F(Runner, RunsEndAsTheirOutputSays) {
  const struct {
    Strings args;
    Strings items;
  } cases[] = {
      {{"exit", "0"}, {"error:Protocol:ended with exit status 0"}},
      {{"exit", "3"}, {"error:Protocol:ended with exit status 3"}},
      {{"killself"}, {"error:Protocol:ended with signal 9"}},
      {{"noise"}, {"text:hello", "finished:fake"}},  // banners, arrays, blanks and broken JSON are skipped
      {{"after_result"}, {"finished:fake"}},       // later output is discarded and `end` is not called
      {{"error"}, {"error:RateLimited:429 rate limit reached"}},
  };
  for (const auto& c : cases) {
    auto run = start(fake_invocation(dir, c.args));
    ASSERT_TRUE(run) << c.args[0];
    EXPECT_EQ(collect(*run), c.items) << c.args[0];
  }
}

// The failed start has to come back from spawn as an error, not later as an item on the channel.
TEST_F(Runner, MissingProgramIsNotInstalled) {
  Invocation inv = fake_invocation(dir, {});
  inv.program = "/nonexistent/claude";
  auto run = start(std::move(inv));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ErrorKind::NotInstalled);
  EXPECT_EQ(run.error().detail, "/nonexistent/claude was not found");
}

TEST_F(Runner, StandardErrorKeepsItsTail) {
  // The test parser stores the standard error text that `end` receives here, so the raw tail can
  // be checked apart from the shortened detail.
  auto err = std::make_shared<std::string>();
  auto run = spawn(ProviderKind::Codex, fake_invocation(dir, {"stderr"}), llm::testing::test_agent_parser(ProviderKind::Codex, err), {});
  ASSERT_TRUE(run);
  Strings items = collect(*run);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].starts_with("error:Protocol:ended with exit status 1: ")) << items[0];
  // The text ends with the lines numbered 995 to 999 and "last line", which makes six, so 995 must
  // be the first one shown.
  EXPECT_NE(items[0].find("000995 · "), std::string::npos) << "the last six lines";
  EXPECT_EQ(err->size(), STDERR_KEEP);
  EXPECT_TRUE(err->ends_with("000000999\nlast line\n"));
}

// The reader's check is `>`, so a line of MAX_LINE bytes is the longest that passes. Its weight of
// 64 MiB is twice QUEUE_BYTES, so this also needs the channel to let through an item heavier than
// its whole limit.
TEST_F(Runner, LineOfExactly64MiBPassesAndOneByteMoreStopsTheRun) {
  auto ok = start(fake_invocation(dir, {"line", std::to_string(MAX_LINE)}));
  ASSERT_TRUE(ok);
  Strings items = collect(*ok);
  ASSERT_EQ(items.size(), 2u);
  // 26 bytes of the line aren't text: 67108864 - 26 + 5 for the "text:" prefix gives 67108843.
  EXPECT_EQ(items[0].size(), std::string("text:").size() + MAX_LINE - 26);
  EXPECT_EQ(items[1], "finished:fake");

  auto too_long = start(fake_invocation(dir, {"line", std::to_string(MAX_LINE + 1)}));
  ASSERT_TRUE(too_long);
  EXPECT_EQ(collect(*too_long), Strings{"error:Protocol:an event line was too long"});
  // The reader calls stop before it closes the channel, so the flag is already set once collect
  // returns.
  EXPECT_TRUE(too_long->group->stopping());
}

// Blank lines are dropped before the last six are counted. With "1" to "7" there are seven lines
// left, so the output starts at index 1 and only "1" is lost. The carriage return of "one\r\n"
// goes with the trimming.
TEST(RunnerText, StderrDetailTable) {
  const struct {
    std::string text;
    std::string detail;
  } cases[] = {
      {"", ""},
      {" \n\t\r\n  \n", ""},
      {"one\r\ntwo", "one · two"},
      {"1\n\n2\n3\n  \n4\n5\n6\n7\n", "2 · 3 · 4 · 5 · 6 · 7"},
      {"  padded  \n", "padded"},
  };
  for (const auto& c : cases) EXPECT_EQ(stderr_detail(c.text), c.detail) << c.text;
}

// These are raw wait statuses: 3 << 8 puts the code in the second byte, and 9 | 0x80 still has 9
// in its low 7 bits. The last one has 0x7f there, which is neither an exit nor a death by signal.
TEST(RunnerText, ExitWordsTable) {
  EXPECT_EQ(exit_words(std::nullopt), "an unknown status");
  EXPECT_EQ(exit_words(0), "exit status 0");
  EXPECT_EQ(exit_words(3 << 8), "exit status 3");
  EXPECT_EQ(exit_words(9), "signal 9");
  EXPECT_EQ(exit_words(9 | 0x80), "signal 9");  // with a core dump
  EXPECT_EQ(exit_words((19 << 8) | 0x7f), "an unknown status");  // stopped
}

}  // namespace
}  // namespace pelm::llm::process

namespace pelm::llm::process {
namespace {

// Follows each part of an invocation into the child, which writes down what it got. The argument
// "$(x)" must arrive unchanged, which shows that no shell expands it.
TEST_F(Runner, ChildGetsArgumentsEnvironmentInputFolderAndFiles) {
  ::setenv("PELM_RUN_KEEP", "kept", 1);
  ::setenv("PELM_RUN_DROP", "dropped", 1);
  const auto record = dir.path / "record.txt";
  Invocation inv = testing::fake_invocation(dir, {"record", record.string(), "a b", "$(x)"});
  inv.cwd = dir.path / "new" / "deeper" / "work";
  // Edits apply in order, so the second value of PELM_RUN_SET wins, and the variable without a
  // value must be missing from the record.
  inv.env = {{"PELM_RUN_DROP", std::nullopt}, {"PELM_RUN_SET", "1"}, {"PELM_RUN_SET", "2"}};
  inv.stdin_text = "the prompt";
  inv.files = {{dir.path / "run" / "config.json", "{}"}};
  auto run = start(std::move(inv));
  ::unsetenv("PELM_RUN_KEEP");
  ::unsetenv("PELM_RUN_DROP");
  ASSERT_TRUE(run) << debug_text(run.error());
  EXPECT_EQ(testing::collect(*run), Strings{"finished:fake"});
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "argv [record] [" + record.string() + "] [a b] [$(x)]\ncwd " +
                            (dir.path / "new/deeper/work").string() +
                            "\nPELM_RUN_KEEP=kept\nPELM_RUN_SET=2\nstdin the prompt\n");
  struct stat st{};
  // The first three come from the working folder and "run" from the parent of the config file.
  // None of them existed before, so this checks the mode of parents as well as of leaves.
  for (const char* folder : {"new", "new/deeper", "new/deeper/work", "run"}) {
    ASSERT_EQ(::stat((dir.path / folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  ASSERT_EQ(::stat((dir.path / "run/config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each case must fail in spawn before a child is started, and the prefix of the detail tells which
// step refused it.
TEST_F(Runner, UnsafeFoldersAndFilesAreRefused) {
  std::filesystem::create_directories(dir.path / "real");
  std::filesystem::create_symlink(dir.path / "real", dir.path / "link");
  std::filesystem::create_directories(dir.path / "open");
  // Mode 0777 without the sticky bit. It is refused here because the folder is a parent; as a leaf
  // it would be tightened to 0700 instead.
  std::filesystem::permissions(dir.path / "open", std::filesystem::perms::all);
  std::filesystem::create_directories(dir.path / "files");
  // The link's target doesn't exist, so an open that followed it would create "elsewhere" with the
  // file's text.
  std::filesystem::create_symlink(dir.path / "elsewhere", dir.path / "files" / "config.json");
  const struct {
    std::filesystem::path cwd;
    std::optional<std::filesystem::path> file;
    std::string detail_start;
  } cases[] = {
      {dir.path / "link" / "work", {}, "working folder: " + (dir.path / "link").string() + " is a link"},
      {dir.path / "open" / "work", {}, "working folder: " + (dir.path / "open").string() + " is writable by others"},
      {"relative/work", {}, "working folder: relative/work is not an absolute path"},
      {dir.path / "work", dir.path / "link" / "x" / "f", "run folder: "},
      {dir.path / "work", dir.path / "files" / "config.json", "run file: "},
  };
  for (const auto& c : cases) {
    Invocation inv = testing::fake_invocation(dir, {"exit", "0"});
    inv.cwd = c.cwd;
    if (c.file) inv.files = {{*c.file, "secret"}};
    auto run = start(std::move(inv));
    ASSERT_FALSE(run) << c.cwd;
    EXPECT_EQ(run.error().kind, ErrorKind::Config);
    EXPECT_TRUE(run.error().detail->starts_with(c.detail_start)) << *run.error().detail;
  }
  // Checks that a refusal left nothing behind the links: no folder was made through "link" and no
  // file through "config.json".
  EXPECT_FALSE(std::filesystem::exists(dir.path / "real" / "work"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "elsewhere"));
}

// Relies on fake_invocation using "work" as its working folder. A leaf that is open to everyone is
// accepted and its mode changed, as long as its owner passes the check.
TEST_F(Runner, ExistingFolderBecomesPrivate) {
  std::filesystem::create_directories(dir.path / "work");
  std::filesystem::permissions(dir.path / "work", std::filesystem::perms::all);
  auto run = start(testing::fake_invocation(dir, {"exit", "0"}));
  ASSERT_TRUE(run);
  testing::collect(*run);
  struct stat st{};
  ASSERT_EQ(::stat((dir.path / "work").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace pelm::llm::process
