/*
 * Answers one stateless request. `check` compares the headers with the body and its first failure
 * ends the request with 400; listings are then answered at once, while a tool call runs as a
 * `Task` in a coroutine of its own. `deliver` waits on that task through a `Pending`, whose two
 * functions share one `Abort` holder. When the last copy of the holder goes, the task is aborted,
 * so an abandoned answer does not leave its call running.
 */
#include "mcp/core/modern.h"

#include <cstdio>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "mcp/core/deliver.h"
#include "mcp/core/run_call.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {
namespace {

constexpr int64_t HEADER_MISMATCH = -32020;

struct Check {
  int64_t code;
  std::string message;
  std::optional<json::Value> data;
};

// Both values come from the client, so they are quoted and escaped before they enter the message.
std::string mismatch(std::string_view header, std::string_view got, std::string_view body) {
  return "Header mismatch: " + std::string(header) + " header value " + quote_text(got) +
         " does not match body value " + quote_text(body);
}

// Returns the first failure, or nothing when the request may proceed. The order decides which
// error a client sees: version, method, capabilities, then the tool name for "tools/call" alone.
std::optional<Check> check(const http::Headers& headers, const std::string& method,
                           const json::Value& params) {
  const json::Value* version = rpc::meta(params, "io.modelcontextprotocol/protocolVersion");
  if (!version || !version->is_string())
    return Check{rpc::INVALID_PARAMS, "`_meta.io.modelcontextprotocol/protocolVersion` must be a string", {}};
  std::string body = version->get<std::string>();
  auto header = header_str(headers, "mcp-protocol-version");
  if (!header) return Check{HEADER_MISMATCH, "Header mismatch: MCP-Protocol-Version header is missing", {}};
  if (*header != body) return Check{HEADER_MISMATCH, mismatch("MCP-Protocol-Version", *header, body), {}};
  // Reached only when header and body agree. Header "2026-07-29" with body "2026-07-28" is thus a
  // mismatch, while "2025-06-18" in both is an unsupported version, answered with the supported
  // list.
  if (body != rpc::STATELESS_VERSION) {
    json::Value data = json::Value::object();
    data["supported"] = rpc::supported_versions_json();
    data["requested"] = body;
    std::string text = "Unsupported protocol version";
    if (rpc::is_session_version(body)) text += " (that version needs an initialize handshake)";
    return Check{rpc::UNSUPPORTED_VERSION, text, data};
  }
  auto m = header_str(headers, "mcp-method");
  if (!m) return Check{HEADER_MISMATCH, "Header mismatch: Mcp-Method header is missing", {}};
  if (*m != method) return Check{HEADER_MISMATCH, mismatch("Mcp-Method", *m, method), {}};
  const json::Value* caps = rpc::meta(params, "io.modelcontextprotocol/clientCapabilities");
  if (!caps || !caps->is_object())
    return Check{rpc::INVALID_PARAMS, "`_meta.io.modelcontextprotocol/clientCapabilities` must be an object", {}};
  if (method != "tools/call") return std::nullopt;
  auto name = header_str(headers, "mcp-name");
  if (!name) return Check{HEADER_MISMATCH, "Header mismatch: Mcp-Name header is missing", {}};
  auto decoded = decode_header_value(*name);
  if (!decoded) return Check{HEADER_MISMATCH, "Header mismatch: Mcp-Name is not valid base64 UTF-8", {}};
  auto it = params.find("name");
  std::string given = it != params.end() && it->is_string() ? it->get<std::string>() : "";
  // The type is tested as well as the text: a missing or non-string name leaves `given` empty, and
  // an empty header would otherwise equal it.
  if (it == params.end() || !it->is_string() || *decoded != given)
    return Check{HEADER_MISMATCH, mismatch("Mcp-Name", *decoded, given), {}};
  return std::nullopt;
}

// Aborts the stateless call's task when the last holder of its answer lets go.
struct Abort {
  std::shared_ptr<Task> task;
  // Harmless after a normal end, since `abort` ignores a finished task.
  ~Abort() { task->abort(); }
};

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters; they
  // pass unchanged and UTF-8 text stays whole.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string stateless_client(const std::optional<std::string>& name) {
  return name.value_or("mcp") + "#http";
}

asio::awaitable<Response> modern(std::shared_ptr<Core> core, asio::any_io_executor exec,
                                 std::shared_ptr<LoopGate> gate, http::Headers headers,
                                 json::Value id, std::string method, json::Value params,
                                 Accepts accepts) {
  if (auto failed = check(headers, method, params))
    co_return Response::json(400, rpc::error(id, failed->code, failed->message, failed->data));
  if (method == "server/discover") co_return answer(rpc::result(id, core->discover()), accepts.json);
  if (method == "tools/list")
    co_return answer(rpc::result(id, core->tools_list(Proto::stateless())), accepts.json);
  if (method != "tools/call")
    co_return Response::json(404, rpc::error(id, rpc::METHOD_NOT_FOUND, "Method not found: " + method));
  const json::Value* info = rpc::meta(params, "io.modelcontextprotocol/clientInfo");
  auto call = core->prepare_call(params, stateless_client(client_name(info)));
  // A call refused here is a JSON-RPC error at 200, unlike the 400 of a failed check and the 404
  // of an unknown method.
  if (!call) co_return answer(rpc::error(id, call.error().code, call.error().message), accepts.json);
  auto task = std::make_shared<Task>(exec);
  // Runs beside `deliver`, which can therefore keep the client's connection busy while the tool
  // works. The lambda is mutable because the prepared call is moved out of it.
  asio::co_spawn(exec, [core, gate, call = std::move(*call), task]() mutable -> asio::awaitable<void> {
    task->finish(co_await run_call(core, gate, std::move(call), Proto::stateless(), task));
  }, asio::detached);
  auto holder = std::make_shared<Abort>();
  holder->task = task;
  // The captures live in the lambda and not in the coroutine it starts, so the `Pending` must stay
  // alive while its answer is awaited.
  Pending pending{[holder, id]() -> asio::awaitable<std::optional<json::Value>> {
                    auto result = co_await holder->task->join();
                    // An aborted task has no output; passing on the empty value leaves the reply
                    // to a cancelled call to `deliver`.
                    if (!result) co_return std::nullopt;
                    co_return rpc::result(id, std::move(*result));
                  },
                  [holder] { holder->task->abort(); }};
  co_return co_await deliver(*core, exec, std::move(pending), id, accepts.events);
}

}  // namespace pelm::mcp
