// Keeping error texts safe and short.
//
//   redact("401 for sk-ant-abcdefghijklmnop", {})   // "401 for sk-ant****"
//   redact("GET /v1?key=hunter22", {{"hunter22"}})  // "GET /v1?key=[redacted]"
//   shorten("  a long text  ", 4)                    // "a lo…"
//   looks_like_context_overflow("Prompt is too long: 210000 tokens")   // true
//
// `redact` first replaces each given secret of more than 3 bytes (trimmed) by "[redacted]": as
// written, percent-encoded (upper- or lower-case hex) and JSON-escaped, since error texts quote
// URLs and JSON bodies. Then it masks tokens it recognises without being told:
// - "Bearer " in any letter case and the token after it, which runs to the next blank, quote,
//   comma or the end, so base64 and JWT tokens go whole: "Bearer ****";
// - a run of letters, digits, "-", "_" and "." that begins with the key prefix "sk-": its first 6
//   characters stay, then "****".
// Tokens shorter than 12 characters stay as they are.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pelm::llm {

inline constexpr std::string_view KEY_PREFIX = "sk-";

std::string redact(std::string_view text, std::span<const std::string> secrets);

// Trims white space; keeps at most `limit` Unicode scalar values, then "…" (U+2026).
std::string shorten(std::string_view text, size_t limit);

// True when `text` (ASCII letters compared without case) reads like a provider saying the
// conversation does not fit the context window.
bool looks_like_context_overflow(std::string_view text);

}  // namespace pelm::llm
