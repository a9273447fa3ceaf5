/*
 * Parses one request head from a buffer, keeping no state between calls: each call starts again at
 * the first byte. parse_head cuts the buffer into lines, parse_request_line and parse_field check
 * and store them, and frame then derives body framing and keep-alive from the collected fields.
 * Size limits and bare line feeds are checked before a line is reported incomplete, so an
 * oversized line is refused while it is still arriving. Field names are stored in lower case,
 * which lets later lookups compare them exactly.
 */
#include "http/head.h"

#include <charconv>

namespace pelm::http {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Characters allowed in methods and field names; space, colon and control bytes are not among
// them.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A field value may hold visible bytes, space, tab and obs-text; never other control bytes.
bool valid_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Strips only space and tab, so a stray CR stays in the value and is refused by valid_value_byte.
// The result points into the caller's bytes.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Builds a fresh result so that no half-parsed head travels with a fault.
HeadResult fault(uint16_t status) {
  HeadResult r;
  r.status = Parse::fault;
  r.fault = status;
  return r;
}

// Splits a comma-separated list into trimmed non-empty elements.
std::vector<std::string_view> list_items(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    size_t comma = s.find(',');
    // Without a comma, substr takes the whole rest. ", chunked ," yields the single item
    // "chunked".
    std::string_view item = trim(s.substr(0, comma));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

bool parse_request_line(std::string_view line, Head& head, uint16_t& status) {
  size_t sp1 = line.find(' ');
  // A missing first space carries npos over to sp2, so one check below covers both. "GET  /
  // HTTP/1.1" has sp1 = 3 and sp2 = 4, an empty target, and is refused.
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  status = 400;
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1) return false;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (char c : method)
    if (!is_tchar(c)) return false;
  for (unsigned char c : target)
    if (c <= 0x20 || c >= 0x7f) return false;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9')
    return false;
  // Only a well-formed version gets here: "HTTP/2.0" is answered 505, while "HTTX/1.1" has already
  // failed with 400.
  if (version[5] != '1') {
    status = 505;
    return false;
  }
  head.method = method;
  head.target = target;
  head.minor = version[7] - '0';
  return true;
}

bool parse_field(std::string_view line, Head& head) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  std::string name;
  for (char c : line.substr(0, colon)) {
    if (!is_tchar(c)) return false;  // also refuses white space before the colon
    name += lower(c);
  }
  std::string_view value = trim(line.substr(colon + 1));
  for (unsigned char c : value)
    if (!valid_value_byte(c)) return false;
  head.headers.push_back({std::move(name), std::string(value)});
  return true;
}

bool parse_length(std::string_view text, uint64_t& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // The digit check above has refused signs and spaces; from_chars reports overflow, so
  // 18446744073709551615 is the largest length accepted.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// Body framing and connection options from the fields; false for a request to refuse.
bool frame(Head& head, uint16_t& status) {
  status = 400;
  bool has_te = false, chunked = false;
  std::optional<uint64_t> length;
  bool close = false, keep = false;
  for (const Header& h : head.headers) {
    if (h.name == "transfer-encoding") {
      for (auto item : list_items(h.value)) {
        // Tested before the coding's name, so "chunked, gzip" gives 400 but "gzip, chunked" gives
        // 501. The flag also carries over to further fields of this name.
        if (chunked) return false;  // chunked must be the last coding, and only once
        if (iequals(item, "chunked")) chunked = true;
        else {
          status = 501;
          return false;
        }
      }
      // Set even for an empty list, which then fails below because chunked was not seen.
      has_te = true;
    } else if (h.name == "content-length") {
      auto items = list_items(h.value);
      if (items.empty()) return false;
      for (auto item : items) {
        uint64_t n = 0;
        // Repeated lengths must agree, within a list or across fields: "3, 3" passes and "3, 4"
        // does not.
        if (!parse_length(item, n) || (length && *length != n)) return false;
        length = n;
      }
    } else if (h.name == "connection") {
      for (auto item : list_items(h.value)) {
        if (iequals(item, "close")) close = true;
        if (iequals(item, "keep-alive")) keep = true;
      }
    } else if (h.name == "expect") {
      if (!iequals(h.value, "100-continue")) {
        status = 417;
        return false;
      }
      head.expect_continue = head.minor >= 1;
    }
  }
  // A length beside a transfer coding would leave two answers to where the body ends, so the
  // request is refused rather than one being preferred.
  if (has_te && (length || !chunked || head.minor == 0)) return false;
  if (chunked) head.framing = Framing::chunked;
  else if (length) {
    head.framing = Framing::length;
    head.length = *length;
  }
  // "close" wins when both options are given.
  head.keep_alive = head.minor >= 1 ? !close : (keep && !close);
  return true;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Compares exactly, so `name` must be in lower case. The pointer refers into `headers` and lasts
// only as long as that element stays in place.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

size_t count_header(const Headers& headers, std::string_view name) {
  size_t n = 0;
  for (const Header& h : headers) n += h.name == name;
  return n;
}

HeadResult parse_head(std::string_view buffer, const HeadLimits& limits) {
  size_t pos = 0;
  // Empty lines before a request line are tolerated (a client's stray CRLF after a body).
  while (buffer.substr(pos, 2) == "\r\n") pos += 2;
  size_t eol = buffer.find("\r\n", pos);
  size_t line_end = eol == std::string_view::npos ? buffer.size() : eol;
  if (line_end - pos > limits.max_request_line) return fault(414);
  if (buffer.substr(pos, line_end - pos).find('\n') != std::string_view::npos) return fault(400);
  if (eol == std::string_view::npos) return {};
  HeadResult r;
  if (!parse_request_line(buffer.substr(pos, eol - pos), r.head, r.fault)) return fault(r.fault);
  size_t fields_start = eol + 2;
  pos = fields_start;
  while (true) {
    eol = buffer.find("\r\n", pos);
    size_t end = eol == std::string_view::npos ? buffer.size() : eol + 2;
    // Counts every field line with its CRLF, and the final empty line too.
    if (end - fields_start > limits.max_header_bytes) return fault(431);
    std::string_view line = buffer.substr(pos, (eol == std::string_view::npos ? end : eol) - pos);
    if (line.find('\n') != std::string_view::npos) return fault(400);
    if (eol == std::string_view::npos) return {};
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return fault(400);  // obsolete folding
    // Checked before adding: with a limit of 100, the 101st field is refused.
    if (r.head.headers.size() == limits.max_fields) return fault(431);
    if (!parse_field(line, r.head)) return fault(400);
    pos = eol + 2;
  }
  if (!frame(r.head, r.fault)) return fault(r.fault);
  r.status = Parse::done;
  // The helpers preset this to 400 even when they succeed, so it has to be cleared.
  r.fault = 0;
  // Measured from the start of the buffer, so skipped empty lines are included. "GET /
  // HTTP/1.1\r\n\r\n" has its empty line at 16 and consumes 18.
  r.consumed = eol + 2;
  return r;
}

}  // namespace pelm::http
