// An HTTP answer made by the MCP core: headers (lower-case names), a body that is empty, full,
// or a stream of byte chunks, and the status. The HTTP endpoint writes it to the wire.
//
//   Response r = Response::json(200, rpc::result(id, result));
//   Response refused = Response::reject(404, rpc::INVALID_REQUEST, "unknown or expired session");
//   r = std::move(r).with_header("mcp-session-id", id);   // a value with control bytes is not set
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "http/head.h"
#include "json/value.h"

namespace pelm::mcp {

class ChunkStream;  // the receiving end of a bounded channel of byte chunks

// Empty, full bytes, or a stream that ends when every sender is gone.
using Body = std::variant<std::monostate, std::string, std::shared_ptr<ChunkStream>>;

struct Response {
  http::Headers headers;
  Body body;
  uint16_t status = 200;

  // "content-type: application/json" and the compact JSON text.
  static Response json(uint16_t status, const json::Value& value);
  // `json` of the JSON-RPC error with id null (so no `id` member).
  static Response reject(uint16_t status, int64_t code, std::string_view message);
  // Sets the header, replacing any value of that name; a value with a byte below 32 other than
  // tab, or 127, leaves the response unchanged.
  Response with_header(std::string_view name, std::string_view value) &&;

  // The first value of `name`, or null.
  const std::string* header(std::string_view name) const;
};

// The value of the first header `name` when it is readable as visible ASCII, space and tab.
std::optional<std::string_view> header_str(const http::Headers& headers, std::string_view name);

}  // namespace pelm::mcp
