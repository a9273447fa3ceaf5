/*
 * Builds plain JSON requests and maps replies for a test dialect whose stream events carry raw
 * text. `event` passes data to the turn builder and returns an error only for "fail".
 */
#include "llm/testing/test_dialect.h"

namespace pelm::llm::testing {

HttpRequest TestDialect::request() const {
  HttpRequest r;
  r.url = endpoint;
  r.add_header("content-type", "application/json");
  if (api_key) {
    base::SecretText bearer("Bearer " + *api_key);
    r.add_header("authorization", bearer.view());
  }
  r.body = body;
  return r;
}

// Const, yet it records the size: the counter sits behind a shared pointer, so copies of the
// dialect share it.
LlmError TestDialect::error_from_response(uint16_t status, std::string_view text) const {
  *error_body_bytes = text.size();
  ErrorKind kind = ErrorKind::InvalidRequest;
  switch (status) {
    case 401: kind = ErrorKind::InvalidKey; break;
    case 404: kind = ErrorKind::NotFound; break;
    case 429: kind = ErrorKind::RateLimited; break;
    case 503:
    case 529: kind = ErrorKind::Overloaded; break;
    // A 502 becomes Server here, while a 418 keeps the InvalidRequest set at the top.
    default:
      if (status >= 500) kind = ErrorKind::Server;
      break;
  }
  return LlmError{.kind = kind}.with_detail(text);
}

std::expected<void, LlmError> TestDialect::event(const SseEventView& e, TurnBuilder& b) {
  if (e.event.empty() || e.event == "text") b.text(e.data);
  else if (e.event == "thinking") b.thinking(e.data);
  else if (e.event == "done") b.finish();
  else if (e.event == "fail") return std::unexpected(LlmError{.kind = ErrorKind::Server}.with_detail(e.data));
  return {};
}

}  // namespace pelm::llm::testing
