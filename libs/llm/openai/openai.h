// The chat-completions back-end for OpenAI-compatible servers (often a local one) and for
// OpenRouter: one streamed "/chat/completions" request per turn, driven by an `OpenAiDialect`
// (openai_dialect.h).
//
//   auto local = OpenAiCompatible::create(client, std::nullopt, {.base_url = "http://127.0.0.1:11434/v1"});
//   auto router = OpenRouter::with_base_url(client, key, OPENROUTER_BASE_URL);
//   ChatStream s = (*router)->stream(std::move(request));
//
// Without a key only a loopback server is accepted (`MissingKey` otherwise).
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

inline constexpr std::string_view OPENROUTER_BASE_URL = "https://openrouter.ai/api/v1";
inline constexpr std::string_view OPENAI_API_HOST = "api.openai.com";
inline constexpr std::string_view DEFAULT_OPENAI_BASE_URL = "http://127.0.0.1:11434/v1";

struct OpenAiOptions {
  std::string base_url;
  bool include_usage = false;
};

class OpenAiCompatible : public Provider {
 public:
  // `new`: parses the base URL, refuses a missing key for a remote server and a key sent in the
  // clear to another machine. Errors carry the provider OpenAiCompatible.
  static std::expected<std::shared_ptr<OpenAiCompatible>, LlmError> create(Client client, std::optional<ApiKey> key,
                                                                           const OpenAiOptions& options);

  json::Value request_body(const ChatRequest& request) const;
  ProviderKind kind() const override {
    return openrouter_ ? ProviderKind::OpenRouter : ProviderKind::OpenAiCompatible;
  }
  ChatStream stream(ChatRequest request) const override;

  const Url& url() const { return url_; }
  bool openrouter() const { return openrouter_; }
  // A copy with the OpenRouter flag set.
  std::shared_ptr<OpenAiCompatible> with_openrouter() const;

  OpenAiCompatible(Url url, std::optional<ApiKey> key, Client client, bool openrouter, bool include_usage);

 private:
  Url url_;
  std::optional<ApiKey> key_;
  Client client_;
  bool openrouter_ = false;
  bool include_usage_ = false;
};

// The OpenRouter provider: an OpenAI-compatible one with usage figures, the title header and
// effort sent as "reasoning".
class OpenRouter final : public Provider {
 public:
  static std::expected<std::shared_ptr<OpenRouter>, LlmError> with_base_url(Client client, std::optional<ApiKey> key,
                                                                            std::string_view base_url);
  explicit OpenRouter(std::shared_ptr<OpenAiCompatible> inner) : inner_(std::move(inner)) {}

  json::Value request_body(const ChatRequest& request) const { return inner_->request_body(request); }
  ProviderKind kind() const override { return ProviderKind::OpenRouter; }
  ChatStream stream(ChatRequest request) const override { return inner_->stream(std::move(request)); }

 private:
  std::shared_ptr<OpenAiCompatible> inner_;
};

}  // namespace pelm::llm
