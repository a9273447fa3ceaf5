#include "llm/cli/detection.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "llm/cli/runner_test_support.h"

namespace pelm::llm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Detection : public testing::NoChildLeft {
 protected:
  fs::path tool(const fs::path& rel, const std::string& body, fs::perms mode = fs::perms::owner_all) {
    const fs::path p = dir.path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, mode);
    return p;
  }
  testing::TempDir dir;
};

TEST_F(Detection, LocateSkipsRelativeFoldersAndNonExecutables) {
  tool("rel/claude", "exit 0");
  const fs::path abs = tool("abs/claude", "exit 0");
  tool("noexec/claude", "exit 0", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path home_bin = tool("home/.local/bin/claude", "exit 0");
  const std::string rel = fs::relative(dir.path / "rel", fs::current_path()).string();
  const struct {
    std::optional<std::string> path;
    std::optional<fs::path> home;
    std::optional<fs::path> found;
  } cases[] = {
      {rel + ":" + (dir.path / "abs").string(), dir.path / "home", abs},
      {(dir.path / "noexec").string(), dir.path / "home", home_bin},
      {(dir.path / "noexec").string(), std::nullopt, std::nullopt},
      {std::nullopt, dir.path / "home", home_bin},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locate(ProviderKind::ClaudeCode, c.path, c.home), c.found) << c.path.value_or("-");
}

TEST_F(Detection, CommonLocationsWithoutHome) {
  EXPECT_EQ(common_locations(ProviderKind::Codex, std::nullopt),
            (std::vector<fs::path>{"/opt/homebrew/bin/codex", "/usr/local/bin/codex"}));
  EXPECT_EQ(common_locations(ProviderKind::Codex, fs::path("/h"))[1], "/h/.codex/packages/standalone/current/bin/codex");
}

TEST_F(Detection, RunQuickKillsAnOverrunningToolWithItsGroup) {
  const fs::path pid_file = dir.path / "bg.pid";
  const fs::path slow = tool("slow", "sleep 30 & echo $! > " + pid_file.string() + "\nexec sleep 30");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_quick(ProviderKind::Codex, slow, {"login", "status"}, {.limit = 300ms, .poll = 10ms}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  pid_t bg = 0;
  std::ifstream(pid_file) >> bg;
  ASSERT_GT(bg, 0);
  std::this_thread::sleep_for(100ms);
  std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
  std::string text;
  if (std::getline(stat, text)) {
    EXPECT_EQ(text[text.rfind(')') + 2], 'Z') << "the background sleep was killed";
  }
}

TEST_F(Detection, StatusReadsVersionAndSignInAndRemovesKeys) {
  ::setenv("ANTHROPIC_API_KEY", "sk-ant-secret", 1);
  const fs::path claude = tool("claude",
                               "case \"$1\" in\n"
                               "--version) printf '\\n  2.1.0 (Claude Code)\\033[31m\\n' ;;\n"
                               "auth) [ -n \"$ANTHROPIC_API_KEY\" ] && { echo '{\"loggedIn\":false}'; exit 0; }\n"
                               "      printf '{\"loggedIn\":true,\"authMethod\":\"oauth\",\"subscriptionType\":\"max\"}' ;;\n"
                               "esac");
  CliStatus s = status_at(ProviderKind::ClaudeCode, claude);
  ::unsetenv("ANTHROPIC_API_KEY");
  EXPECT_EQ(s.version, "2.1.0 (Claude Code)[31m");
  EXPECT_EQ(s.summary(), "Installed 2.1.0 (Claude Code)[31m · Signed in (Max)");

  const fs::path codex = tool("codex", "printf '%070d\\n' 0; echo 'Not logged in' >&2; exit 1");
  CliStatus c = status_at(ProviderKind::Codex, codex);
  EXPECT_EQ(c.version, std::nullopt);  // the version run failed
  EXPECT_EQ(c.summary(), "Installed · Not signed in");

  const fs::path slow = tool("slow", "sleep 5");
  EXPECT_EQ(status_at(ProviderKind::Codex, slow, {.limit = 200ms, .poll = 10ms}).summary(),
            "Installed · Sign-in unknown (the status command did not answer)");
  const fs::path long_version = tool("long", "printf '%070d\\n' 0");
  EXPECT_EQ(status_at(ProviderKind::Codex, long_version).version, std::string(60, '0') + "\u2026");
}

TEST(DetectionParse, ClaudeStatusTable) {
  const struct {
    bool success;
    std::string out;
    std::string text;
  } cases[] = {
      {true, R"({"loggedIn":true,"authMethod":"oauth","subscriptionType":"max"})", "Signed in (Max)"},
      {true, R"({"loggedIn":true,"authMethod":"claude.ai","subscriptionType":""})", "Signed in"},
      {true, R"({"loggedIn":true,"subscriptionType":"pro"})", "Signed in (Pro)"},
      {true, R"({"loggedIn":true})", "Signed in"},
      {true, R"({"loggedIn":true,"authMethod":"apiKey"})", "Signed in with an API key, not a subscription"},
      {true, R"({"loggedIn":true,"authMethod":"console"})", "Signed in with a Console account, not a subscription"},
      {true, R"({"loggedIn":true,"authMethod":"sso\u001b[2J"})", "Signed in with sso[2J, not a subscription"},
      {true, R"({"loggedIn":false,"authMethod":"oauth"})", "Not signed in"},
      {true, R"({"loggedIn":"yes"})", "Not signed in"},
      {false, "not json", "Not signed in"},
      {true, "not json", "Sign-in unknown (unreadable status)"},
  };
  for (const auto& c : cases) {
    CliStatus s{.sign_in = parse_claude_status(c.success, c.out), .path = "/x/claude", .kind = ProviderKind::ClaudeCode};
    EXPECT_EQ(s.summary(), "Installed · " + c.text) << c.out;
  }
}

TEST(DetectionParse, CodexStatusTable) {
  const struct {
    bool success;
    std::string out;
    std::string text;
  } cases[] = {
      {true, "Logged in using ChatGPT\n", "Signed in"},
      {true, "  logged\nLogged in using chatgpt", "Signed in"},
      {true, "Logged in using an API key - sk-proj-***ABCD\n", "Signed in with API key, not a subscription"},
      {false, "\nNot logged in\n", "Not signed in"},
      {true, "Logged in\n", "Sign-in unknown (unreadable status)"},
      {false, "Logged in\n", "Not signed in"},
      {true, "short\n", "Sign-in unknown (unreadable status)"},
  };
  for (const auto& c : cases) {
    CliStatus s{.sign_in = parse_codex_status(c.success, c.out), .path = "/x/codex", .kind = ProviderKind::Codex};
    EXPECT_EQ(s.summary(), "Installed · " + c.text) << c.out;
  }
  EXPECT_EQ(CliStatus::missing(ProviderKind::Codex).summary(), "Not installed (no `codex` found)");
  EXPECT_EQ(CliStatus::missing(ProviderKind::ClaudeCode).summary(), "Not installed (no `claude` found)");
}

TEST(DetectionScript, ShellLineQuotesWhatItMust) {
  EXPECT_EQ(shell_line({"/usr/local/bin/claude", "auth", "login"}), "/usr/local/bin/claude auth login");
  EXPECT_EQ(shell_line({"/a b/it's", ""}), "'/a b/it'\\''s' ''");
}

TEST_F(Detection, SignInScriptRunsTheProgramWithItsPathIntact) {
  const std::string hostile[] = {"with blank", "quote'and\"double", "$(touch pwned)", "`touch pwned`", "line\nfeed"};
  for (const std::string& name : hostile) {
    const fs::path folder = dir.path / name;
    const fs::path argv_file = dir.path / "argv.txt";
    const fs::path program = tool(fs::path(name) / "codex", "for a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                                               argv_file.string() + "'");
    const std::string script = sign_in_script(ProviderKind::Codex, program);
    EXPECT_TRUE(script.starts_with("#!/bin/sh\n# Vyx Design: sign in to " + std::string(label(ProviderKind::Codex)) +
                                   " with its own login.\nunset CODEX_API_KEY OPENAI_API_KEY\n"))
        << script;
    const fs::path script_file = dir.path / "signin.sh";
    std::ofstream(script_file) << script;
    EXPECT_EQ(std::system(("sh -n " + script_file.string()).c_str()), 0) << name;
    EXPECT_EQ(std::system(("cd " + dir.path.string() + " && sh " + script_file.string() + " >/dev/null").c_str()), 0);
    std::ifstream in(argv_file);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "[" + program.string() + "][login]") << name;
    EXPECT_FALSE(fs::exists(dir.path / "pwned")) << name;
    fs::remove_all(folder);
  }
  EXPECT_NE(sign_in_script(ProviderKind::ClaudeCode, "/c").find(
                "\nunset ANTHROPIC_API_KEY ANTHROPIC_AUTH_TOKEN CLAUDECODE CLAUDE_CODE_ENTRYPOINT "
                "CLAUDE_CODE_SSE_PORT CLAUDE_AGENT_SDK_VERSION\n/c auth login\necho\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pelm::llm
