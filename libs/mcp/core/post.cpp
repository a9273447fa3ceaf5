/*
 * Takes one POST from raw body to response. `post` tests the content type, Accept, the encoding
 * and the JSON in that order, then chooses a route: arrays go to `batch`, "initialize" to the
 * core, stateless requests to `modern`, and the rest to `session_path`. The two session routes
 * look up the session from the headers first and share `legacy_request`, whose outcome is a ready
 * value, a failure or a `Pending` that must be awaited.
 */
#include "mcp/core/post.h"

#include "json/read.h"
#include "mcp/core/chunk_stream.h"
#include "mcp/core/deliver.h"
#include "mcp/core/http_rules.h"
#include "mcp/core/modern.h"
#include "mcp/core/session_calls.h"
#include "mcp/internal/text.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {
namespace {

// The refusal text in `post` spells out this number, so the two must change together.
constexpr size_t MAX_NESTING = 256;

// The reply when there is nothing to answer, as for notifications: 202 with no JSON-RPC message.
Response accepted() {
  Response r;
  r.status = 202;
  return r;
}

bool json_content(const http::Headers& headers) {
  auto type = header_str(headers, "content-type");
  if (!type) return false;
  // Drops parameters: "application/json; charset=utf-8" leaves "application/json". Without a
  // semicolon `find` gives npos and the whole value is kept.
  std::string_view t = type->substr(0, type->find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return http::iequals(t, "application/json");
}

bool stateless_path(const http::Headers& headers, const json::Value& params) {
  bool has_session = header_str(headers, "mcp-session-id").has_value();
  // A version in the body decides first. Only a session version together with a session id stays
  // on the session route; "2025-06-18" without an id goes to `modern`, which explains that a
  // handshake is needed.
  if (const json::Value* v = rpc::meta(params, "io.modelcontextprotocol/protocolVersion"))
    return !(has_session && v->is_string() && rpc::is_session_version(v->get<std::string>()));
  // With no version in the body, the header alone can still select the stateless route, where
  // `modern` reports the missing field.
  return !has_session && header_str(headers, "mcp-protocol-version") == rpc::STATELESS_VERSION;
}

asio::awaitable<Response> batch(std::shared_ptr<Core> core, asio::any_io_executor exec,
                                std::shared_ptr<LoopGate> gate, const http::Headers& headers,
                                const json::Value& array, Accepts accepts) {
  auto session = core->legacy_session(headers);
  if (!session) {
    // A client that sent a session id learns what is wrong with it; one without an id is told that
    // batches need a session.
    if (header_str(headers, "mcp-session-id")) co_return session.error();
    co_return Response::reject(400, rpc::INVALID_REQUEST,
                               "JSON-RPC batches are only accepted in a 2025-03-26 session");
  }
  if (session->version != "2025-03-26")
    co_return Response::reject(400, rpc::INVALID_REQUEST,
                               "protocol version " + session->version + " does not allow JSON-RPC batches");
  size_t limit = at_least_one(core->limits().max_batch);
  if (array.empty() || array.size() > limit)
    co_return Response::reject(400, rpc::INVALID_REQUEST,
                               "a batch holds 1 to " + std::to_string(limit) + " messages");
  std::vector<json::Value> answers;
  // Elements run strictly in turn, each call awaited before the next element is read. A cancel
  // placed after a call in the same batch therefore comes too late for it. A bad element adds an
  // error and the others still run.
  for (const json::Value& element : array) {
    auto m = rpc::classify(element);
    if (!m) {
      answers.push_back(rpc::error(m.error().id, m.error().code, m.error().message));
      continue;
    }
    if (auto* n = std::get_if<rpc::Notification>(&*m)) {
      core->legacy_notification(session->id, n->method, n->params);
      continue;
    }
    auto* req = std::get_if<rpc::Request>(&*m);
    // What remains is a client's response, which gets no answer.
    if (!req) continue;
    if (req->method == "initialize") {
      answers.push_back(rpc::error(req->id, rpc::INVALID_REQUEST, "initialize must not be part of a batch"));
      continue;
    }
    Outcome out = legacy_request(core, exec, gate, *session, req->id, req->method, req->params);
    if (auto* v = std::get_if<json::Value>(&out)) answers.push_back(std::move(*v));
    else if (auto* f = std::get_if<RpcFailure>(&out)) answers.push_back(rpc::error(req->id, f->code, f->message));
    else {
      // `out` keeps the `Pending` alive during the wait. An empty answer means the call was
      // cancelled, and the request still needs an entry in the batch.
      auto answer = co_await std::get<Pending>(out).answer();
      answers.push_back(answer ? std::move(*answer)
                               : rpc::error(req->id, rpc::INTERNAL_ERROR, "request cancelled"));
    }
  }
  // A batch of nothing but notifications and responses ends here, so no empty array is sent.
  if (answers.empty()) co_return accepted();
  if (accepts.json) co_return Response::json(200, json::Value(answers));
  Response r;
  r.headers = sse_headers();
  // Sized for every answer, because they are all sent before the response, and with it a reader,
  // exists.
  auto stream = ChunkStream::make(exec, answers.size());
  for (const json::Value& a : answers) co_await stream->send(sse_event(a));
  stream->finish();
  r.body = stream;
  co_return r;
}

asio::awaitable<Response> session_path(std::shared_ptr<Core> core, asio::any_io_executor exec,
                                       std::shared_ptr<LoopGate> gate, const http::Headers& headers,
                                       const rpc::Message& message, Accepts accepts) {
  auto session = core->legacy_session(headers);
  const auto* req = std::get_if<rpc::Request>(&message);
  if (!session) {
    // Without a session, a notification or response that declares the stateless version is
    // accepted and dropped; a request gets the session error.
    if (!req && header_str(headers, "mcp-protocol-version") == rpc::STATELESS_VERSION) co_return accepted();
    co_return session.error();
  }
  if (auto* n = std::get_if<rpc::Notification>(&message)) {
    core->legacy_notification(session->id, n->method, n->params);
    co_return accepted();
  }
  if (!req) co_return accepted();
  Outcome out = legacy_request(core, exec, gate, *session, req->id, req->method, req->params);
  if (auto* v = std::get_if<json::Value>(&out)) co_return answer(*v, accepts.json);
  if (auto* f = std::get_if<RpcFailure>(&out))
    co_return answer(rpc::error(req->id, f->code, f->message), accepts.json);
  // A call still running is delivered by whether events are accepted, while the ready answers
  // above prefer JSON. A client that accepts both can thus get either form.
  co_return co_await deliver(*core, exec, std::get<Pending>(std::move(out)), req->id, accepts.events);
}

}  // namespace

asio::awaitable<Response> post(std::shared_ptr<Core> core, asio::any_io_executor exec,
                               std::shared_ptr<LoopGate> gate, PostRequest request) {
  // `request` is held by value in this coroutine, and the helpers that borrow its headers are
  // awaited before it ends.
  const http::Headers& headers = request.headers;
  if (!json_content(headers))
    co_return Response::reject(415, rpc::INVALID_REQUEST, "Content-Type must be application/json");
  Accepts accepts = accept(headers);
  if (!accepts.json && !accepts.events)
    co_return Response::reject(406, rpc::INVALID_REQUEST,
                               "Accept must include application/json or text/event-stream");
  // Tested before parsing, so no later step sees text that is not UTF-8; the client gets the same
  // message as for broken JSON.
  if (!internal::valid_utf8(request.body))
    co_return Response::reject(400, rpc::PARSE_ERROR, "parse error");
  auto value = json::read(request.body, MAX_NESTING);
  if (!value) {
    // Deep nesting is refused before a tree exists: a deep tree is unsafe to copy or print.
    if (value.error().message.starts_with("nesting deeper than"))
      co_return Response::reject(400, rpc::INVALID_REQUEST, "message nested deeper than 256 levels");
    co_return Response::reject(400, rpc::PARSE_ERROR, "parse error");
  }
  if (value->is_array()) co_return co_await batch(core, exec, gate, headers, *value, accepts);
  auto m = rpc::classify(*value);
  if (!m) co_return Response::json(400, rpc::error(m.error().id, m.error().code, m.error().message));
  if (auto* req = std::get_if<rpc::Request>(&*m)) {
    // Comes before the choice of route, since a client that is opening a session has no session id
    // to look up.
    if (req->method == "initialize") co_return core->initialize(req->id, req->params);
    if (stateless_path(headers, req->params))
      co_return co_await modern(core, exec, gate, headers, req->id, req->method, req->params, accepts);
  } else if (auto* n = std::get_if<rpc::Notification>(&*m); n && n->method == "initialize") {
    co_return Response::reject(400, rpc::INVALID_REQUEST, "initialize must be a request");
  }
  co_return co_await session_path(core, exec, gate, headers, *m, accepts);
}

}  // namespace pelm::mcp
