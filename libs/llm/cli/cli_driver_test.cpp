/*
 * Runs a `CliDriver` against a fake agent program and checks the items, the environment and the
 * stopping of the child. The fixture's dialect splits the turn's model text into the fake agent's
 * arguments, so a test picks the child's behaviour with a string such as "noise". Tests that start
 * a child wait for its group to finish before they end.
 */
#include "llm/cli/cli_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "llm/cli/runner_test_support.h"
#include "llm/testing/test_agent_parser.h"

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class Driver : public testing::NoChildLeft {
 protected:
  // A driver whose agent runs the fake agent with the turn's model as its arguments.
  CliDriver driver(std::filesystem::path program = testing::FAKE_AGENT) {
    auto d = CliDriver::create(ProviderKind::ClaudeCode, std::move(program));
    EXPECT_TRUE(d);
    // A short grace and poll keep the tests that stop a child quick.
    d->limits = {.grace = 300ms, .poll = 10ms};
    d->dialect = AgentDialect{
        .invocation = [](const std::filesystem::path& program, const AgentTurn& turn) -> std::expected<Invocation, LlmError> {
          // Words split at white space: "exit 0" gives two arguments. A path containing a space
          // would be split too, so the record test needs a temporary path without one.
          std::vector<std::string> args;
          std::istringstream words(turn.model);
          for (std::string w; words >> w;) args.push_back(w);
          // `PELM_DRV` is there for a test to override; `PELM_DRV_AGENT` shows that the agent's
          // other edits survive.
          return Invocation{.program = program, .args = args, .cwd = turn.cwd,
                            .env = {{"PELM_DRV", "agent"}, {"PELM_DRV_AGENT", "1"}}};
        },
        .parser = [](const AgentTurn&) { return llm::testing::test_agent_parser(); }};
    return std::move(*d);
  }
  AgentTurn turn(std::string model) { return AgentTurn{.model = std::move(model), .cwd = dir.path / "work"}; }
  static Strings drain(AgentStream& s) {
    Strings out;
    while (auto item = s.next()) out.push_back(testing::describe(*item));
    return out;
  }
  testing::TempDir dir;
};

TEST_F(Driver, OnlyCommandLineKindsAreDriven) {
  auto d = CliDriver::create(ProviderKind::Anthropic, "/usr/bin/true");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, ErrorKind::Config);
  EXPECT_EQ(d.error().detail, "not a command-line provider");
}

TEST_F(Driver, FailuresArriveAsTheOnlyItem) {
  CliDriver d = driver("/nonexistent/claude");
  // The dialect builds its command line without looking at the program, so the failure comes from
  // starting the child.
  AgentStream s = d.run(turn("exit 0"));
  auto item = s.next();
  ASSERT_TRUE(item && !*item);
  EXPECT_EQ(item->error().kind, ErrorKind::NotInstalled);
  EXPECT_EQ(item->error().provider, ProviderKind::ClaudeCode);
  EXPECT_FALSE(s.next());
  EXPECT_FALSE(s.try_next());
}

TEST_F(Driver, RunsTheAgentWithTheDriversEditsWinning) {
  const auto record = dir.path / "record.txt";
  CliDriver d = driver();
  d.env = {{"PELM_DRV", "driver"}};
  AgentStream s = d.run(turn("record " + record.string()));
  EXPECT_EQ(drain(s), Strings{"finished:fake"});
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("PELM_DRV=driver\nPELM_DRV_AGENT=1\n"), std::string::npos) << text.str();
  // Reading to the end does not release the group, so the stream still holds it here.
  s.group()->wait_finished();
}

TEST_F(Driver, TryNextAndReadinessCallback) {
  CliDriver d = driver();
  AgentStream s = d.run(turn("noise"));
  std::atomic<int> calls{0};
  s.set_on_ready([&] { ++calls; });
  auto group = s.group();
  Strings items;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The loop watches `ended`, since an empty `try_next` may only mean that nothing is ready yet.
  // The deadline keeps a stuck run from hanging the test.
  while (!s.ended() && std::chrono::steady_clock::now() < deadline) {
    if (auto item = s.try_next()) items.push_back(testing::describe(*item));
  }
  EXPECT_EQ(items, (Strings{"text:hello", "finished:fake"}));
  EXPECT_GT(calls.load(), 0);
  group->wait_finished();
}

TEST_F(Driver, DroppingOrCancellingStopsTheChild) {
  CliDriver d = driver();
  std::shared_ptr<process::Group> group;
  {
    AgentStream s = d.run(turn("quick_term"));
    ASSERT_TRUE(s.next());  // the child is running
    // This copy keeps the group alive after the stream's destructor has let go of it.
    group = s.group();
  }
  EXPECT_TRUE(group->stopping());
  group->wait_finished();

  AgentStream s = d.run(turn("quick_term"));
  ASSERT_TRUE(s.next());
  group = s.group();
  s.cancel();
  s.cancel();
  EXPECT_FALSE(s.next());
  EXPECT_TRUE(group->stopping());
  group->wait_finished();
}

TEST(MessageText, JoinsTextPartsWithABlankLine) {
  EXPECT_EQ(message_text({}), "");
  EXPECT_EQ(message_text({TextPart{"a"}, ImagePart{"image/png", {}}, TextPart{"b"}}), "a\n\nb");
  // A skipped image leaves no blank line in front of the text.
  EXPECT_EQ(message_text({ImagePart{"image/png", {}}, TextPart{"only"}}), "only");
}

}  // namespace
}  // namespace pelm::llm
