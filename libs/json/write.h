// The two JSON writers. Neither throws: text that is not valid UTF-8 is written with U+FFFD in
// place of each invalid sequence, and a number that is not finite is written as null. Members
// are written in their stored order; non-ASCII text is written as UTF-8, not escaped.
//
//   pelm::json::write(v)            // {"a":1,"b":[true]}
//   pelm::json::write_indented(v)   // two blanks per level, "key": value, no trailing newline
#pragma once

#include <string>

#include "json/value.h"

namespace pelm::json {

std::string write(const Value& v);
std::string write_indented(const Value& v);

// Appends the compact form of `v` to `out`.
void write_into(std::string& out, const Value& v);

// Appends `text` as a JSON string literal (quotes included), escaped as `write` escapes it.
void write_string_into(std::string& out, std::string_view text);

}  // namespace pelm::json
