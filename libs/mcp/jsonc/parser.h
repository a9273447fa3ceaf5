// The JSONC parser behind jsonc.h: reads one value at a time with a stack of its own. Used by
// the editor to parse whole texts and to skip trivia from a given offset.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "mcp/jsonc/jsonc.h"

namespace pelm::mcp::jsonc::internal {

inline constexpr size_t MAX_DEPTH = 256;

class Parser {
 public:
  Parser(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

  size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Advances past blanks, comments and a byte order mark at offset 0.
  std::expected<void, Error> skip_trivia();
  // Reads one value (trivia before it already skipped) into `doc`; its id.
  std::expected<NodeId, Error> value(Document& doc);
  Error error(std::string message, size_t at) const;

 private:
  std::expected<std::string, Error> string();
  std::expected<NodeId, Error> scalar(Document& doc);

  std::string_view text_;
  size_t pos_;
};

}  // namespace pelm::mcp::jsonc::internal
