// Answers that wait for a tool call. With event streams acceptable the answer starts at once
// as a stream carrying ": keepalive" comments every `keep_alive` until the call's answer event
// (a cancelled call ends the stream without one); a client that goes away abandons the call.
// Otherwise the answer waits and is JSON: the call's answer or -32603 "request cancelled".
//
//   Response r = co_await deliver(core, exec, std::move(pending), id, accepts.events);
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "mcp/core/core.h"
#include "mcp/core/response.h"
#include "mcp/core/session_calls.h"

namespace pelm::mcp {

asio::awaitable<Response> deliver(const Core& core, const asio::any_io_executor& exec,
                                  Pending pending, json::Value id, bool accepts_events);

}  // namespace pelm::mcp
