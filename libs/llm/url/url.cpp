#include "llm/url/url.h"

#include <vector>

namespace pelm::llm {
namespace {

using Fail = std::unexpected<std::string>;

enum Set : unsigned { C0 = 1, FRAGMENT = 2, QUERY = 4, SPECIAL_QUERY = 8, PATH = 16, USERINFO = 32 };

bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  if (set == C0) return false;
  if (set == FRAGMENT) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == QUERY) return query;
  if (set == SPECIAL_QUERY) return query || c == '\'';
  const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == PATH) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

void encode_into(std::string& out, std::string_view s, Set set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string encoded(std::string_view s, Set set) {
  std::string out;
  encode_into(out, s, set);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

bool is_single_dot(std::string_view s) { return s == "." || lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const std::string l = lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Drops leading and trailing C0 controls and blanks, then every tab and line break.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The path after the authority (or after the scheme), up to "?" or "#".
std::string parse_path(std::string_view in, bool special) {
  auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::vector<std::string> segments;
  size_t p = 0;
  if (in.empty() && !special) return "";
  if (!in.empty() && is_sep(in[0])) p = 1;
  while (true) {
    size_t q = p;
    while (q < in.size() && !is_sep(in[q])) ++q;
    std::string_view buffer = in.substr(p, q - p);
    const bool at_end = q >= in.size();
    if (is_double_dot(buffer)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(encoded(buffer, PATH));
    }
    if (at_end) break;
    p = q + 1;
  }
  std::string out;
  for (const std::string& s : segments) {
    out += '/';
    out += s;
  }
  return out;
}

struct Authority {
  std::string username, password;
  std::string_view host;
  std::string_view port;
  bool has_port = false;
};

Authority split_authority(std::string_view a) {
  Authority out;
  if (size_t at = a.rfind('@'); at != a.npos) {
    std::string_view info = a.substr(0, at);
    a = a.substr(at + 1);
    size_t colon = info.find(':');
    encode_into(out.username, info.substr(0, colon), USERINFO);
    if (colon != info.npos) encode_into(out.password, info.substr(colon + 1), USERINFO);
  }
  bool bracket = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '[') bracket = true;
    else if (a[i] == ']') bracket = false;
    else if (a[i] == ':' && !bracket) {
      out.host = a.substr(0, i);
      out.port = a.substr(i + 1);
      out.has_port = true;
      return out;
    }
  }
  out.host = a;
  return out;
}

std::expected<std::optional<uint16_t>, std::string> parse_port(std::string_view s, std::string_view scheme) {
  if (s.empty()) return std::optional<uint16_t>();
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return Fail("invalid port");
    v = v * 10 + uint32_t(c - '0');
    if (v > 65535) return Fail("invalid port");
  }
  if (default_port(scheme) == v) return std::optional<uint16_t>();
  return std::optional<uint16_t>(uint16_t(v));
}

// Query and fragment after the path.
void parse_tail(Url& u, std::string_view rest, bool special) {
  size_t hash = rest.find('#');
  if (hash != rest.npos) u.fragment = encoded(rest.substr(hash + 1), FRAGMENT);
  std::string_view before = rest.substr(0, hash);
  if (size_t q = before.find('?'); q != before.npos) u.query = encoded(before.substr(q + 1), special ? SPECIAL_QUERY : QUERY);
}

std::expected<void, std::string> parse_authority(Url& u, std::string_view a, bool special) {
  Authority parts = split_authority(a);
  if (special && u.scheme != "file" && parts.host.empty()) return Fail("the URL has no host");
  u.username = std::move(parts.username);
  u.password = std::move(parts.password);
  if (u.scheme == "file" && (parts.host.empty() || lower(parts.host) == "localhost")) {
    if (parts.has_port || !u.username.empty() || !u.password.empty()) return Fail("invalid file URL");
    u.host = Host{.kind = Host::Kind::Empty};
    return {};
  }
  auto host = parse_host(parts.host, special ? HostSyntax::Special : HostSyntax::Opaque);
  if (!host) return Fail(host.error());
  u.host = std::move(*host);
  if (parts.has_port) {
    if (u.host->kind == Host::Kind::Empty) return Fail("a port without a host");
    auto port = parse_port(parts.port, u.scheme);
    if (!port) return Fail(port.error());
    u.port = *port;
  }
  return {};
}

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  const std::string input = clean_input(text);
  std::string_view in = input;
  size_t colon = 0;
  if (in.empty() || !is_alpha(in[0])) return Fail("the URL has no scheme");
  while (colon < in.size() && (is_alpha(in[colon]) || (in[colon] >= '0' && in[colon] <= '9') || in[colon] == '+' ||
                               in[colon] == '-' || in[colon] == '.'))
    ++colon;
  if (colon >= in.size() || in[colon] != ':') return Fail("the URL has no scheme");
  Url u;
  u.scheme = lower(in.substr(0, colon));
  const bool special = is_special_scheme(u.scheme);
  std::string_view rest = in.substr(colon + 1);
  const size_t tail_at = rest.find_first_of("?#");
  std::string_view head = rest.substr(0, tail_at);
  std::string_view tail = tail_at == rest.npos ? std::string_view() : rest.substr(tail_at);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (special && u.scheme != "file") {
    size_t skip = 0;
    while (skip < head.size() && is_slash(head[skip])) ++skip;
    head.remove_prefix(skip);
  } else if (head.size() >= 2 && is_slash(head[0]) && is_slash(head[1])) {
    head.remove_prefix(2);
  } else {
    if (special) {  // file without "//": no host
      u.host = Host{.kind = Host::Kind::Empty};
      u.path = parse_path(head, true);
    } else if (head.starts_with('/')) {
      u.path = parse_path(head, false);
    } else {
      u.path = encoded(head, C0);  // an opaque path such as "mailto:a@b"
    }
    parse_tail(u, tail, special);
    return u;
  }
  size_t end = 0;
  while (end < head.size() && !is_slash(head[end])) ++end;
  if (auto ok = parse_authority(u, head.substr(0, end), special); !ok) return Fail(ok.error());
  u.path = parse_path(head.substr(end), special);
  parse_tail(u, tail, special);
  return u;
}

std::string to_string(const Url& u) {
  std::string out = u.scheme + ":";
  if (u.host) {
    out += "//";
    if (!u.username.empty() || !u.password.empty()) {
      out += u.username;
      if (!u.password.empty()) out += ":" + u.password;
      out += '@';
    }
    out += to_string(*u.host);
    if (u.port) out += ":" + std::to_string(*u.port);
  } else if (u.path.size() > 1 && u.path.starts_with("//")) {
    out += "/.";
  }
  out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

}  // namespace pelm::llm
