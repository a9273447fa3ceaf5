// The application/x-www-form-urlencoded rules queries are read and written with, and percent
// decoding.
//
//   parse_form("a=1&b=x+y&&c")   // {{"a","1"},{"b","x y"},{"c",""}}
//   serialize_form({{"q","a b"}}) // "q=a+b"
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelm::llm {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Decoded names and values; invalid UTF-8 after decoding becomes U+FFFD.
FormPairs parse_form(std::string_view query);
// The name-value pairs of `query` as they stand in the text, not decoded.
FormPairs split_form_raw(std::string_view query);
std::string serialize_form(const FormPairs& pairs);

// "%41" becomes "A"; a "%" not followed by two hex digits stays. Bytes, not checked as UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace pelm::llm
