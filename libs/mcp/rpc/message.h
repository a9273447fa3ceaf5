// The JSON-RPC 2.0 layer under every MCP transport: classifying one parsed JSON value as a
// request, a notification, a response or a malformed message; the result and error envelopes
// every answer is built with; `params._meta` members; and the protocol versions this server
// speaks. Text is never parsed here: a transport reads it (with the strict reader) and answers
// unparsable text itself with -32700 "parse error".
//
//   auto m = pelm::mcp::rpc::classify(value);
//   if (!m) send(pelm::mcp::rpc::error(m.error().id, m.error().code, m.error().message));
//   else if (auto* req = std::get_if<pelm::mcp::rpc::Request>(&*m)) ...
//   pelm::mcp::rpc::result(5, json::Value::object());   // {"jsonrpc":"2.0","id":5,"result":{}}
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace pelm::mcp::rpc {

// Versions negotiated by `initialize` and bound to a session, newest first.
inline constexpr std::array<std::string_view, 3> SESSION_VERSIONS = {"2025-11-25", "2025-06-18",
                                                                     "2025-03-26"};
// The version whose requests carry version, client and capabilities in `params._meta`.
inline constexpr std::string_view STATELESS_VERSION = "2026-07-28";
// What "server/discover" and the unsupported-version error announce.
inline constexpr std::array<std::string_view, 4> SUPPORTED_VERSIONS = {
    "2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26"};

bool is_session_version(std::string_view version);
// The supported versions as a JSON array, in announcement order.
json::Value supported_versions_json();

inline constexpr int64_t PARSE_ERROR = -32700;
inline constexpr int64_t INVALID_REQUEST = -32600;
inline constexpr int64_t METHOD_NOT_FOUND = -32601;
inline constexpr int64_t INVALID_PARAMS = -32602;
inline constexpr int64_t INTERNAL_ERROR = -32603;
inline constexpr int64_t APP_UNAVAILABLE = -32000;
inline constexpr int64_t UNSUPPORTED_VERSION = -32022;

struct Request {
  json::Value id;  // a string or an integer
  std::string method;
  json::Value params;  // always an object
};

struct Notification {
  std::string method;
  json::Value params;  // always an object
};

// An object with `result` or `error` and no `method`; transports ignore it.
struct Response {};

using Message = std::variant<Request, Notification, Response>;

struct Malformed {
  std::string message;
  json::Value id;  // the message's id when a string or an integer, else null
  int64_t code = INVALID_REQUEST;
};

// Reads the value only; the first failing check decides the message.
std::expected<Message, Malformed> classify(const json::Value& value);

// {"jsonrpc":"2.0","error":{"code":…,"message":…[,"data":…]},"id":…}; no `id` member when the
// id is null, so an answer about an unknown request names none.
json::Value error(const json::Value& id, int64_t code, std::string_view message,
                  std::optional<json::Value> data = std::nullopt);
// {"jsonrpc":"2.0","id":…,"result":…}; `id` always present, null included.
json::Value result(const json::Value& id, json::Value result);

// The member `key` of `params._meta`; null when params is no object, has no object `_meta`, or
// the key is missing.
const json::Value* meta(const json::Value& params, std::string_view key);

// The request key of an id: its compact JSON text (5 and "5" differ: `5` and `"5"`).
std::string request_key(const json::Value& id);

}  // namespace pelm::mcp::rpc
