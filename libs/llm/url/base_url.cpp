#include "llm/url/base_url.h"

#include <algorithm>

#include "llm/internal/text.h"
#include "llm/url/form_urlencoded.h"

namespace pelm::llm {
namespace {

LlmError config(std::string detail) { return LlmError{.kind = ErrorKind::Config}.with_detail(detail); }

std::string debug_quoted(std::string_view s) {
  std::string out;
  internal::append_debug_quoted(out, s);
  return out;
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

std::string host_text(const Url& u) { return u.host ? to_string(*u.host) : std::string(); }

}  // namespace

std::expected<Url, LlmError> parse_base_url(std::string_view text) {
  const std::string_view trimmed = strip_trailing_slashes(internal::trim(text));
  auto url = parse_url(trimmed);
  if (!url) return std::unexpected(config("base URL " + debug_quoted(display_str(trimmed)) + ": " + url.error()));
  const bool web = url->scheme == "http" || url->scheme == "https";
  const bool has_host = url->host && url->host->kind != Host::Kind::Empty;
  if (web && has_host) {
    if (!url->username.empty() || !url->password.empty())
      return std::unexpected(config("put the key in Settings, not in the base URL"));
    return std::move(*url);
  }
  return std::unexpected(config("base URL " + debug_quoted(display_url(*url)) + " must be http(s)://host…"));
}

bool is_loopback(const Url& url) {
  if (!url.host) return false;
  const Host& h = *url.host;
  switch (h.kind) {
    case Host::Kind::Domain: {
      std::string_view name = h.name;
      while (name.ends_with('.')) name.remove_suffix(1);
      if (name.size() != 9) return false;
      for (size_t i = 0; i < 9; ++i)
        if (internal::ascii_lower(name[i]) != "localhost"[i]) return false;
      return true;
    }
    case Host::Kind::Ipv4:
      return (h.ipv4 >> 24) == 127;
    case Host::Kind::Ipv6: {
      const auto& a = h.ipv6;
      const bool zero5 = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0;
      if (zero5 && a[5] == 0 && a[6] == 0 && a[7] == 1) return true;
      return zero5 && a[5] == 0xffff && (a[6] >> 8) == 127;
    }
    default:
      return false;
  }
}

bool is_local_base_url(std::string_view text) {
  auto url = parse_base_url(text);
  return url && is_loopback(*url);
}

std::optional<std::string> base_url_host(std::string_view text) {
  auto url = parse_base_url(text);
  if (!url || !url->host) return std::nullopt;
  std::string host = host_text(*url);
  while (host.ends_with('.')) host.pop_back();
  for (char& c : host) c = internal::ascii_lower(c);
  if (host.empty()) return std::nullopt;
  if (url->port) host += ":" + std::to_string(*url->port);
  return host;
}

std::expected<void, LlmError> check_key_transport(const Url& url, bool sends_key) {
  if (!sends_key || url.scheme == "https" || is_loopback(url)) return {};
  std::string host = host_text(url);
  if (host.empty()) host = "the host";
  return std::unexpected(config("refusing to send the API key over plain http to " + host +
                                ": use an https:// URL (plain http is only for this computer)"));
}

Url join(const Url& url, std::string_view path) {
  Url out = url;
  std::string_view base = strip_trailing_slashes(url.path);
  while (path.starts_with('/')) path.remove_prefix(1);
  out.path = std::string(base) + "/" + std::string(path);
  return out;
}

std::string display_url(const Url& url) {
  Url u = url;
  u.username.clear();
  u.password.clear();
  u.fragment.reset();
  if (u.query) {
    FormPairs pairs = parse_form(*u.query);
    if (pairs.empty()) {
      u.query.reset();
    } else {
      for (auto& [name, value] : pairs) value = "***";
      u.query = serialize_form(pairs);
    }
  }
  return to_string(u);
}

std::string display_str(std::string_view text) {
  if (auto url = parse_url(text)) return display_url(*url);
  std::string_view cut = text.substr(0, text.find_first_of("?#"));
  size_t scheme_end = cut.find("://");
  if (scheme_end == cut.npos) return std::string(cut);
  const size_t auth_from = scheme_end + 3;
  const size_t slash = cut.find('/', auth_from);
  std::string_view authority = cut.substr(auth_from, slash == cut.npos ? cut.npos : slash - auth_from);
  size_t at = authority.rfind('@');
  if (at == authority.npos) return std::string(cut);
  std::string out(cut.substr(0, auth_from));
  out += authority.substr(at + 1);
  if (slash != cut.npos) out += cut.substr(slash);
  return out;
}

std::vector<std::string> url_secrets(const Url& url) {
  std::vector<std::string> out;
  auto add = [&](std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  if (url.query) {
    FormPairs raw = split_form_raw(*url.query);
    FormPairs decoded = parse_form(*url.query);
    for (size_t i = 0; i < raw.size(); ++i) {
      if (decoded[i].second.size() <= 3) continue;
      add(decoded[i].second);
      add(raw[i].second);
    }
  }
  for (const std::string* part : {&url.username, &url.password}) {
    if (part->empty()) continue;
    add(internal::valid_utf8(percent_decode(*part)));
    add(*part);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

bool secret_param(std::string_view name) {
  std::string n;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) n += internal::ascii_lower(c);
  if (n.empty()) return false;
  static constexpr std::string_view WORDS[] = {"key",  "token", "secret",     "password", "passwd",
                                               "auth", "signature", "credential", "session",  "bearer"};
  for (std::string_view w : WORDS)
    if (n.find(w) != n.npos) return true;
  return n == "sig" || n == "pwd" || n == "pass" || n == "code";
}

CleanedUrl clean_base_url(std::string_view typed) {
  const std::string_view trimmed = internal::trim(typed);
  auto url = parse_url(trimmed);
  if (!url) {
    std::string shown = display_str(trimmed);
    const bool changed = shown != trimmed;
    return {std::move(shown), changed};
  }
  bool changed = false;
  if (!url->username.empty() || !url->password.empty()) {
    url->username.clear();
    url->password.clear();
    changed = true;
  }
  if (url->query) {
    FormPairs pairs = parse_form(*url->query);
    const size_t before = pairs.size();
    std::erase_if(pairs, [](const auto& p) { return secret_param(p.first); });
    if (pairs.size() != before) {
      changed = true;
      if (pairs.empty()) url->query.reset();
      else url->query = serialize_form(pairs);
    }
  }
  if (!changed) return {std::string(trimmed), false};
  std::string text = to_string(*url);
  if (!trimmed.ends_with('/') && !url->query && !url->fragment)
    while (text.ends_with('/')) text.pop_back();
  return {std::move(text), true};
}

}  // namespace pelm::llm
