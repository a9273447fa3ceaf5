// Name rules of design-system files: which texts may serve as token names, dotted paths and
// single path segments (mode axes and values), and when one name lies under another.
//
//   is_segment("2xl");              // true
//   is_segment("1-2");              // false: starts with a digit, holds no letter or "_"
//   is_path("color.brand.500");     // true
//   is_token_name("modes");         // false: a reserved word
//   under("color.brand", "color");  // true
#pragma once

#include <string_view>

namespace pelm::doc::ds {

// Not empty; only ASCII letters, digits, "_" and "-"; not starting with "-"; a segment that
// starts with a digit is all digits or holds a letter or "_".
bool is_segment(std::string_view text);

// One of the words that begin or make statements and keys: ds, pin, hide, root, file, modes,
// unset, active, inherits.
bool is_reserved_word(std::string_view text);

// Not empty, and every part between dots is a segment. A "$" is never part of a path.
bool is_path(std::string_view text);

// A path that is none of the reserved words (ds, pin, hide, root, file, modes, unset, active,
// inherits) and whose first part does not start with a digit.
bool is_token_name(std::string_view text);

// The name equals the prefix, or starts with the prefix followed by ".".
bool under(std::string_view name, std::string_view prefix);

}  // namespace pelm::doc::ds
