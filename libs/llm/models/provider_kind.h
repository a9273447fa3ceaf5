// Which of the five back-ends a conversation uses, with the id the settings file stores and the
// label the settings sheet shows. The first three are the hosted APIs, the last two the
// command-line agents.
//
//   auto kind = pelm::llm::parse_provider_kind(" openrouter ");   // ProviderKind::OpenRouter
//   pelm::llm::id(*kind)           // "openrouter"
//   pelm::llm::label(*kind)        // "OpenRouter"
//   pelm::llm::debug_text(*kind)   // "OpenRouter" (the variant name)
#pragma once

#include <optional>
#include <string_view>

namespace pelm::llm {

enum class ProviderKind { Anthropic, OpenRouter, OpenAiCompatible, ClaudeCode, Codex };

inline constexpr ProviderKind ALL_PROVIDER_KINDS[] = {
    ProviderKind::Anthropic, ProviderKind::OpenRouter, ProviderKind::OpenAiCompatible,
    ProviderKind::ClaudeCode, ProviderKind::Codex};

// True for the command-line agents (Claude Code, Codex).
constexpr bool is_agent(ProviderKind k) {
  return k == ProviderKind::ClaudeCode || k == ProviderKind::Codex;
}

std::string_view id(ProviderKind k);
std::string_view label(ProviderKind k);
std::string_view debug_text(ProviderKind k);

// The kind whose id equals `text` once white space is trimmed (case matters), else absent.
std::optional<ProviderKind> parse_provider_kind(std::string_view text);

}  // namespace pelm::llm
