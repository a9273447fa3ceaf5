// A stateless request of "2026-07-28": the version, method and tool name must agree between
// `params._meta` and the headers, then "server/discover", "tools/list" or "tools/call" answer
// with completed results. A stateless call keeps no record; its client is named
// "<name>#http" ("mcp#http" without a name), so it never passes for the in-app chat.
//
//   Response r = co_await modern(core, exec, gate, headers, id, method, params, accepts);
#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "mcp/core/core.h"
#include "mcp/core/http_rules.h"
#include "mcp/core/loop.h"

namespace pelm::mcp {

asio::awaitable<Response> modern(std::shared_ptr<Core> core, asio::any_io_executor exec,
                                 std::shared_ptr<LoopGate> gate, http::Headers headers,
                                 json::Value id, std::string method, json::Value params,
                                 Accepts accepts);

// "<name>#http", or "mcp#http" without a name.
std::string stateless_client(const std::optional<std::string>& name);

// Text between double quotation marks with backslash escapes.
std::string quote_text(std::string_view text);

}  // namespace pelm::mcp
