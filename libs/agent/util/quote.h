// The one way a refusal quotes text the caller sent (a tool name, a decoder message, a path, a
// query, a page name): in double quotes, with backslash escapes for quotes, backslashes and
// control characters, and cut after 200 characters with "…", so a refusal never echoes an
// unbounded input back.
//
//   util::quoted("a\"b")        // "\"a\\\"b\""
//   util::quoted(huge_name)     // "\"" + the first 200 characters + "…\""
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelm::agent::util {

inline constexpr size_t QUOTE_LIMIT = 200;

// Characters are UTF-8 code points; an invalid byte counts as one and is shown as U+FFFD.
std::string quoted(std::string_view text);

}  // namespace pelm::agent::util
