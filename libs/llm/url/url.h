// URLs parsed and written by the WHATWG URL rules, for absolute URLs (there is no base URL to
// resolve against). Tabs and line breaks anywhere are dropped, leading and trailing blanks and
// control characters trimmed; for http, https, ws, wss, ftp and file a backslash counts as a
// slash, the scheme and host are lower-cased, the default port is dropped, dot segments are
// resolved and each part is percent-encoded as the standard says.
//
//   auto u = pelm::llm::parse_url("HTTP://User@Example.COM:80/a/./b/../c?q=1#top");
//   to_string(*u)   // "http://User@example.com/a/c?q=1#top"
//
// Always hand `to_string` of the parsed URL to a connection, never the text as typed, so that
// what was checked and what is connected to cannot read one URL two ways.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "llm/url/host.h"

namespace pelm::llm {

struct Url {
  std::string scheme;               // lower case, without ":"
  std::string username;             // percent-encoded as in the URL
  std::string password;             // empty: none
  std::optional<Host> host;
  std::optional<uint16_t> port;     // absent when not given or equal to the scheme's default
  std::string path;                 // "/a/c" (an opaque path for schemes like "mailto:")
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool operator==(const Url&) const = default;
};

// The text says what is wrong: "the URL has no scheme", "invalid IPv6 address", "invalid port", …
std::expected<Url, std::string> parse_url(std::string_view text);

std::string to_string(const Url& u);

// True for http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);
// 80, 443 or 21 for the schemes that have one.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace pelm::llm
