// The one error type of the model back-ends: a kind, what is known about the failure, and the
// sentence the user sees for it.
//
//   auto e = pelm::llm::LlmError{.kind = ErrorKind::RateLimited, .provider = ProviderKind::Anthropic}
//                .with_detail(body_text);             // redacted, at most 400 characters
//   e.retry_after = std::chrono::seconds(12);
//   e.user_message()   // "Anthropic is rate limiting this key. Try again in 12 seconds."
//   debug_text(e)      // LlmError { kind: RateLimited, provider: Anthropic, detail: "…", retry_after: 12s }
//
// `detail` is set only through `with_detail` (and narrowed by `scrub_all`), so it is never empty,
// never starts or ends with white space and never holds a key the scrubbers recognise.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "llm/error/error_kind.h"
#include "llm/models/provider_kind.h"

namespace pelm::llm {

inline constexpr size_t DETAIL_LIMIT = 400;

struct LlmError {
  ErrorKind kind = ErrorKind::Protocol;
  std::optional<ProviderKind> provider;
  std::optional<uint16_t> status;
  std::optional<std::string> detail;
  std::optional<std::chrono::nanoseconds> retry_after;
  std::optional<std::string> request_id;

  // Replaces `detail` with `redact(text)` shortened to 400 characters; an empty result leaves no
  // detail.
  LlmError with_detail(std::string_view text) &&;
  LlmError with_detail(std::string_view text) const&;

  // Redacts `secrets` (and the recognisable tokens) from the detail, when there is one.
  LlmError scrub_all(std::span<const std::string> secrets) &&;

  // The sentence for the user; never includes the detail, status or request id.
  std::string user_message() const;

  bool operator==(const LlmError&) const = default;
};

// "LlmError { kind: …, provider: …, status: …, detail: "…", retry_after: …, request_id: "…" }"
// with absent fields left out.
std::string debug_text(const LlmError& e);

// The wait as the sentences say it: "1 second", "89 seconds", "2 minutes".
std::string wait_text(std::chrono::nanoseconds wait);

}  // namespace pelm::llm
