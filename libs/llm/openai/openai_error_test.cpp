// Error replies of chat-completions servers: status and body give the kind and the detail.
#include <gtest/gtest.h>

#include "llm/openai/openai_dialect.h"

namespace pelm::llm {
namespace {

// An absent status stands for an error met inside a stream. An absent detail means the error must
// carry none.
struct Row {
  std::optional<uint16_t> status;
  std::string body;
  ErrorKind kind;
  std::optional<std::string> detail;
};

TEST(OpenAiError, StatusAndBody) {
  // Many rows share status 400 yet expect different kinds, which shows that the body's code, type
  // or message decides before the status. The credits row matches whatever the letter case. "oops"
  // without a status is Protocol because it is not JSON, while a readable error object with an
  // unknown code is Server. In the last row both -3 and the numeric message are unusable, leaving
  // Server and no detail.
  const Row rows[] = {
      {429, R"({"error":{"message":"quota","type":"insufficient_quota","code":null}})", ErrorKind::Quota, "quota"},
      {400, R"({"error":{"message":"x","code":"insufficient_quota"}})", ErrorKind::Quota, "x"},
      {402, R"({"error":{"message":"This request requires more credits. INSUFFICIENT Credits.","code":402}})",
       ErrorKind::Quota, "This request requires more credits. INSUFFICIENT Credits."},
      {400, R"({"error":{"message":"too long","code":"context_length_exceeded"}})", ErrorKind::ContextTooLong, "too long"},
      {400, R"({"error":{"message":"This model's maximum context length is 8192 tokens"}})", ErrorKind::ContextTooLong,
       "This model's maximum context length is 8192 tokens"},
      {401, R"({"error":{"message":"bad key","code":"invalid_api_key"}})", ErrorKind::InvalidKey, "bad key"},
      {400, R"({"error":{"message":"who","type":"authentication_error"}})", ErrorKind::InvalidKey, "who"},
      {400, R"({"error":{"message":"gone","code":"model_not_found"}})", ErrorKind::NotFound, "gone"},
      {400, R"({"error":{"message":"slow","code":"rate_limit_exceeded"}})", ErrorKind::RateLimited, "slow"},
      {200, R"({"error":{"message":"busy","code":503}})", ErrorKind::Overloaded, "busy"},
      {500, R"({"error":"plain error text"})", ErrorKind::Server, "plain error text"},
      {404, R"({"message":"no route"})", ErrorKind::NotFound, "no route"},
      {422, R"({"detail":"bad field"})", ErrorKind::InvalidRequest, "bad field"},
      {503, "upstream unavailable", ErrorKind::Overloaded, "upstream unavailable"},
      {std::nullopt, "oops", ErrorKind::Protocol, "oops"},
      {std::nullopt, R"({"error":{"code":"who_knows"}})", ErrorKind::Server, std::nullopt},
      {std::nullopt, R"({"error":{"code":429}})", ErrorKind::RateLimited, std::nullopt},
      {std::nullopt, R"({"error":{"code":-3,"message":7}})", ErrorKind::Server, std::nullopt},
  };
  for (const Row& row : rows) {
    // Rows have no name, so the body identifies the one that failed.
    SCOPED_TRACE(row.body);
    LlmError e = openai_error_from_body(row.status, row.body);
    EXPECT_EQ(e.kind, row.kind);
    // Both sides are optionals, so an empty string does not pass for a missing detail.
    EXPECT_EQ(e.detail, row.detail);
  }
}

}  // namespace
}  // namespace pelm::llm
