#include "llm/url/host.h"

#include <unicode/uidna.h>

#include <optional>
#include <vector>

#include "llm/internal/text.h"
#include "llm/url/form_urlencoded.h"

namespace pelm::llm {
namespace {

using Fail = std::unexpected<std::string>;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7f; }

// ---- IPv6 -------------------------------------------------------------------------------------

std::expected<std::array<uint16_t, 8>, std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> a{};
  const Fail bad("invalid IPv6 address");
  size_t piece = 0, p = 0;
  std::optional<size_t> compress;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(0) == ':') {
    if (at(1) != ':') return bad;
    p = 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && at(p) != -1 && is_hex(char(at(p)))) {
      value = value * 16 + unsigned(hex_digit(char(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return bad;
      p -= length;
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return bad;
        }
        if (at(p) == -1 || !is_digit(char(at(p)))) return bad;
        while (at(p) != -1 && is_digit(char(at(p)))) {
          int d = at(p) - '0';
          if (v4 == -1) v4 = d;
          else if (v4 == 0) return bad;
          else v4 = v4 * 10 + d;
          if (v4 > 255) return bad;
          ++p;
        }
        a[piece] = uint16_t(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return bad;
    } else if (at(p) != -1) {
      return bad;
    }
    a[piece++] = uint16_t(value);
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }
  return a;
}

std::string ipv6_text(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "[";
  bool skipping = false;
  for (int i = 0; i < 8; ++i) {
    if (skipping && a[i] == 0) continue;
    skipping = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      skipping = true;
      continue;
    }
    char buf[4];
    int n = 0;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (a[i] >> shift) & 15;
      if (d || n || shift == 0) buf[n++] = HEX[d];
    }
    out.append(buf, n);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- IPv4 -------------------------------------------------------------------------------------

// One part of an IPv4 address; values past 2^32 are kept as 2^32 + 1 (always too large).
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_digit(c);
    else if (is_digit(c) && unsigned(c - '0') < radix) d = c - '0';
    else return std::nullopt;
    v = v * radix + unsigned(d);
    if (v > (1ULL << 32)) v = (1ULL << 32) + 1;
  }
  return v;
}

std::vector<std::string_view> dot_parts(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    size_t dot = s.find('.', from);
    parts.push_back(s.substr(from, dot == s.npos ? s.npos : dot - from));
    if (dot == s.npos) break;
    from = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_number(std::string_view s) {
  auto parts = dot_parts(s);
  std::string_view last = parts.back();
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  return digits || ipv4_number(last).has_value();
}

std::expected<uint32_t, std::string> parse_ipv4(std::string_view s) {
  auto parts = dot_parts(s);
  const Fail bad("invalid IPv4 address");
  if (parts.size() > 4) return bad;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return bad;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return bad;
  const uint64_t last = numbers.back();
  if (last >= (1ULL << (8 * (5 - numbers.size())))) return bad;
  uint64_t v = last;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return uint32_t(v);
}

// ---- domains ----------------------------------------------------------------------------------

const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    const UIDNA* u = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                         UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                     &err);
    return U_SUCCESS(err) ? u : nullptr;
  }();
  return idna;
}

bool needs_uts46(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
    if ((i == 0 || s[i - 1] == '.') && s.size() - i >= 4 && internal::ascii_lower(s[i]) == 'x' &&
        internal::ascii_lower(s[i + 1]) == 'n' && s[i + 2] == '-' && s[i + 3] == '-')
      return true;
  }
  return false;
}

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_uts46(domain)) {
    std::string out(domain);
    for (char& c : out) c = internal::ascii_lower(c);
    return out;
  }
  const UIDNA* idna = uts46();
  if (!idna) return Fail("international host names are not available");
  if (domain.size() > 1 << 16) return Fail("invalid host name");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), out.data(), int32_t(out.size()),
                                     &info, &err);
  // The URL rules check neither hyphens nor DNS lengths.
  constexpr uint32_t IGNORED = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                               UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                               UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if (U_FAILURE(err) || (info.errors & ~IGNORED) != 0) return Fail("invalid international host name");
  out.resize(size_t(n));
  return out;
}

}  // namespace

std::expected<Host, std::string> parse_host(std::string_view input, HostSyntax syntax) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return Fail("invalid IPv6 address");
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return Fail(a.error());
    return Host{.kind = Host::Kind::Ipv6, .ipv6 = *a};
  }
  if (syntax == HostSyntax::Opaque) {
    if (input.empty()) return Host{.kind = Host::Kind::Empty};
    std::string out;
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : input) {
      const auto c = static_cast<unsigned char>(ch);
      if (forbidden_host_char(c)) return Fail("forbidden character in host");
      if (c < 0x20 || c > 0x7e) {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 15];
      } else {
        out += ch;
      }
    }
    return Host{.kind = Host::Kind::Opaque, .name = std::move(out)};
  }
  if (input.empty()) return Fail("empty host");
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return Fail(ascii.error());
  if (ascii->empty()) return Fail("empty host");
  for (char c : *ascii)
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return Fail("forbidden character in host");
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return Fail(v4.error());
    return Host{.kind = Host::Kind::Ipv4, .ipv4 = *v4};
  }
  return Host{.kind = Host::Kind::Domain, .name = std::move(*ascii)};
}

std::string to_string(const Host& h) {
  switch (h.kind) {
    case Host::Kind::Domain:
    case Host::Kind::Opaque:
      return h.name;
    case Host::Kind::Ipv4:
      return std::to_string(h.ipv4 >> 24) + "." + std::to_string((h.ipv4 >> 16) & 255) + "." +
             std::to_string((h.ipv4 >> 8) & 255) + "." + std::to_string(h.ipv4 & 255);
    case Host::Kind::Ipv6:
      return ipv6_text(h.ipv6);
    case Host::Kind::Empty:
      return "";
  }
  return "";
}

}  // namespace pelm::llm
