#include "llm/error/redact.h"

#include <algorithm>

#include "llm/internal/text.h"
#include "json/write.h"

namespace pelm::llm {
namespace {

constexpr std::string_view REDACTED = "[redacted]";
constexpr std::string_view BEARER = "bearer ";
constexpr size_t MIN_TOKEN = 12;

constexpr bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Where a bearer token stops: a blank, a quote, a comma.
constexpr bool ends_bearer_token(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ',';
}

constexpr bool is_unreserved(char c) { return is_token_char(c) || c == '~'; }

std::string percent_encoded(std::string_view s, const char* hex) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(ch)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string json_escaped(std::string_view s) {
  std::string out;
  json::write_string_into(out, s);
  return out.substr(1, out.size() - 2);
}

// Replaces every occurrence of `needle` in `text`, left to right, not overlapping.
void replace_all(std::string& text, std::string_view needle) {
  size_t at = text.find(needle);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out += REDACTED;
    from = at + needle.size();
    at = text.find(needle, from);
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

bool needs_json_escape(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return true;
  }
  return false;
}

void replace_secret(std::string& text, std::string_view secret) {
  // The forms that differ from the raw text, longer first, so that a form containing the raw
  // text is removed whole. Most keys need no encoding at all: then only the raw text is sought.
  std::string forms[3];
  size_t n = 0;
  if (!std::all_of(secret.begin(), secret.end(), is_unreserved)) {
    forms[n++] = percent_encoded(secret, "0123456789ABCDEF");
    std::string lower = percent_encoded(secret, "0123456789abcdef");
    if (lower != forms[0]) forms[n++] = std::move(lower);
  }
  if (needs_json_escape(secret)) {
    std::string escaped = json_escaped(secret);
    if (escaped != secret) forms[n++] = std::move(escaped);
  }
  std::sort(forms, forms + n, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (size_t i = 0; i < n; ++i)
    if (forms[i].size() >= secret.size()) replace_all(text, forms[i]);
  replace_all(text, secret);
}

bool bearer_at(std::string_view text, size_t i) {
  if (text.size() - i < BEARER.size()) return false;
  for (size_t k = 0; k < BEARER.size(); ++k)
    if (internal::ascii_lower(text[i + k]) != BEARER[k]) return false;
  return true;
}

void mask_tokens(std::string_view text, std::string& out) {
  size_t copied = 0, i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool bearer = (c == 'b' || c == 'B') && bearer_at(text, i);
    const bool key = !bearer && c == KEY_PREFIX[0] && text.substr(i).starts_with(KEY_PREFIX);
    if (!bearer && !key) {
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    size_t start = bearer ? i + BEARER.size() : i;
    size_t end = start;
    if (bearer) {
      while (end < text.size() && !ends_bearer_token(text[end])) ++end;
    } else {
      while (end < text.size() && is_token_char(text[end])) ++end;
    }
    if (end - start < MIN_TOKEN) {
      out.append(text.substr(i, end - i));
    } else {
      out.append(text.substr(i, bearer ? BEARER.size() : 6));
      out += "****";
    }
    copied = i = std::max(end, i + 1);
  }
  out.append(text.substr(copied));
}

}  // namespace

std::string redact(std::string_view text, std::span<const std::string> secrets) {
  std::string work(text);
  for (const std::string& s : secrets) {
    std::string_view secret = internal::trim(s);
    if (secret.size() <= 3) continue;
    replace_secret(work, secret);
  }
  std::string out;
  out.reserve(work.size());
  mask_tokens(work, out);
  return out;
}

std::string shorten(std::string_view text, size_t limit) {
  text = internal::trim(text);
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    if (count == limit) return std::string(text.substr(0, i)) + "…";
    ++count;
  }
  return std::string(text);
}

bool looks_like_context_overflow(std::string_view text) {
  static constexpr std::string_view PHRASES[] = {
      "prompt is too long", "context window",       "context length",  "context_length",
      "maximum context",    "exceed context limit", "too many tokens", "input is too long"};
  std::string lower(text);
  for (char& c : lower) c = internal::ascii_lower(c);
  for (std::string_view p : PHRASES)
    if (lower.find(p) != std::string::npos) return true;
  return false;
}

}  // namespace pelm::llm
