// What the request loop reads from a reply's headers: whether the server allows a retry, how
// long it asks us to wait, its request id, and whether a success reply is a JSON document
// rather than an event stream.
//
//   Headers h = {{"retry-after-ms", "1500"}, {"retry-after", "10"}};
//   retry_after(h)                  // 1.5 s: the milliseconds header wins
//   should_retry({{"x-should-retry", " false "}})   // false
//   request_id({{"request-id", "req_1"}})           // "req_1"
//   is_json_reply({{"content-type", "Application/JSON; charset=utf-8"}})   // true
//
// Header names are matched without regard to case; a value that is not visible ASCII (tab and
// 0x20 to 0x7E) counts as absent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::llm {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The first header of that name (any case) with a visible-ASCII value.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

// "x-should-retry": exactly "true" or "false" once trimmed, else absent.
std::optional<bool> should_retry(const Headers& headers);

// "retry-after-ms" in milliseconds, else "retry-after" in seconds: a finite, non-negative
// decimal number (sign, fraction and exponent allowed), at most one day. HTTP dates give nothing.
std::optional<std::chrono::nanoseconds> retry_after(const Headers& headers);

// "request-id", else "x-request-id", trimmed and shortened to 100 characters.
std::optional<std::string> request_id(const Headers& headers);

// A "content-type" of at least 16 visible-ASCII bytes that begins with "application/json",
// compared without regard to case.
bool is_json_reply(const Headers& headers);

}  // namespace pelm::llm
