#include "llm/internal/status_kind.h"

#include <algorithm>

#include "llm/internal/text.h"

namespace pelm::llm::internal {

ErrorKind status_kind(std::optional<uint16_t> status) {
  if (!status) return ErrorKind::Protocol;
  switch (*status) {
    case 401: return ErrorKind::InvalidKey;
    case 402: return ErrorKind::Quota;
    case 403: return ErrorKind::PermissionDenied;
    case 404: return ErrorKind::NotFound;
    case 408: return ErrorKind::Timeout;
    case 413: return ErrorKind::TooLarge;
    case 429: return ErrorKind::RateLimited;
    case 503:
    case 529: return ErrorKind::Overloaded;
    default: break;
  }
  if (*status >= 500 && *status <= 599) return ErrorKind::Server;
  if (*status >= 400 && *status <= 499) return ErrorKind::InvalidRequest;
  return ErrorKind::Protocol;
}

bool contains_lower(std::string_view text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return ascii_lower(a) == b; });
  return it != text.end();
}

}  // namespace pelm::llm::internal
