// A trivial dialect for the tests of the request loop and for the benchmarks. Its events:
//   "text" (or no type): the data is a text delta;      "thinking": a reasoning delta;
//   "done": the turn finishes;                          "fail": the dialect fails with
//   `Server` and the data as detail;                    anything else is ignored.
// Error replies map by status: 400 InvalidRequest, 401 InvalidKey, 404 NotFound, 429
// RateLimited, 503 and 529 Overloaded, other 5xx Server, anything else InvalidRequest; the
// body is the detail.
//
//   TestDialect d{.endpoint = *parse_url(server.url("/v1/chat")), .api_key = "sk-test-…"};
//   ChatStream s = spawn_stream(client, d);
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "llm/http/dialect.h"

namespace pelm::llm::testing {

struct TestDialect {
  Url endpoint;
  std::optional<std::string> api_key;
  std::string body = "{}";
  std::shared_ptr<std::atomic<int>> begins = std::make_shared<std::atomic<int>>(0);
  // The size of the last error body the dialect was shown.
  std::shared_ptr<std::atomic<size_t>> error_body_bytes = std::make_shared<std::atomic<size_t>>(0);

  ProviderKind kind() const { return ProviderKind::OpenAiCompatible; }
  const Url& url() const { return endpoint; }
  std::optional<std::string_view> key() const {
    if (!api_key) return std::nullopt;
    return std::string_view(*api_key);
  }
  void begin() { ++*begins; }
  HttpRequest request() const;
  LlmError error_from_response(uint16_t status, std::string_view body) const;
  std::expected<void, LlmError> event(const SseEventView& e, TurnBuilder& b);
  void end_of_body(TurnBuilder&) {}
};

}  // namespace pelm::llm::testing
