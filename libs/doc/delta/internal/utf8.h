// Strict UTF-8 validation for strings read from delta streams.
#pragma once

#include <string_view>

namespace pelm::doc::delta::internal {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool valid_utf8(std::string_view text);

}  // namespace pelm::doc::delta::internal
