#include "llm/error/llm_error.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;

constexpr ErrorKind ALL_KINDS[] = {
    ErrorKind::MissingKey,     ErrorKind::InvalidKey, ErrorKind::PermissionDenied, ErrorKind::Quota,
    ErrorKind::RateLimited,    ErrorKind::Overloaded, ErrorKind::ContextTooLong,   ErrorKind::TooLarge,
    ErrorKind::InvalidRequest, ErrorKind::NotFound,   ErrorKind::Server,           ErrorKind::Network,
    ErrorKind::Timeout,        ErrorKind::Cancelled,  ErrorKind::Protocol,         ErrorKind::Config,
    ErrorKind::SignInRequired, ErrorKind::NotInstalled};

std::string message(ErrorKind k, std::optional<ProviderKind> p, std::optional<std::chrono::nanoseconds> wait = {}) {
  LlmError e{.kind = k, .provider = p};
  e.retry_after = wait;
  return e.user_message();
}

// The sentence of every kind for one provider of each class: an API (Anthropic), an agent
// (Codex) and none.
TEST(LlmError, SentenceOfEveryKindForEachClassOfProvider) {
  struct Row {
    ErrorKind kind;
    const char* api;    // Anthropic
    const char* agent;  // Codex
    const char* none;   // no provider
  };
  const Row rows[] = {
      {ErrorKind::MissingKey, "No API key is set for Anthropic. Add one in Settings.",
       "No API key is set for Codex. Add one in Settings.", "No API key is set for the provider. Add one in Settings."},
      {ErrorKind::InvalidKey, "Anthropic rejected the API key. Check it in Settings.",
       "Codex rejected the API key. Check it in Settings.", "The provider rejected the API key. Check it in Settings."},
      {ErrorKind::PermissionDenied,
       "Anthropic refused this request for this key (the model or feature may not be available to your account).",
       "Codex refused this request for your account (the model or feature may not be in your plan).",
       "The provider refused this request for this key (the model or feature may not be available to your account)."},
      {ErrorKind::Quota, "Anthropic says the account is out of credit or over its spending limit.",
       "Codex reports that your subscription's usage limit was reached. Try again later.",
       "The provider says the account is out of credit or over its spending limit."},
      {ErrorKind::RateLimited, "Anthropic is rate limiting this key. Try again in a moment.",
       "Codex reports that your subscription's usage limit was reached. Try again later.",
       "The provider is rate limiting this key. Try again in a moment."},
      {ErrorKind::Overloaded, "Anthropic is overloaded right now. Try again shortly.",
       "Codex is overloaded right now. Try again shortly.", "The provider is overloaded right now. Try again shortly."},
      {ErrorKind::ContextTooLong,
       "The conversation is too long for this model. Start a new chat or attach less context.",
       "The conversation is too long for this model. Start a new chat or attach less context.",
       "The conversation is too long for this model. Start a new chat or attach less context."},
      {ErrorKind::TooLarge, "The request is too large (often images). Attach less and try again.",
       "The request is too large (often images). Attach less and try again.",
       "The request is too large (often images). Attach less and try again."},
      {ErrorKind::InvalidRequest, "Anthropic could not accept the request.", "Codex could not accept the request.",
       "The provider could not accept the request."},
      {ErrorKind::NotFound, "Anthropic does not know this model or endpoint. Check the model id.",
       "Codex does not know this model or endpoint. Check the model id.",
       "The provider does not know this model or endpoint. Check the model id."},
      {ErrorKind::Server, "Anthropic had an internal error. Try again.", "Codex had an internal error. Try again.",
       "The provider had an internal error. Try again."},
      {ErrorKind::Network, "Could not reach Anthropic. Check the connection.",
       "Could not reach Codex. Check the connection.", "Could not reach the provider. Check the connection."},
      {ErrorKind::Timeout, "Anthropic did not answer in time.", "Codex did not answer in time.",
       "The provider did not answer in time."},
      {ErrorKind::Cancelled, "Stopped.", "Stopped.", "Stopped."},
      {ErrorKind::Protocol, "Anthropic sent a reply this app could not read.",
       "Codex sent a reply this app could not read.", "The provider sent a reply this app could not read."},
      {ErrorKind::Config, "The provider settings are incomplete or invalid.",
       "The provider settings are incomplete or invalid.", "The provider settings are incomplete or invalid."},
      {ErrorKind::SignInRequired,
       "Anthropic is not signed in. Sign in from Settings (it opens Anthropic's own login), then retry.",
       "Codex is not signed in. Sign in from Settings (it opens Codex's own login), then retry.",
       "The provider is not signed in. Sign in from Settings (it opens the provider's own login), then retry."},
      {ErrorKind::NotInstalled, "Anthropic was not found on this computer. Install it, then check again in Settings.",
       "Codex was not found on this computer. Install it, then check again in Settings.",
       "The provider was not found on this computer. Install it, then check again in Settings."},
  };
  ASSERT_EQ(std::size(rows), size_t(ERROR_KIND_COUNT));
  for (const Row& r : rows) {
    EXPECT_EQ(message(r.kind, ProviderKind::Anthropic), r.api) << debug_text(r.kind);
    EXPECT_EQ(message(r.kind, ProviderKind::Codex), r.agent) << debug_text(r.kind);
    EXPECT_EQ(message(r.kind, std::nullopt), r.none) << debug_text(r.kind);
  }
}

