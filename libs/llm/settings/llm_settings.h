// The user's model back-end choices, kept as "llm_" pairs of the settings file: which back-end,
// each back-end's model, effort and reasoning, and the OpenAI-compatible base URL; and the
// building of the chosen API back-end's provider with its key from the key store.
//
//   LlmSettings s;                                   // the defaults
//   for (auto& [k, v] : pairs) if (!s.apply(k, v)) keep_for_the_shell(k, v);
//   text += s.print();                               // "llm_provider=anthropic\n…"
//   ChatRequest req = s.request();
//   auto p = s.provider(key_store, client);          // LlmError for a missing key, …
//
// No value ever fails a load: unusable values leave the field as it was.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "llm/chat/request.h"
#include "llm/error/llm_error.h"
#include "llm/http/client.h"
#include "llm/http/provider.h"
#include "llm/keys/key_store.h"
#include "llm/models/provider_kind.h"

namespace pelm::llm {

inline constexpr std::string_view KEY_STORE_DETAIL_PREFIX = "Keyring: ";
inline constexpr std::string_view CLI_PROVIDER_DETAIL = "this provider runs through its command-line tool";

struct ModelSettings {
  std::string model;
  std::optional<Effort> effort;
  bool thinking = true;
  bool operator==(const ModelSettings&) const = default;
};

struct LlmSettings {
  ProviderKind kind = ProviderKind::Anthropic;
  ModelSettings anthropic{.model = "claude-fable-5-1", .effort = Effort::High};
  ModelSettings openrouter;
  ModelSettings openai;
  std::string openai_base_url = "http://127.0.0.1:11434/v1";
  ModelSettings claude_code;
  ModelSettings codex;

  // One pair of the settings file; true when the key is a model back-end key (usable value or
  // not), false when it is the caller's or unknown.
  bool apply(std::string_view key, std::string_view value);
  // The "llm_" lines, each ending in a line feed.
  std::string print() const;
  // A fresh request for the chosen kind: its model, thinking and effort.
  ChatRequest request() const;
  // The chosen API kind's provider; refuses the command-line kinds before reading any key.
  std::expected<ProviderRef, LlmError> provider(const KeyStore& keys, const Client& client) const;

  // The section of `kind`.
  const ModelSettings& section(ProviderKind k) const;
  ModelSettings& section(ProviderKind k);

  bool operator==(const LlmSettings&) const = default;
};

// The key-store account of an API kind; none for the command-line kinds.
std::optional<KeyAccount> account_for(ProviderKind kind);

// A settings value read as a flag: false for "", "0", "off" and "false" once trimmed, else true.
bool flag(std::string_view text);

}  // namespace pelm::llm
