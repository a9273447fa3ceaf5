// Small text helpers the MCP library's areas share.
#pragma once

#include <string>
#include <string_view>

namespace pelm::mcp::internal {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

// Whether the text holds only spaces, tabs, line feeds, form feeds and carriage returns.
bool is_blank(std::string_view bytes);

// The text without Unicode white space at either end (valid UTF-8 expected).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pelm::mcp::internal
