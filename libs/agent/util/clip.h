// Shortens a text to at most `max` characters (code points), ending a cut text with "…", which
// counts as one of them. Never cuts inside a character.
//
//   util::clip("abcdefghij", 9)   // "abcdefgh…"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelm::agent::util {

std::string clip(std::string_view text, size_t max);

}  // namespace pelm::agent::util
