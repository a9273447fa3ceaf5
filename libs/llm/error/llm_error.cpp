#include "llm/error/llm_error.h"

#include <utility>

#include "llm/error/redact.h"
#include "llm/internal/text.h"

namespace pelm::llm {

LlmError LlmError::with_detail(std::string_view text) && {
  std::string d = shorten(redact(internal::valid_utf8(text), {}), DETAIL_LIMIT);
  if (d.empty()) detail.reset();
  else detail = std::move(d);
  return std::move(*this);
}

LlmError LlmError::with_detail(std::string_view text) const& { return LlmError(*this).with_detail(text); }

LlmError LlmError::scrub_all(std::span<const std::string> secrets) && {
  if (detail) {
    std::string d = redact(*detail, secrets);
    if (d.empty()) detail.reset();
    else detail = std::move(d);
  }
  return std::move(*this);
}

std::string wait_text(std::chrono::nanoseconds wait) {
  const long long ns = wait.count() < 0 ? 0 : wait.count();
  const long long s = ns / 1'000'000'000 + (ns % 1'000'000'000 ? 1 : 0);
  if (s >= 90) return std::to_string((s + 59) / 60) + " minutes";
  const long long n = s < 1 ? 1 : s;
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

namespace {

std::string_view display_name(std::optional<ProviderKind> p) {
  if (!p) return "The provider";
  switch (*p) {
    case ProviderKind::Anthropic: return "Anthropic";
    case ProviderKind::OpenRouter: return "OpenRouter";
    case ProviderKind::OpenAiCompatible: return "The endpoint";
    case ProviderKind::ClaudeCode: return "Claude Code";
    case ProviderKind::Codex: return "Codex";
  }
  return "The provider";
}

std::string mid_sentence(std::string_view name) {
  if (name.starts_with("The ")) return "the " + std::string(name.substr(4));
  return std::string(name);
}

}  // namespace

std::string LlmError::user_message() const {
  const std::string Name(display_name(provider));
  const std::string name = mid_sentence(Name);
  const bool agent = provider && is_agent(*provider);
  const std::optional<std::string> wait = retry_after ? std::optional(wait_text(*retry_after)) : std::nullopt;
  auto usage_limit = [&] {
    return Name + " reports that your subscription's usage limit was reached. Try again " +
           (wait ? "in " + *wait + "." : std::string("later."));
  };
  switch (kind) {
    case ErrorKind::MissingKey: return "No API key is set for " + name + ". Add one in Settings.";
    case ErrorKind::InvalidKey: return Name + " rejected the API key. Check it in Settings.";
    case ErrorKind::PermissionDenied:
      return agent ? Name + " refused this request for your account (the model or feature may not be in your plan)."
                   : Name + " refused this request for this key (the model or feature may not be available to your account).";
    case ErrorKind::Quota:
      return agent ? usage_limit() : Name + " says the account is out of credit or over its spending limit.";
    case ErrorKind::RateLimited:
      if (agent) return usage_limit();
      return Name + " is rate limiting this key. Try again " + (wait ? "in " + *wait + "." : std::string("in a moment."));
    case ErrorKind::Overloaded: return Name + " is overloaded right now. Try again shortly.";
    case ErrorKind::ContextTooLong:
      return "The conversation is too long for this model. Start a new chat or attach less context.";
    case ErrorKind::TooLarge: return "The request is too large (often images). Attach less and try again.";
    case ErrorKind::InvalidRequest: return Name + " could not accept the request.";
    case ErrorKind::NotFound: return Name + " does not know this model or endpoint. Check the model id.";
    case ErrorKind::Server: return Name + " had an internal error. Try again.";
    case ErrorKind::Network: return "Could not reach " + name + ". Check the connection.";
    case ErrorKind::Timeout: return Name + " did not answer in time.";
    case ErrorKind::Cancelled: return "Stopped.";
    case ErrorKind::Protocol: return Name + " sent a reply this app could not read.";
    case ErrorKind::Config: return "The provider settings are incomplete or invalid.";
    case ErrorKind::SignInRequired:
      return Name + " is not signed in. Sign in from Settings (it opens " + name + "'s own login), then retry.";
    case ErrorKind::NotInstalled:
      return Name + " was not found on this computer. Install it, then check again in Settings.";
  }
  return "The provider settings are incomplete or invalid.";
}

std::string debug_text(const LlmError& e) {
  std::string out = "LlmError { kind: ";
  out += debug_text(e.kind);
  if (e.provider) out.append(", provider: ").append(debug_text(*e.provider));
  if (e.status) out.append(", status: ").append(std::to_string(*e.status));
  if (e.detail) {
    out += ", detail: ";
    internal::append_debug_quoted(out, *e.detail);
  }
  if (e.retry_after) {
    out += ", retry_after: ";
    internal::append_debug_duration(out, e.retry_after->count());
  }
  if (e.request_id) {
    out += ", request_id: ";
    internal::append_debug_quoted(out, *e.request_id);
  }
  out += " }";
  return out;
}

}  // namespace pelm::llm
