// The 18 kinds of back-end failure, with the serialised names the chat thread files store.
//
//   pelm::llm::name(ErrorKind::RateLimited)        // "rate_limited"
//   pelm::llm::parse_error_kind("rate_limited")    // ErrorKind::RateLimited
//   pelm::llm::debug_text(ErrorKind::RateLimited)  // "RateLimited"
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "json/read.h"

namespace pelm::llm {

enum class ErrorKind {
  MissingKey,
  InvalidKey,
  PermissionDenied,
  Quota,
  RateLimited,
  Overloaded,
  ContextTooLong,
  TooLarge,
  InvalidRequest,
  NotFound,
  Server,
  Network,
  Timeout,
  Cancelled,
  Protocol,
  Config,
  SignInRequired,
  NotInstalled,
};

inline constexpr int ERROR_KIND_COUNT = 18;

std::string_view name(ErrorKind k);
std::string_view debug_text(ErrorKind k);

// Exactly one of the 18 serialised names, else absent.
std::optional<ErrorKind> parse_error_kind(std::string_view name);

// The JSON form: the serialised name as a JSON string. Reading fails on anything else.
json::Value to_json(ErrorKind k);
std::expected<ErrorKind, json::Error> error_kind_from_json(const json::Value& v);

// The kinds the request loop retries: RateLimited, Overloaded, Server, Network, Timeout.
bool is_retryable(ErrorKind k);

}  // namespace pelm::llm