TEST(LlmError, SentencesWithAWait) {
  // Only the rate-limit and usage-limit sentences say the wait; the others stay as they are.
  for (ErrorKind k : ALL_KINDS) {
    const bool waits = k == ErrorKind::RateLimited || k == ErrorKind::Quota;
    for (auto p : {std::optional(ProviderKind::OpenRouter), std::optional(ProviderKind::ClaudeCode),
                   std::optional<ProviderKind>()}) {
      const bool agent = p && is_agent(*p);
      if (waits && (agent || k == ErrorKind::RateLimited)) continue;
      EXPECT_EQ(message(k, p, 5s), message(k, p)) << debug_text(k);
    }
  }
  EXPECT_EQ(message(ErrorKind::RateLimited, ProviderKind::OpenRouter, 12s),
            "OpenRouter is rate limiting this key. Try again in 12 seconds.");
  EXPECT_EQ(message(ErrorKind::RateLimited, std::nullopt, 1s),
            "The provider is rate limiting this key. Try again in 1 second.");
  EXPECT_EQ(message(ErrorKind::RateLimited, ProviderKind::ClaudeCode, 120s),
            "Claude Code reports that your subscription's usage limit was reached. Try again in 2 minutes.");
  EXPECT_EQ(message(ErrorKind::Quota, ProviderKind::Codex, 1200ms),
            "Codex reports that your subscription's usage limit was reached. Try again in 2 seconds.");
  EXPECT_EQ(message(ErrorKind::Quota, ProviderKind::OpenRouter, 30s),
            "OpenRouter says the account is out of credit or over its spending limit.");
}

TEST(LlmError, EndpointAndProviderAreLowerCaseMidSentence) {
  EXPECT_EQ(message(ErrorKind::MissingKey, ProviderKind::OpenAiCompatible),
            "No API key is set for the endpoint. Add one in Settings.");
  EXPECT_EQ(message(ErrorKind::InvalidKey, ProviderKind::OpenAiCompatible),
            "The endpoint rejected the API key. Check it in Settings.");
  EXPECT_EQ(message(ErrorKind::SignInRequired, ProviderKind::ClaudeCode),
            "Claude Code is not signed in. Sign in from Settings (it opens Claude Code's own login), then retry.");
}

