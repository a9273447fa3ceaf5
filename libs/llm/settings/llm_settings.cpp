/*
 * Turns settings pairs into model back-end choices, writes them back as text, and builds the
 * chosen API provider. One table of sections drives both directions: apply finds the section a key
 * names and passes the value to apply_field, and print walks the same table to write the same key
 * names. request and provider both follow the chosen kind, and provider settles the key-store
 * account before it touches the key store.
 */
#include "llm/settings/llm_settings.h"

#include <cstdio>
#include <cstdlib>

#include "llm/anthropic/anthropic.h"
#include "llm/internal/text.h"
#include "llm/openai/openai.h"
#include "llm/url/base_url.h"

namespace pelm::llm {
namespace {

struct Section {
  std::string_view name;
  ModelSettings LlmSettings::*field;
  // True where an empty model is a real choice: apply_field stores it and print writes it.
  bool command_line;
};

// In the order `print` writes them.
constexpr Section SECTIONS[] = {
    {"anthropic", &LlmSettings::anthropic, false}, {"openrouter", &LlmSettings::openrouter, false},
    {"openai", &LlmSettings::openai, false},       {"claude_code", &LlmSettings::claude_code, true},
    {"codex", &LlmSettings::codex, true},
};

// A line break inside a value would start a new settings line in print's output, so CR and LF are
// dropped: "a\nb" becomes "ab".
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool apply_field(ModelSettings& s, bool command_line, std::string_view field, std::string_view value) {
  if (field == "thinking") {
    s.thinking = flag(value);
  } else if (field == "effort") {
    // Empty or "default" clears the effort, and print writes a cleared effort as "default"; a word
    // parse_effort refuses keeps the old one.
    if (value.empty() || value == "default") s.effort.reset();
    else if (auto e = parse_effort(value)) s.effort = e;
  } else if (field == "model") {
    // An empty model is ignored for an API section, so its old model stays.
    if (command_line || !value.empty()) s.model = std::string(value);
  } else {
    return false;
  }
  return true;
}

LlmError refusal(ErrorKind kind, ProviderKind provider) { return LlmError{.kind = kind, .provider = provider}; }

}  // namespace

bool flag(std::string_view text) {
  // The match is exact after trimming: " off " is false, but "OFF" and "no" are true.
  const std::string_view t = internal::trim(text);
  return !(t.empty() || t == "0" || t == "off" || t == "false");
}

std::optional<KeyAccount> account_for(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Anthropic: return KeyAccount{"anthropic"};
    case ProviderKind::OpenRouter: return KeyAccount{"openrouter"};
    case ProviderKind::OpenAiCompatible: return KeyAccount{"openai-compatible"};
    default: return std::nullopt;
  }
}

const ModelSettings& LlmSettings::section(ProviderKind k) const {
  switch (k) {
    case ProviderKind::Anthropic: return anthropic;
    case ProviderKind::OpenRouter: return openrouter;
    case ProviderKind::OpenAiCompatible: return openai;
    case ProviderKind::ClaudeCode: return claude_code;
    case ProviderKind::Codex: return codex;
  }
  return anthropic;
}

ModelSettings& LlmSettings::section(ProviderKind k) {
  return const_cast<ModelSettings&>(std::as_const(*this).section(k));
}

bool LlmSettings::apply(std::string_view key, std::string_view value) {
  key = internal::trim(key);
  if (key.size() < 4 || !key.starts_with("llm_")) return false;
  value = internal::trim(value);
  const std::string_view rest = key.substr(4);
  if (rest == "provider") {
    if (auto k = parse_provider_kind(value)) kind = *k;
    return true;
  }
  // Must come before the section split, which would read this key as section "openai" with the
  // unknown field "base_url" and return false.
  if (rest == "openai_base_url") {
    if (CleanedUrl c = clean_base_url(value); !c.text.empty()) openai_base_url = std::move(c.text);
    return true;
  }
  const Section* section = nullptr;
  std::string_view field;
  if (rest.starts_with("claude_code_")) {
    // "claude_code" holds an underscore itself, so a cut at the first one would give "claude" and
    // match no row. The index 3 relies on the table's order, and 12 is the length of
    // "claude_code_".
    section = &SECTIONS[3];
    field = rest.substr(12);
  } else {
    const size_t cut = rest.find('_');
    if (cut == std::string_view::npos) return false;
    for (const Section& s : SECTIONS)
      if (!s.command_line || s.name == "codex")
        if (s.name == rest.substr(0, cut)) section = &s;
    if (!section) return false;
    field = rest.substr(cut + 1);
  }
  return apply_field(this->*(section->field), section->command_line, field, value);
}

std::string LlmSettings::print() const {
  std::string out = "llm_provider=" + std::string(id(kind)) + "\n";
  for (const Section& s : SECTIONS) {
    const ModelSettings& m = this->*(s.field);
    const std::string prefix = "llm_" + std::string(s.name) + "_";
    if (s.command_line || !m.model.empty()) out += prefix + "model=" + one_line(m.model) + "\n";
    out += prefix + "effort=" + std::string(m.effort ? word(*m.effort) : "default") + "\n";
    out += prefix + "thinking=" + (m.thinking ? "1" : "0") + "\n";
  }
  out += "llm_openai_base_url=" + one_line(clean_base_url(openai_base_url).text) + "\n";
  return out;
}

ChatRequest LlmSettings::request() const {
  const ModelSettings& s = section(kind);
  return ChatRequest{.model = s.model, .thinking = s.thinking, .effort = s.effort};
}

std::expected<ProviderRef, LlmError> LlmSettings::provider(const KeyStore& keys, const Client& client) const {
  const std::optional<KeyAccount> account = account_for(kind);
  if (!account) return std::unexpected(refusal(ErrorKind::Config, kind).with_detail(CLI_PROVIDER_DETAIL));
  auto stored = keys.get(*account);
  if (!stored) {
    const ErrorKind k = stored.error().kind == KeyError::Kind::Denied ? ErrorKind::PermissionDenied : ErrorKind::Config;
    return std::unexpected(
        refusal(k, kind).with_detail(std::string(KEY_STORE_DETAIL_PREFIX) + stored.error().message()));
  }
  std::optional<ApiKey> key = std::move(*stored);
  // The OpenAI-compatible kind alone may go on without a key; the others return here, so the
  // dereference for Anthropic below finds one.
  if (!key && kind != ProviderKind::OpenAiCompatible) return std::unexpected(refusal(ErrorKind::MissingKey, kind));
  switch (kind) {
    case ProviderKind::Anthropic: return Anthropic::create(client, std::move(*key));
    case ProviderKind::OpenRouter: {
      auto p = OpenRouter::with_base_url(client, std::move(key), OPENROUTER_BASE_URL);
      // The URL is a constant, so a failure here is a programming error, not something the user
      // can correct.
      if (!p) {
        std::fputs("the OpenRouter URL parses\n", stderr);
        std::abort();
      }
      return ProviderRef(*p);
    }
    // Reached by the OpenAI-compatible kind alone, since kinds without an account returned above.
    default: {
      auto p = OpenAiCompatible::create(client, std::move(key), {.base_url = openai_base_url, .include_usage = true});
      if (!p) return std::unexpected(p.error());
      return ProviderRef(*p);
    }
  }
}

}  // namespace pelm::llm
