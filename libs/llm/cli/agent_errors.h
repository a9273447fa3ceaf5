// The errors command-line agents report, read into the back-ends' error kinds, and the session
// ids a chat thread keeps to resume an agent's conversation.
//
//   classify("Error: 429 Too Many Requests")           // ErrorKind::RateLimited
//   auto e = error_from(ProviderKind::ClaudeCode, "No conversation found with session ID abc");
//   is_missing_session(e)                              // true: start a new session
//   new_session_id()                                   // "3b2f…-…", a version 4 UUID
//   valid_session_id("a_b")                            // false
#pragma once

#include <string>
#include <string_view>

#include "llm/error/llm_error.h"

namespace pelm::llm {

// The kind an agent's error text names (ASCII case ignored); `Server` when nothing matches.
ErrorKind classify(std::string_view text);

// An error of `classify(text)` for `kind`. A lost session has the detail "session not found: "
// and the trimmed text; otherwise the detail is the text, masked and shortened like every detail.
LlmError error_from(ProviderKind kind, std::string_view text);

// True for `NotFound` errors whose detail begins with "session not found".
bool is_missing_session(const LlmError& e);

// 36 characters: a random version 4 UUID in lower-case hex.
std::string new_session_id();

// 1 to 100 bytes of ASCII letters, digits and "-", not beginning with "-".
bool valid_session_id(std::string_view id);

}  // namespace pelm::llm