TEST(LlmError, WaitTexts) {
  const std::pair<std::chrono::nanoseconds, const char*> rows[] = {
      {0s, "1 second"},        {400ms, "1 second"},     {1s, "1 second"},     {1200ms, "2 seconds"},
      {89s, "89 seconds"},     {89500ms, "2 minutes"}, {90s, "2 minutes"},   {120s, "2 minutes"},
      {121s, "3 minutes"},     {150s, "3 minutes"},     {1ns, "1 second"},    {3600s, "60 minutes"},
  };
  for (auto [wait, text] : rows) EXPECT_EQ(wait_text(wait), text) << wait.count();
}

TEST(LlmError, DebugTexts) {
  EXPECT_EQ(debug_text(LlmError{.kind = ErrorKind::Cancelled}), "LlmError { kind: Cancelled }");
  LlmError full{.kind = ErrorKind::RateLimited, .provider = ProviderKind::OpenAiCompatible, .status = 429};
  full = std::move(full).with_detail("slow \"down\"\n");
  full.retry_after = 1500ms;
  full.request_id = "req_1";
  EXPECT_EQ(debug_text(full),
            "LlmError { kind: RateLimited, provider: OpenAiCompatible, status: 429, detail: \"slow \\\"down\\\"\", "
            "retry_after: 1.5s, request_id: \"req_1\" }");
  LlmError some{.kind = ErrorKind::Server, .status = 503};
  some.retry_after = 250ms;
  EXPECT_EQ(debug_text(some), "LlmError { kind: Server, status: 503, retry_after: 250ms }");
  some.retry_after = 2s;
  EXPECT_EQ(debug_text(some), "LlmError { kind: Server, status: 503, retry_after: 2s }");
}

TEST(ErrorKind, NamesReadBackAndNothingElseDoes) {
  const char* names[] = {"missing_key", "invalid_key", "permission_denied", "quota", "rate_limited", "overloaded",
                         "context_too_long", "too_large", "invalid_request", "not_found", "server", "network",
                         "timeout", "cancelled", "protocol", "config", "sign_in_required", "not_installed"};
  const char* debug[] = {"MissingKey", "InvalidKey", "PermissionDenied", "Quota", "RateLimited", "Overloaded",
                         "ContextTooLong", "TooLarge", "InvalidRequest", "NotFound", "Server", "Network", "Timeout",
                         "Cancelled", "Protocol", "Config", "SignInRequired", "NotInstalled"};
  for (int i = 0; i < ERROR_KIND_COUNT; ++i) {
    EXPECT_EQ(name(ALL_KINDS[i]), names[i]);
    EXPECT_EQ(debug_text(ALL_KINDS[i]), debug[i]);
    auto back = error_kind_from_json(to_json(ALL_KINDS[i]));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ALL_KINDS[i]);
  }
  for (const char* bad : {"RateLimited", "rate-limited", " quota", "", "unknown"})
    EXPECT_FALSE(error_kind_from_json(json::Value(bad))) << bad;
  EXPECT_FALSE(error_kind_from_json(json::Value(4)));
  EXPECT_FALSE(error_kind_from_json(json::Value()));
}

TEST(LlmError, DetailIsRedactedTrimmedAndShortened) {
  auto e = LlmError{.kind = ErrorKind::InvalidKey}.with_detail("   ");
  EXPECT_EQ(e.detail, std::nullopt);
  e = std::move(e).with_detail(std::string(500, 'x'));
  EXPECT_EQ(e.detail, std::string(400, 'x') + "…");
  e = std::move(e).with_detail("  bad key sk-ant-api03-abcdefghijklmnop  ");
  EXPECT_EQ(e.detail, "bad key sk-ant****");
  e = std::move(e).with_detail("bytes \xff here");
  EXPECT_EQ(e.detail, "bytes \xef\xbf\xbd here");
  e = std::move(e).with_detail("token hunter2222 in the body");
  const std::string secrets[] = {"hunter2222"};
  e = std::move(e).scrub_all(secrets);
  EXPECT_EQ(e.detail, "token [redacted] in the body");
  EXPECT_EQ(e.user_message(), "The provider rejected the API key. Check it in Settings.");  // never the detail
}

}  // namespace
}  // namespace pelm::llm
