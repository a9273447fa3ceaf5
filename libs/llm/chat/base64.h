// The base64 text of an image's bytes, held as immutable shared text: copying a `Base64` (and so
// a part or message holding one) shares the text instead of duplicating it. Never decoded or
// validated here.
//
//   auto data = pelm::llm::Base64::from(std::move(encoded));   // takes the text over
//   auto copy = data;                                           // no copy of the bytes
//   copy.text()                                                 // the base64 text
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pelm::llm {

class Base64 {
 public:
  Base64() = default;

  static Base64 from(std::string&& text) { return Base64(std::make_shared<const std::string>(std::move(text))); }
  static Base64 from(std::string_view text) { return Base64(std::make_shared<const std::string>(text)); }
  static Base64 from(const char* text) { return from(std::string_view(text)); }

  std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  size_t size() const { return text_ ? text_->size() : 0; }

  bool operator==(const Base64& o) const { return text_ == o.text_ || text() == o.text(); }

 private:
  explicit Base64(std::shared_ptr<const std::string> t) : text_(std::move(t)) {}
  std::shared_ptr<const std::string> text_;
};

}  // namespace pelm::llm
