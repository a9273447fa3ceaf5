// The back-end for turns run by a command-line agent (Claude Code or Codex): `CliDriver` turns an
// `AgentTurn` into a child process and hands back the `AgentStream` of its events.
//
//   auto driver = CliDriver::create(ProviderKind::ClaudeCode, *locate_here(ProviderKind::ClaudeCode));
//   AgentStream s = driver->run(std::move(turn));
//   s.set_on_ready([&] { executor.wake(task); });   // outside any lock, from any thread
//   while (auto item = s.next()) {                   // blocking; `try_next` never blocks
//     if (!*item) return show(item->error().user_message());
//     handle(**item);
//   }
//   s.cancel();   // stops the child's whole process group; dropping the stream does the same
//
// Every failure, from building the command line to starting the child, reaches the caller as
// the stream's only item.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llm/cli/agent_event.h"
#include "llm/cli/invocation.h"
#include "llm/cli/parser.h"
#include "llm/cli/runner.h"

namespace pelm::llm {

struct McpServer {
  std::filesystem::path command;  // this program's executable, bridging to the per-run socket
  std::vector<std::string> args;
};

struct AgentTurn {
  std::string model;  // blank: the agent's default
  std::string system;
  std::vector<Part> prompt;
  McpServer mcp;
  std::filesystem::path cwd;
  std::filesystem::path run_dir;
  std::optional<std::string> resume;
  std::optional<std::string> session_id;
  uint32_t max_turns = 0;
  std::optional<Effort> effort;
};

// The texts of the text parts, with a blank line between them; other parts are skipped.
std::string message_text(const std::vector<Part>& parts);

// How one agent is driven: its command line and its output parser.
struct AgentDialect {
  std::function<std::expected<Invocation, LlmError>(const std::filesystem::path& program, const AgentTurn&)> invocation;
  std::function<std::unique_ptr<process::Parser>(const AgentTurn&)> parser;
};

class AgentStream {
 public:
  static AgentStream failed(LlmError error);
  explicit AgentStream(process::Run run);
  AgentStream(AgentStream&&) noexcept = default;
  AgentStream& operator=(AgentStream&&) noexcept;
  ~AgentStream();

  // The next item, waiting for it; nothing once the stream has ended.
  std::optional<AgentItem> next();
  // The next item if one is ready; nothing when none is ready or the stream has ended.
  std::optional<AgentItem> try_next();
  bool ended() const { return done_; }
  // Called outside any lock whenever an item arrives or the run ends; may run on any thread.
  void set_on_ready(std::function<void()> fn);
  // Stops the run; safe to call more than once.
  void cancel();
  // The child's process group, while the stream holds it.
  const std::shared_ptr<process::Group>& group() const { return group_; }

 private:
  AgentStream() = default;
  std::optional<AgentItem> observe(std::optional<AgentItem> item);

  std::optional<LlmError> pending_;
  std::optional<base::Receiver<AgentItem>> events_;
  std::shared_ptr<process::Group> group_;
  bool done_ = false;
};

class AgentBackend {
 public:
  virtual ~AgentBackend() = default;
  virtual ProviderKind kind() const = 0;
  virtual AgentStream run(AgentTurn turn) = 0;
};

class CliDriver final : public AgentBackend {
 public:
  // `Config` "not a command-line provider" for a kind other than Claude Code and Codex.
  static std::expected<CliDriver, LlmError> create(ProviderKind kind, std::filesystem::path program);

  std::filesystem::path program;
  std::vector<platform::EnvEdit> env;  // applied after the agent's own edits, so they win
  process::RunLimits limits;           // the grace is 1.5 s; the idle limit 15 minutes
  std::optional<AgentDialect> dialect;  // the agent's command line and parser

  ProviderKind kind() const override { return kind_; }
  std::expected<Invocation, LlmError> invocation(const AgentTurn& turn) const;
  AgentStream run(AgentTurn turn) override;

 private:
  explicit CliDriver(ProviderKind kind) : kind_(kind) {}
  ProviderKind kind_;
};

}  // namespace pelm::llm
