// API keys: a key is one line of text without spaces; its bytes live in a zeroing buffer and it
// has no printed form but its `hint`.
//
//   auto key = ApiKey::create("  sk-ant-api03-…\n");     // trimmed; refused with a message
//   key->hint()     // "sk-ant…xyz" for keys of 33 characters or more, else "****"
//   key->text()     // for the request header only
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/secret_text.h"

namespace pelm::llm {

inline constexpr std::string_view KEY_FORMAT_REASON = "a key is one line of text without spaces";

class ApiKey {
 public:
  // Trims Unicode white space; refuses an empty key and one holding white space or a control
  // character with `KEY_FORMAT_REASON`. `typed` is zeroed in both cases.
  static std::expected<ApiKey, std::string> create(std::string typed);
  // The same test on a key that is not the caller's to zero.
  static std::expected<ApiKey, std::string> from_text(std::string_view text);

  // The first 6 characters, "…" and the last 3 for keys of 33 characters or more (so that at
  // least 24 stay hidden); "****" otherwise.
  std::string hint() const;
  std::string_view text() const { return text_.view(); }
  const base::SecretText& secret() const { return text_; }

  bool operator==(const ApiKey&) const = default;

 private:
  explicit ApiKey(std::string_view text) : text_(text) {}
  base::SecretText text_;
};

// Overwrites the text's bytes with zeros and releases it.
void zero(std::string&& text);

}  // namespace pelm::llm
