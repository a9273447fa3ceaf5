/*
 * Decides whether an HTTP request may reach the MCP endpoint and shapes the answers it gets. gate
 * runs the checks in a fixed order, path, Host, Origin, then bearer token, and returns the first
 * refusal or nothing when the request may go on. accept reads which answer forms the client takes,
 * and answer picks JSON or a one-event stream from that. The small helpers work on ASCII bytes and
 * ignore the locale.
 */
#include "mcp/core/http_rules.h"

#include <memory>

#include "json/write.h"
#include "mcp/core/chunk_stream.h"
#include "mcp/internal/text.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool is_port(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  for (char c : p)
    if (c < '0' || c > '9') return false;
  return true;
}

bool readable(std::string_view v) {
  // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and compare
  // differently.
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

bool bearer_matches(const http::Headers& headers, std::string_view token) {
  std::string_view value = header_str(headers, "authorization").value_or("");
  // The first space must be at index 6, right after "bearer" in any case. A missing header became
  // an empty string above and fails here, so substr(7) is never reached on a short value.
  if (value.find(' ') != 6 || lower(value.substr(0, 6)) != "bearer") return false;
  std::string_view given = trim(value.substr(7));
  while (!given.empty() && (given.back() == '\r' || given.back() == '\n')) given.remove_suffix(1);
  return given.size() == token.size() && same_token(given, token);
}

int b64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> base64_decode(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      // Padding is accepted only as the third or fourth character of the last group, and nothing
      // but more padding may follow it.
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        ++pad;
        v[k] = 0;
      } else if (pad > 0 || (v[k] = b64(c)) < 0) {
        return std::nullopt;
      }
    }
    uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // Bits that the padding leaves unused must be zero, so each byte string has one spelling.
    // "QQ==" gives 0x410000 and decodes to "A"; "QR==" gives 0x411000 and is refused.
    if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff))) return std::nullopt;  // not canonical
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  // Visits every byte, not stopping at the first difference, so the time taken does not show where
  // the tokens differ. The volatile keeps the loop from being shortened.
  for (size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool is_local_host(std::string_view value) {
  std::string v = lower(trim(value));
  std::string_view s = v;
  if (s.starts_with("[")) {
    if (!s.starts_with("[::1]")) return false;
    // Skips "[::1]"; only a port may follow, so "[::1]:8080" passes and "[::1]x" does not.
    s.remove_prefix(5);
    return s.empty() || (s.front() == ':' && is_port(s.substr(1)));
  }
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && !is_port(s.substr(colon + 1))) return false;
  std::string_view name = s.substr(0, colon);
  return name == "localhost" || name == "127.0.0.1";
}

bool is_local_origin(std::string_view value) {
  std::string_view v = trim(value);
  if (v.size() < 7) return false;
  std::string_view rest;
  if (v.starts_with("http://")) rest = v.substr(7);
  else if (v.starts_with("https://")) rest = v.substr(8);
  else return false;
  // An origin is only scheme, host and port. Refusing these characters keeps a path or user part
  // from reaching the host check.
  if (rest.find_first_of("/?#@") != std::string_view::npos) return false;
  return is_local_host(rest);
}

std::optional<Response> gate(const Core& core, std::string_view path, const http::Headers& headers) {
  auto refuse = [](uint16_t status, std::string_view message) {
    return Response::reject(status, rpc::INVALID_REQUEST, message);
  };
  if (path != "/mcp") return refuse(404, "not found; the endpoint is /mcp");
  if (http::count_header(headers, "host") != 1)
    return refuse(400, "a request needs exactly one Host header");
  auto host = header_str(headers, "host");
  if (!host || !is_local_host(*host)) return refuse(403, "forbidden host");
  // Every Origin header must pass; a request without one goes on to the token check. "null" is
  // refused, as it has no http or https scheme.
  for (const http::Header& h : headers)
    if (h.name == "origin" && (!readable(h.value) || !is_local_origin(h.value)))
      return refuse(403, "forbidden origin");
  if (!bearer_matches(headers, core.token()))
    return refuse(401, "missing or wrong bearer token (see Vyx Design > Settings > MCP)")
        .with_header("www-authenticate", "Bearer realm=\"Vyx Design\"");
  return std::nullopt;
}

Accepts accept(const http::Headers& headers) {
  if (!http::find_header(headers, "accept")) return {true, false};
  Accepts a;
  for (const http::Header& h : headers) {
    if (h.name != "accept" || !readable(h.value)) continue;
    std::string_view v = h.value;
    while (true) {
      size_t comma = v.find(',');
      std::string_view item = v.substr(0, comma);
      // Parameters after ';' are dropped, so "application/json;q=0.9" counts as
      // "application/json".
      item = trim(item.substr(0, item.find(';')));
      std::string l = lower(item);
      if (l == "*/*" || l == "application/*" || l == "application/json") a.json = true;
      if (l == "text/event-stream") a.events = true;
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return a;
}

std::optional<std::string> decode_header_value(std::string_view value) {
  // The markers take 9 and 2 characters. Requiring more than 10 rejects "=?base64?=", where they
  // would share a '?', and keeps size() - 11 from wrapping below zero.
  if (value.size() > 10 && value.starts_with("=?base64?") && value.ends_with("?=")) {
    auto decoded = base64_decode(value.substr(9, value.size() - 11));
    if (!decoded || !internal::valid_utf8(*decoded)) return std::nullopt;
    return decoded;
  }
  return std::string(value);
}

http::Headers sse_headers() {
  return {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}, {"x-accel-buffering", "no"}};
}

std::string sse_event(const json::Value& value) {
  // The JSON has to stay on one line, since a raw line break would end the data field; the blank
  // line ends the event.
  return "event: message\ndata: " + json::write(value) + "\n\n";
}

Response answer(const json::Value& value, bool accepts_json) {
  // JSON wins when the client accepts both forms.
  if (accepts_json) return Response::json(200, value);
  Response r;
  r.headers = sse_headers();
  r.body = ChunkStream::of(sse_event(value));
  return r;
}

}  // namespace pelm::mcp
