// Internal string helpers of the text engine (not part of its interface).
//
//   trim_white_space("  Inter ")   // "Inter"
//   ascii_iequal("Inter", "INTER") // true
#pragma once

#include <string>
#include <string_view>

namespace pelm::text::internal {

// The text without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view s);
// ASCII letters lowered; every other byte kept.
std::string ascii_lower(std::string_view s);
// Equal when ASCII letters are compared without case.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace pelm::text::internal
