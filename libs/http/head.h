// Framing of HTTP/1 requests: the request line and header section of one request, and the
// framing of its body. Parsing is incremental over a growing buffer, so a connection can call
// it after every read; nothing here touches a socket.
//
//   auto r = parse_head(buffer, HeadLimits{});
//   if (r.status == Parse::incomplete) read more;
//   else if (r.status == Parse::fault) answer r.fault (400, 414, 431, 505, 501) and close;
//   else use r.head and drop the first r.consumed bytes of the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::http {

struct Header {
  std::string name;  // lower case
  std::string value;  // without surrounding white space
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The first value of `name` (lower case), or null.
const std::string* find_header(const Headers& headers, std::string_view name);
// How many fields named `name` the headers hold.
size_t count_header(const Headers& headers, std::string_view name);

enum class Framing { none, length, chunked };

struct Head {
  std::string method;
  std::string target;
  int minor = 1;  // HTTP/1.<minor>
  Headers headers;
  Framing framing = Framing::none;
  uint64_t length = 0;  // Framing::length only
  bool keep_alive = true;
  bool expect_continue = false;
};

struct HeadLimits {
  size_t max_request_line = 8192;
  size_t max_header_bytes = 65536;  // the header fields after the request line
  size_t max_fields = 100;
};

enum class Parse { incomplete, done, fault };

struct HeadResult {
  Parse status = Parse::incomplete;
  Head head;
  size_t consumed = 0;  // bytes of the head, done only
  uint16_t fault = 0;   // the status to answer, fault only
};

HeadResult parse_head(std::string_view buffer, const HeadLimits& limits);

// Case-insensitive comparison of ASCII text.
bool iequals(std::string_view a, std::string_view b);

}  // namespace pelm::http
