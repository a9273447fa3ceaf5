#include "llm/url/form_urlencoded.h"

#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view s) {
  std::string plus(s);
  for (char& c : plus)
    if (c == '+') c = ' ';
  return internal::valid_utf8(percent_decode(plus));
}

void append_serialized(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

FormPairs split_form_raw(std::string_view query) {
  FormPairs out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view seq = query.substr(0, amp);
    query = amp == query.npos ? std::string_view() : query.substr(amp + 1);
    if (seq.empty()) continue;
    size_t eq = seq.find('=');
    out.emplace_back(std::string(seq.substr(0, eq)), eq == seq.npos ? std::string() : std::string(seq.substr(eq + 1)));
  }
  return out;
}

FormPairs parse_form(std::string_view query) {
  FormPairs out = split_form_raw(query);
  for (auto& [name, value] : out) {
    name = decode_component(name);
    value = decode_component(value);
  }
  return out;
}

std::string serialize_form(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    append_serialized(out, name);
    out += '=';
    append_serialized(out, value);
  }
  return out;
}

}  // namespace pelm::llm
