/*
 * Answers the requests of an open session: listing and ping at once, a tool call through a task on
 * the event loop. A call is admitted under its request key, prepared, spawned and then recorded,
 * so that a later cancellation can find its task. The pending answer joins that task and shares a
 * guard that aborts it when dropped.
 */
#include "mcp/core/session_calls.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "mcp/core/run_call.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {

CallGuard::CallGuard(std::string session, std::string key, std::shared_ptr<Core> core,
                     std::shared_ptr<Task> task)
    : session_(std::move(session)),
      key_(std::move(key)),
      core_(std::move(core)),
      task_(std::move(task)) {}

// The guard may outlive its call, whose key may by then belong to a newer one; passing the task
// pointer keeps that newer entry in place.
CallGuard::~CallGuard() {
  task_->abort();
  core_->forget_call(session_, key_, task_.get());
}

namespace {

Outcome call_tool(const std::shared_ptr<Core>& core, const asio::any_io_executor& exec,
                  const std::shared_ptr<LoopGate>& gate,
                  const SessionRef& ref, const json::Value& id, const json::Value& params) {
  std::string key = rpc::request_key(id);
  auto admitted = core->admit_call(ref.id, key);
  if (!admitted) return admitted.error();
  // A full session is reported as a tool result under the request's id, unlike the JSON-RPC errors
  // returned around it.
  if (admitted->busy) {
    Proto proto = Proto::legacy(ref.id, ref.version);
    std::string busy = busy_message(at_least_one(core->limits().max_calls), "session");
    return rpc::result(id, core->refused(busy, proto));
  }
  auto call = core->prepare_call(params, session_client(admitted->client, ref.id.substr(0, 8)));
  if (!call) return call.error();
  auto task = std::make_shared<Task>(exec);
  Proto proto = Proto::legacy(ref.id, ref.version);
  asio::co_spawn(
      exec,
      [core, gate, call = std::move(*call), proto, task, sid = ref.id,
       key]() mutable -> asio::awaitable<void> {
        auto result = co_await run_call(core, gate, std::move(call), proto, task);
        // The key is released before the task finishes, so a client that has seen the answer can
        // reuse the id.
        core->forget_call(sid, key, task.get());
        task->finish(std::move(result));
      },
      asio::detached);
  // If the session has gone since admission, nothing is recorded, but the guard can still abort
  // the task.
  core->record_call(ref.id, key, task);
  auto guard = std::make_shared<CallGuard>(ref.id, key, core, task);
  // The coroutine reads `guard` and `id` from this closure, so the Pending must stay alive until
  // the answer has come.
  return Pending{[guard, id]() -> asio::awaitable<std::optional<json::Value>> {
    std::optional<json::Value> result = co_await guard->task().join();
    if (!result) co_return std::nullopt;
    co_return rpc::result(id, std::move(*result));
  }, [guard] { guard->task().abort(); }};
}

}  // namespace

Outcome legacy_request(const std::shared_ptr<Core>& core, const asio::any_io_executor& exec,
                       const std::shared_ptr<LoopGate>& gate, const SessionRef& session, const json::Value& id, const std::string& method,
                       const json::Value& params) {
  if (method == "tools/list")
    return rpc::result(id, core->tools_list(Proto::legacy(session.id, session.version)));
  if (method == "ping") return rpc::result(id, json::Value::object());
  if (method == "tools/call") return call_tool(core, exec, gate, session, id, params);
  return RpcFailure{rpc::METHOD_NOT_FOUND, "method not found: " + method};
}

}  // namespace pelm::mcp
