/*
 * Maps each provider kind to its fixed texts through one constant table, and maps a settings id
 * back to its kind by scanning the kinds. The returned views point at string literals, so they
 * stay valid for the whole run.
 */
#include "llm/models/provider_kind.h"

#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

struct Row {
  std::string_view id, label, debug;
};

// Indexed by the enum's value, so rows must keep the order of `ProviderKind`: ClaudeCode is 3 and
// reads the fourth row.
constexpr Row ROWS[] = {
    {"anthropic", "Anthropic", "Anthropic"},
    {"openrouter", "OpenRouter", "OpenRouter"},
    {"openai_compatible", "OpenAI-compatible", "OpenAiCompatible"},
    {"claude_code", "Claude subscription (via Claude Code)", "ClaudeCode"},
    {"codex", "ChatGPT subscription (via Codex)", "Codex"},
};

const Row& row(ProviderKind k) { return ROWS[static_cast<int>(k)]; }

}  // namespace

std::string_view id(ProviderKind k) { return row(k).id; }
std::string_view label(ProviderKind k) { return row(k).label; }
std::string_view debug_text(ProviderKind k) { return row(k).debug; }

std::optional<ProviderKind> parse_provider_kind(std::string_view text) {
  text = internal::trim(text);
  for (ProviderKind k : ALL_PROVIDER_KINDS)
    if (id(k) == text) return k;
  return std::nullopt;
}

}  // namespace pelm::llm
