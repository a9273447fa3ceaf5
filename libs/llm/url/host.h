// URL hosts as the WHATWG URL standard parses them: domain names (non-ASCII names through
// UTS #46 to ASCII, ASCII names lower-cased), IPv4 addresses in any of their forms (decimal,
// octal, hexadecimal, fewer than four parts: "2130706433", "0x7f.1" and "0177.0.0.1" all mean
// 127.0.0.1), IPv6 addresses in brackets, and the opaque hosts of other schemes.
//
//   auto h = pelm::llm::parse_host("0x7f.1", HostSyntax::Special);  // Ipv4 0x7f000001
//   to_string(*h)                                                    // "127.0.0.1"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pelm::llm {

struct Host {
  enum class Kind { Domain, Ipv4, Ipv6, Opaque, Empty };
  Kind kind = Kind::Empty;
  std::string name;                  // Domain and Opaque: the serialised name
  uint32_t ipv4 = 0;
  std::array<uint16_t, 8> ipv6{};
  bool operator==(const Host&) const = default;
};

// Special: the host of http, https, ws, wss, ftp (and file); Opaque: of any other scheme.
enum class HostSyntax { Special, Opaque };

// `input` as it stands in the URL (percent-encoded, IPv6 with its brackets). The error text says
// what is wrong ("invalid IPv4 address", …).
std::expected<Host, std::string> parse_host(std::string_view input, HostSyntax syntax);

// The serialisation: a name as is, IPv4 dotted decimal, IPv6 compressed in brackets.
std::string to_string(const Host& h);

}  // namespace pelm::llm
