// One streamed Messages request as the request loop drives it: the request with its headers,
// each server-sent event turned into turn-builder calls, and error replies read into `LlmError`s.
//
//   AnthropicDialect d(endpoint, base::SecretText(key.text()), body, "claude-sonnet-5-5");
//   ChatStream s = spawn_stream(client, std::move(d));
//
// A tool call's gathered input is capped at 16 MiB and the open content blocks at 1,024; past
// either the turn fails with `Protocol`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/secret_text.h"
#include "json/value.h"
#include "llm/http/dialect.h"

namespace pelm::llm {

inline constexpr size_t TOOL_INPUT_LIMIT = 16u << 20;
inline constexpr size_t OPEN_TOOL_LIMIT = 1024;
inline constexpr std::string_view TOOL_INPUT_TOO_LARGE = "a tool call's input is over 16 MiB";
inline constexpr std::string_view TOO_MANY_TOOL_CALLS = "too many tool calls in one reply";
inline constexpr std::string_view FALLBACK_BETA = "server-side-fallback-2026-07-01";

struct AnthropicBlock {
  enum class Kind { Text, Thinking, ToolUse, Other };
  Kind kind = Kind::Other;
  std::string id, name, input;  // ToolUse only
};

class AnthropicDialect {
 public:
  AnthropicDialect(Url url, base::SecretText key, std::shared_ptr<const std::string> body, std::string model,
                   std::optional<std::string> beta = std::nullopt);

  ProviderKind kind() const { return ProviderKind::Anthropic; }
  const Url& url() const { return url_; }
  std::optional<std::string_view> key() const { return key_.view(); }
  void begin() { blocks_.clear(); }
  HttpRequest request() const;
  LlmError error_from_response(uint16_t status, std::string_view body) const;
  std::expected<void, LlmError> event(const SseEventView& e, TurnBuilder& b);
  void end_of_body(TurnBuilder&) {}

  size_t open_blocks() const { return blocks_.size(); }

 private:
  std::expected<void, LlmError> block_start(const json::Value& data, TurnBuilder& b);
  std::expected<void, LlmError> block_delta(const json::Value& data, TurnBuilder& b);
  void block_stop(const json::Value& data, TurnBuilder& b);

  Url url_;
  base::SecretText key_;
  std::shared_ptr<const std::string> body_;
  std::string model_;
  std::map<uint64_t, AnthropicBlock> blocks_;
  std::optional<std::string> beta_;
};

// The error a JSON error value stands for; `status` is the reply's, absent inside a stream.
LlmError anthropic_error_from_value(std::optional<uint16_t> status, const json::Value& value);

}  // namespace pelm::llm
