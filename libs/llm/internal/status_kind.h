// The error kind an HTTP status stands for, shared by the API dialects.
//
//   status_kind(529)   // Overloaded
#pragma once

#include <cstdint>
#include <optional>

#include "llm/error/error_kind.h"

namespace pelm::llm::internal {

// 401 InvalidKey, 402 Quota, 403 PermissionDenied, 404 NotFound, 408 Timeout, 413 TooLarge,
// 429 RateLimited, 503/529 Overloaded, other 5xx Server, other 4xx InvalidRequest; else (and
// with no status) Protocol.
ErrorKind status_kind(std::optional<uint16_t> status);

// True when the ASCII-lower-cased `text` contains `needle` (given in lower case).
bool contains_lower(std::string_view text, std::string_view needle);

}  // namespace pelm::llm::internal
