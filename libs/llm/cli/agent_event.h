// What a command-line agent's run reports, in the same words for Claude Code and Codex: the
// agents' output parsers turn their JSON lines into these events. A run's items are events or
// one error; `Finished` and an error are terminal.
//
//   std::visit(overloaded{
//       [&](const agent_event::Text& t) { show(t.text); },
//       [&](const agent_event::Finished& f) { keep(f.outcome.session_id); },
//       [](const auto&) {}}, event);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "llm/chat/message.h"
#include "llm/chat/request.h"
#include "llm/chat/stop_reason.h"
#include "llm/error/llm_error.h"

namespace pelm::llm {

// The end of a run.
struct Outcome {
  std::string model;  // the model the agent reported, or the one asked for
  std::optional<std::string> session_id;
  StopReason stop;
  Usage usage;  // of the whole run
  uint32_t turns = 0;
  bool max_turns_hit = false;
  bool operator==(const Outcome&) const = default;
};

namespace agent_event {
// The run began (at most once per run).
struct Started {
  std::optional<std::string> session_id;
  std::string model;
  bool operator==(const Started&) const = default;
};
// A further model step began (not sent for the first one).
struct Step {
  bool operator==(const Step&) const = default;
};
// The input-side token count of the latest step, cached parts included; never 0.
struct Context {
  uint64_t tokens = 0;
  bool operator==(const Context&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
// Reasoning text; empty when a reasoning block began.
struct Thinking {
  std::string text;
  bool operator==(const Thinking&) const = default;
};
struct ToolStart {
  std::string id;
  std::string name;
  bool operator==(const ToolStart&) const = default;
};
// A complete tool call; the agent runs it itself, through the MCP socket.
struct ToolUse {
  llm::ToolUse use;
  bool operator==(const ToolUse&) const = default;
};
struct ToolResult {
  llm::ToolResult result;
  bool operator==(const ToolResult&) const = default;
};
struct Retrying {
  ErrorKind kind = ErrorKind::Network;
  uint32_t attempt = 0;
  std::chrono::nanoseconds delay{0};
  bool operator==(const Retrying&) const = default;
};
struct Finished {
  Outcome outcome;
  bool operator==(const Finished&) const = default;
};
}  // namespace agent_event

using AgentEvent = std::variant<agent_event::Started, agent_event::Step, agent_event::Context, agent_event::Text,
                                agent_event::Thinking, agent_event::ToolStart, agent_event::ToolUse,
                                agent_event::ToolResult, agent_event::Retrying, agent_event::Finished>;

using AgentItem = std::expected<AgentEvent, LlmError>;

// True for `Finished` and for errors.
bool is_terminal(const AgentItem& item);

}  // namespace pelm::llm
