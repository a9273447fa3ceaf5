// One admitted POST to "/mcp" with its whole body: content type and Accept checks, parsing,
// batches (only in a "2025-03-26" session), and routing of a single message to "initialize",
// the stateless path or the session path, answered as JSON, an event stream or 202.
//
//   Response r = co_await post(core, exec, gate, PostRequest{headers, body});
#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "http/head.h"
#include "mcp/core/core.h"
#include "mcp/core/loop.h"

namespace pelm::mcp {

struct PostRequest {
  http::Headers headers;
  std::string body;
};

asio::awaitable<Response> post(std::shared_ptr<Core> core, asio::any_io_executor exec,
                               std::shared_ptr<LoopGate> gate, PostRequest request);

}  // namespace pelm::mcp
