// Running one tool call on an endpoint's event loop: hand it to the tool host, wait for the
// answer at most `call_timeout`, and turn the answer, a host error or the timeout into a tool
// result. The host may answer on any thread; the answer is moved onto the loop (through the
// core's gate) before anything here looks at it. Aborting the task drops the host's pending
// call, which tells the host; what the application already did stays done.
//
//   auto task = std::make_shared<Task>(exec);
//   std::optional<json::Value> result = co_await run_call(core, gate, call, proto, task);
//   // none only when the task was aborted
#pragma once

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "mcp/core/core.h"
#include "mcp/core/loop.h"

namespace pelm::mcp {

asio::awaitable<std::optional<json::Value>> run_call(std::shared_ptr<const Core> core,
                                                     std::shared_ptr<LoopGate> gate,
                                                     agent::api::ToolCall call, Proto proto,
                                                     std::shared_ptr<Task> task);

}  // namespace pelm::mcp
