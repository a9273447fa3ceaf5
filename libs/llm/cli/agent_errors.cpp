/*
 * Sorts an agent's error text into an ErrorKind by looking for known phrases in a lower-cased
 * copy; the first rule that matches decides. error_from builds on this and marks a lost session by
 * a fixed prefix in the detail, which is_missing_session later looks for. The session id functions
 * stand apart from that: one makes random UUIDs, the other checks the form of an id.
 */
#include "llm/cli/agent_errors.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/entropy.h"
#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

struct Rule {
  ErrorKind kind;
  // Must be lower case, because they are searched for in lower-cased text.
  std::vector<std::string_view> phrases;
};

// Shared by the first rule and error_from, so that both agree on what a lost session is.
const std::vector<std::string_view>& session_phrases() {
  static const std::vector<std::string_view> p{"no conversation found", "session not found", "thread not found",
                                               "no rollout found", "no saved session"};
  return p;
}

// The order decides when a text matches several rules: "got 401 and then 429" is SignInRequired,
// not RateLimited. Lost sessions come first, so no later phrase can hide them.
const std::array<Rule, 8>& rules() {
  static const std::array<Rule, 8> r{{
      {ErrorKind::NotFound, session_phrases()},
      {ErrorKind::SignInRequired,
       {"/login", "not logged in", "please log in", "please login", "invalid api key", "authentication_failed",
        "unauthorized", "401", "token expired", "refresh token", "sign in again", "log in again"}},
      {ErrorKind::RateLimited, {"usage limit", "limit reached", "rate limit", "rate_limit", "429", "too many requests"}},
      {ErrorKind::ContextTooLong, {"prompt is too long", "context window", "context_length", "context length"}},
      {ErrorKind::Overloaded, {"overloaded", "529", "503"}},
      {ErrorKind::NotFound,
       {"model_not_found", "model not found", "does not exist", "not supported", "unknown model", "invalid model"}},
      {ErrorKind::Quota, {"billing", "credit balance", "insufficient_quota", "quota"}},
      {ErrorKind::Network, {"network", "connection", "dns", "timed out", "stream disconnected", "econn"}},
  }};
  return r;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = internal::ascii_lower(c);
  return out;
}

bool contains_any(std::string_view text, const std::vector<std::string_view>& phrases) {
  for (std::string_view p : phrases)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

}  // namespace

ErrorKind classify(std::string_view text) {
  const std::string low = lower(text);
  for (const Rule& rule : rules())
    if (contains_any(low, rule.phrases)) return rule.kind;
  return ErrorKind::Server;
}

LlmError error_from(ProviderKind kind, std::string_view text) {
  LlmError e{.kind = classify(text), .provider = kind};
  // Two rules give NotFound, one for sessions and one for models, so the phrases are checked again
  // to tell them apart.
  if (e.kind == ErrorKind::NotFound && contains_any(lower(text), session_phrases())) {
    return std::move(e).with_detail("session not found: " + std::string(internal::trim(text)));
  }
  return std::move(e).with_detail(text);
}

bool is_missing_session(const LlmError& e) {
  // Relies on the prefix written by error_from; change the two together.
  return e.kind == ErrorKind::NotFound && e.detail && e.detail->starts_with("session not found");
}

std::string new_session_id() {
  std::array<uint8_t, 16> b{};
  base::fill_random(b);
  // Sets the UUID version and variant and keeps the other bits random: 0xFF becomes 0x4F here and
  // 0xBF in the next line.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += HEX[b[i] >> 4];
    out += HEX[b[i] & 0x0F];
  }
  return out;
}

bool valid_session_id(std::string_view id) {
  if (id.empty() || id.size() > 100 || id.front() == '-') return false;
  for (char c : id) {
    // Plain ranges do not depend on the locale, and the bytes of a non-ASCII character fit none of
    // them.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace pelm::llm
