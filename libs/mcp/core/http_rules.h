// The rules the core applies to every HTTP request before any JSON is read (path, Host,
// Origin, bearer token), the Accept verdict, wrapped header values, and the framing of answers
// as JSON or server-sent events.
//
//   if (auto refused = gate(core, path, headers)) return *refused;   // 404, 400, 403 or 401
//   Accepts a = accept(headers);
//   Response r = answer(rpc::result(id, result), a.json);            // JSON, else one SSE event
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/head.h"
#include "mcp/core/core.h"
#include "mcp/core/response.h"

namespace pelm::mcp {

struct Accepts {
  bool json = false;
  bool events = false;
};

// Admission by path "/mcp", one local Host, local Origins and the bearer token; the refusal.
std::optional<Response> gate(const Core& core, std::string_view path, const http::Headers& headers);
// "localhost", "127.0.0.1" or "[::1]", each with an optional port of 1 to 5 digits.
bool is_local_host(std::string_view value);
// "http://" or "https://" and a local host, with no path, query, fragment or user part.
bool is_local_origin(std::string_view value);
// Compares every byte of equal-length texts, whatever differs.
bool same_token(std::string_view a, std::string_view b);
Accepts accept(const http::Headers& headers);
// "=?base64?…?=" decoded (canonical padding, UTF-8 result) or absent; other values unchanged.
std::optional<std::string> decode_header_value(std::string_view value);

http::Headers sse_headers();
// "event: message\ndata: <compact JSON>\n\n".
std::string sse_event(const json::Value& value);
// JSON at 200 when acceptable, else a one-event stream at 200.
Response answer(const json::Value& value, bool accepts_json);

}  // namespace pelm::mcp
