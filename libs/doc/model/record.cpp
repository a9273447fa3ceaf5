/*
 * Builds diagnostic text by appending to the caller's string: numbers, quoted strings, and
 * optional texts as None or Some("...").
 */
#include "doc/model/record.h"

namespace pelm::doc {

std::string debug_number(double v) {
  char buf[64];
  // Cannot overflow: the shortest round-trip form of a double takes at most 24 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void describe(std::string& out, const std::string& v) {
  out += '"';
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}

namespace {

void describe_text(std::string& out, bool present, std::string_view text) {
  if (!present) {
    out += "None";
    return;
  }
  out += "Some(";
  describe(out, std::string(text));
  out += ")";
}

}  // namespace

// Tests presence first, because dereferencing an absent text would read its length through null.
void describe(std::string& out, const OptText& v) { describe_text(out, v.has_value(), v ? *v : std::string_view()); }
void describe(std::string& out, const OptShortText& v) {
  describe_text(out, v.has_value(), v ? *v : std::string_view());
}

}  // namespace pelm::doc
