// Error replies of the Messages API: status and body give the kind and the detail.
#include <gtest/gtest.h>

#include "llm/anthropic/anthropic_dialect.h"

namespace pelm::llm {
namespace {

// Both strings are pasted in without escaping, so a message with a quote or backslash would give
// broken JSON; the rows below use neither.
std::string err(std::string_view type, std::string_view message) {
  return std::string(R"({"type":"error","error":{"type":")") + std::string(type) + R"(","message":")" +
         std::string(message) + "\"}}";
}

// A `detail` of `std::nullopt` demands that the error carry no detail at all, which is not the
// same as an empty one.
struct Row {
  uint16_t status;
  std::string body;
  ErrorKind kind;
  std::optional<std::string> detail;
};

// Status 400 covers several kinds, told apart by the message: a prompt that is too long, a credit
// balance matched in any letter case, and everything else as `InvalidRequest`. Where the body has
// no error object, the whole body becomes the detail, as with `{"error":"just text"}`; an empty
// body or a null message gives none.
TEST(AnthropicError, StatusAndBody) {
  const Row rows[] = {
      {500, err("api_error", "boom"), ErrorKind::Server, "boom"},
      {401, err("authentication_error", "invalid x-api-key"), ErrorKind::InvalidKey, "invalid x-api-key"},
      {403, err("permission_error", "no"), ErrorKind::PermissionDenied, "no"},
      {404, err("not_found_error", "model: x"), ErrorKind::NotFound, "model: x"},
      {429, err("rate_limit_error", "slow down"), ErrorKind::RateLimited, "slow down"},
      {529, err("overloaded_error", "Overloaded"), ErrorKind::Overloaded, "Overloaded"},
      {413, err("request_too_large", "big"), ErrorKind::TooLarge, "big"},
      {402, err("billing_error", "pay"), ErrorKind::Quota, "pay"},
      {504, err("timeout_error", "late"), ErrorKind::Timeout, "late"},
      {400, err("invalid_request_error", "prompt is too long: 210000 tokens > 200000 maximum"),
       ErrorKind::ContextTooLong, "prompt is too long: 210000 tokens > 200000 maximum"},
      {400, err("invalid_request_error", "Your CREDIT Balance is too low"), ErrorKind::Quota,
       "Your CREDIT Balance is too low"},
      {400, err("invalid_request_error", "messages: empty"), ErrorKind::InvalidRequest, "messages: empty"},
      {418, err("teapot_error", "short and stout"), ErrorKind::InvalidRequest, "short and stout"},
      {529, "Overloaded, try later", ErrorKind::Overloaded, "Overloaded, try later"},
      {502, "<html>bad gateway</html>", ErrorKind::Server, "<html>bad gateway</html>"},
      {401, R"({"error":"just text"})", ErrorKind::InvalidKey, R"({"error":"just text"})"},
      {301, "", ErrorKind::Protocol, std::nullopt},
      {408, R"({"error":{"type":7,"message":null}})", ErrorKind::Timeout, std::nullopt},
  };
  // The request body may be null here because only `error_from_response` is called and no request
  // is built.
  AnthropicDialect d(Url{}, base::SecretText("k"), nullptr, "m");
  for (const Row& row : rows) {
    // All rows share the same expectation lines, so the trace tells which body failed.
    SCOPED_TRACE(row.body);
    LlmError e = d.error_from_response(row.status, row.body);
    EXPECT_EQ(e.kind, row.kind);
    EXPECT_EQ(e.detail, row.detail);
    EXPECT_EQ(e.provider, ProviderKind::Anthropic);
  }
}

TEST(AnthropicError, InsideTheStreamWithoutStatus) {
  auto v = json::Value::parse(R"({"type":"error","error":{"type":"strange","message":"?"}})");
  // With an unknown type and no status there is nothing left to classify by, hence `Protocol`; the
  // same value with 503 takes its kind from the status.
  EXPECT_EQ(anthropic_error_from_value(std::nullopt, v).kind, ErrorKind::Protocol);
  EXPECT_EQ(anthropic_error_from_value(503, v).kind, ErrorKind::Overloaded);
}

}  // namespace
}  // namespace pelm::llm
