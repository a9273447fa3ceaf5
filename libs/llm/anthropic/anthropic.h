// The Anthropic Messages back-end: builds one streamed "/v1/messages" request per turn and hands
// it to the request loop with an `AnthropicDialect` (anthropic_dialect.h).
//
//   auto p = Anthropic::create(client, std::move(key));          // the official API
//   auto q = Anthropic::with_options(client, key, {.base_url = "http://127.0.0.1:8080"});
//   ChatStream s = p->stream(std::move(request));
//
// With `prompt_cache` the last system block (else the last tool) and the body carry
// "cache_control". The automatic options (`eager_tool_input`, `server_fallback`) are on exactly
// for the official API host.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "json/value.h"
#include "llm/http/client.h"
#include "llm/http/provider.h"
#include "llm/keys/api_key.h"
#include "llm/url/url.h"

namespace pelm::llm {

inline constexpr std::string_view ANTHROPIC_API_ROOT = "https://api.anthropic.com";
inline constexpr std::string_view ANTHROPIC_API_HOST = "api.anthropic.com";
inline constexpr uint32_t ANTHROPIC_DEFAULT_MAX_TOKENS = 64000;

struct AnthropicOptions {
  std::string base_url;
  bool prompt_cache = false;
  std::optional<bool> eager_tool_input;  // absent: automatic
  std::optional<bool> server_fallback;   // absent: automatic
};

class Anthropic final : public Provider {
 public:
  // The official API root, prompt caching on, the automatic options.
  static std::shared_ptr<Anthropic> create(Client client, ApiKey key);
  static std::expected<std::shared_ptr<Anthropic>, LlmError> with_options(Client client, ApiKey key,
                                                                          const AnthropicOptions& options);

  json::Value request_body(const ChatRequest& request) const;
  ProviderKind kind() const override { return ProviderKind::Anthropic; }
  ChatStream stream(ChatRequest request) const override;

  const Url& endpoint() const { return endpoint_; }
  bool eager_tool_input() const { return eager_tool_input_; }
  bool server_fallback() const { return server_fallback_; }
  bool prompt_cache() const { return prompt_cache_; }

  struct Parts;
  explicit Anthropic(Parts parts);

 private:
  ApiKey key_;
  Url endpoint_;
  Client client_;
  bool eager_tool_input_ = false;
  bool server_fallback_ = false;
  bool prompt_cache_ = false;
};

struct Anthropic::Parts {
  ApiKey key;
  Url endpoint;
  Client client;
  bool eager_tool_input = false;
  bool server_fallback = false;
  bool prompt_cache = false;
};

// Each character of `id` that is not an ASCII letter, digit, "_" or "-" becomes "_" (one per
// Unicode scalar value); an empty result becomes "toolu_empty".
std::string wire_id(std::string_view id);

// An image block for the four supported types, else a text block saying it is not shown.
json::Value image_block(std::string_view media_type, std::string_view base64);

// Whether a request for `model` asks for server-side fallback under `server_fallback`.
bool wants_fallback(bool server_fallback, std::string_view model);

}  // namespace pelm::llm
