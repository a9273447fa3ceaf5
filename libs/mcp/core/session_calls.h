// The requests of an HTTP session other than "initialize": "tools/list", "ping" and
// "tools/call", whose calls the session keeps by request key with a limit on calls running at
// once. A call runs as a task on the endpoint's loop; its pending answer owns a `CallGuard`,
// so dropping the answer (a client that went away) aborts the call and forgets it.
//
//   Outcome out = legacy_request(core, exec, gate, ref, id, method, params);
//   if (auto* pending = std::get_if<Pending>(&out)) {
//     std::optional<json::Value> answer = co_await pending->answer();   // none: cancelled
//   }
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "mcp/core/core.h"
#include "mcp/core/loop.h"

namespace pelm::mcp {

// Aborts its call's task when dropped (no effect once finished) and forgets the call.
class CallGuard {
 public:
  CallGuard(std::string session, std::string key, std::shared_ptr<Core> core,
            std::shared_ptr<Task> task);
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  ~CallGuard();

  Task& task() const { return *task_; }

 private:
  std::string session_;
  std::string key_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<Task> task_;
};

// A tool call under way: `answer` yields its JSON-RPC answer, or none when it was cancelled.
struct Pending {
  std::function<asio::awaitable<std::optional<json::Value>>()> answer;
  std::function<void()> abandon;  // the client went away: the call is aborted
};

// An immediate JSON-RPC answer, an error to answer with the request's id, or a pending call.
using Outcome = std::variant<json::Value, RpcFailure, Pending>;

// Runs on the endpoint's loop `exec`; `gate` carries host answers onto it.
Outcome legacy_request(const std::shared_ptr<Core>& core, const asio::any_io_executor& exec,
                       const std::shared_ptr<LoopGate>& gate, const SessionRef& session, const json::Value& id, const std::string& method,
                       const json::Value& params);

}  // namespace pelm::mcp
