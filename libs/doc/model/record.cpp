#include "doc/model/record.h"

namespace pelm::doc {

std::string debug_number(double v) {
  char buf[64];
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

void describe(std::string& out, const OptText& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  describe(out, std::string(*v));
  out += ")";
}

}  // namespace pelm::doc
