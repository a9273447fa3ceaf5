// One streamed chat-completions request as the request loop drives it: the request, each chunk
// turned into turn-builder calls (tool-call fragments gathered into accumulators), completion
// on "[DONE]" or at the end of a body that gave a finish reason, and error replies.
//
//   OpenAiDialect d(url, key, body, ProviderKind::OpenAiCompatible, false, "llama3", false);
//   ChatStream s = spawn_stream(client, std::move(d));
//
// One call's arguments are capped at 16 MiB and the accumulators at 1,024; past either the turn
// fails with `Protocol`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/secret_text.h"
#include "json/value.h"
#include "llm/http/dialect.h"

namespace pelm::llm {

struct ToolAcc {
  std::optional<int64_t> index;
  std::string id;
  std::string name;
  std::string arguments;
  std::optional<json::Value> arguments_object;
  bool announced = false;
};

struct OpenAiState {
  std::vector<ToolAcc> tools;
  std::optional<std::string> finish_reason;
  uint64_t next_id = 0;
  bool flushed = false;
};

class OpenAiDialect {
 public:
  OpenAiDialect(Url url, std::optional<base::SecretText> key, std::shared_ptr<const std::string> body,
                ProviderKind kind, bool openrouter, std::string model, bool thinking);

  ProviderKind kind() const { return kind_; }
  const Url& url() const { return url_; }
  std::optional<std::string_view> key() const {
    if (!key_) return std::nullopt;
    return key_->view();
  }
  void begin() { state_ = OpenAiState{}; }
  HttpRequest request() const;
  LlmError error_from_response(uint16_t status, std::string_view body) const;
  std::expected<void, LlmError> event(const SseEventView& e, TurnBuilder& b);
  void end_of_body(TurnBuilder& b);

  void flush_tools(TurnBuilder& b);
  void complete(TurnBuilder& b);
  const OpenAiState& state() const { return state_; }

 private:
  std::expected<void, LlmError> merge(const json::Value& fragment, TurnBuilder& b);
  std::expected<void, LlmError> choice(const json::Value& choice, TurnBuilder& b);
  ToolAcc* pick(std::optional<int64_t> index, std::optional<std::string_view> id);
  LlmError error(ErrorKind kind, std::string_view detail) const;

  Url url_;
  std::optional<base::SecretText> key_;
  std::shared_ptr<const std::string> body_;
  ProviderKind kind_;
  bool openrouter_ = false;
  std::string model_;
  bool thinking_ = false;
  OpenAiState state_;
};

// The error of an error reply's body; `status` absent inside a stream. No provider is set.
LlmError openai_error_from_body(std::optional<uint16_t> status, std::string_view body);
LlmError openai_error_from_value(std::optional<uint16_t> status, const json::Value& value);

}  // namespace pelm::llm
