#include "llm/error/error_kind.h"

#include <string>

namespace pelm::llm {
namespace {

struct Row {
  std::string_view name, debug;
};

constexpr Row ROWS[ERROR_KIND_COUNT] = {
    {"missing_key", "MissingKey"},
    {"invalid_key", "InvalidKey"},
    {"permission_denied", "PermissionDenied"},
    {"quota", "Quota"},
    {"rate_limited", "RateLimited"},
    {"overloaded", "Overloaded"},
    {"context_too_long", "ContextTooLong"},
    {"too_large", "TooLarge"},
    {"invalid_request", "InvalidRequest"},
    {"not_found", "NotFound"},
    {"server", "Server"},
    {"network", "Network"},
    {"timeout", "Timeout"},
    {"cancelled", "Cancelled"},
    {"protocol", "Protocol"},
    {"config", "Config"},
    {"sign_in_required", "SignInRequired"},
    {"not_installed", "NotInstalled"},
};

}  // namespace

std::string_view name(ErrorKind k) { return ROWS[static_cast<int>(k)].name; }
std::string_view debug_text(ErrorKind k) { return ROWS[static_cast<int>(k)].debug; }

std::optional<ErrorKind> parse_error_kind(std::string_view text) {
  for (int i = 0; i < ERROR_KIND_COUNT; ++i)
    if (ROWS[i].name == text) return static_cast<ErrorKind>(i);
  return std::nullopt;
}

json::Value to_json(ErrorKind k) { return json::Value(std::string(name(k))); }

std::expected<ErrorKind, json::Error> error_kind_from_json(const json::Value& v) {
  auto text = json::as_string(v);
  if (!text) return std::unexpected(json::Error{"an error kind must be a string"});
  auto k = parse_error_kind(*text);
  if (!k) return std::unexpected(json::Error{"unknown error kind \"" + std::string(text->substr(0, 100)) + "\""});
  return *k;
}

bool is_retryable(ErrorKind k) {
  switch (k) {
    case ErrorKind::RateLimited:
    case ErrorKind::Overloaded:
    case ErrorKind::Server:
    case ErrorKind::Network:
    case ErrorKind::Timeout:
      return true;
    default:
      return false;
  }
}

}  // namespace pelm::llm
