// The HTTP session table of the core: creation by "initialize", lookup, expiry, eviction,
// session notifications and deletion. One lock guards the map, for map work only.
#include <algorithm>
#include <mutex>

#include "mcp/core/core.h"
#include "mcp/core/loop.h"
#include "mcp/core/modern.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {

// The clock is read and replaced under the same lock as the map, so set_clock can't collide with
// an expiry check.
struct Core::Sessions {
  mutable std::mutex mutex;
  std::map<std::string, Session> map;
  MonoClock clock = [] { return std::chrono::steady_clock::now(); };
};

std::shared_ptr<Core::Sessions> make_sessions() { return std::make_shared<Core::Sessions>(); }

namespace {

constexpr std::string_view NO_SESSION =
    "Bad Request: no Mcp-Session-Id; send initialize first, or name a protocol version in "
    "params._meta";
constexpr std::string_view UNKNOWN_SESSION = "unknown or expired session";

// Callers hold the table's lock, which is not recursive, so abort() must not run code that comes
// back into the table, such as forget_call. Clearing drops only the table's references; the call's
// coroutine and its guard may still hold the task.
void abort_calls(Session& session) {
  for (auto& [key, task] : session.calls)
    if (task) task->abort();
  session.calls.clear();
}

// A session id is visible ASCII only (tab tolerated as the header rule allows).
std::optional<std::string_view> session_header(const http::Headers& headers) {
  return header_str(headers, "mcp-session-id");
}

}  // namespace

// Checks that the session exists, that the key is free and that there is room, in that order. It
// reserves nothing: a call counts only once record_call has stored it. A full session is a normal
// result with `busy` set, not an error.
std::expected<Core::Admitted, RpcFailure> Core::admit_call(const std::string& session,
                                                          const std::string& key) {
  std::lock_guard lock(sessions_->mutex);
  auto it = sessions_->map.find(session);
  if (it == sessions_->map.end())
    return std::unexpected(RpcFailure{rpc::INVALID_REQUEST, std::string(UNKNOWN_SESSION)});
  auto& calls = it->second.calls;
  // Finished calls go first, so they neither block their key nor count towards the limit.
  std::erase_if(calls, [](const auto& entry) { return !entry.second || entry.second->finished(); });
  if (calls.contains(key))
    return std::unexpected(RpcFailure{
        rpc::INVALID_REQUEST, "request id " + key + " is already in flight in this session"});
  // With a limit of 16 and 16 calls running, 16 >= 16 holds and the seventeenth is turned away.
  if (calls.size() >= at_least_one(limits_.max_calls)) return Admitted{true, {}};
  return Admitted{false, it->second.client};
}

void Core::record_call(const std::string& session, const std::string& key,
                       std::shared_ptr<Task> task) {
  std::lock_guard lock(sessions_->mutex);
  auto it = sessions_->map.find(session);
  // Looked up with find, because operator[] on the map would bring a deleted session back as an
  // empty entry.
  if (it != sessions_->map.end()) it->second.calls[key] = std::move(task);
}

// Erases the entry only while it still holds this very task. Say call 1 finishes, a new call takes
// its key, and then the old guard is dropped: the pointers differ and the new entry stays.
void Core::forget_call(const std::string& session, const std::string& key, const Task* task) {
  std::lock_guard lock(sessions_->mutex);
  auto it = sessions_->map.find(session);
  if (it == sessions_->map.end()) return;
  auto call = it->second.calls.find(key);
  if (call != it->second.calls.end() && call->second.get() == task) it->second.calls.erase(call);
}

void Core::set_clock(MonoClock clock) {
  std::lock_guard lock(sessions_->mutex);
  sessions_->clock = std::move(clock);
}

size_t Core::session_count() const {
  std::lock_guard lock(sessions_->mutex);
  return sessions_->map.size();
}

// Returns a copy without its calls, so the caller gets no hold on running tasks. Looking a session
// up here neither checks its age nor counts as use.
std::optional<Session> Core::find_session(const std::string& id) const {
  std::lock_guard lock(sessions_->mutex);
  auto it = sessions_->map.find(id);
  if (it == sessions_->map.end()) return std::nullopt;
  Session copy = it->second;
  copy.calls.clear();
  return copy;
}

// Negotiates before touching the table, so refused parameters neither create a session nor evict
// one.
Response Core::initialize(const json::Value& id, const json::Value& params) {
  auto negotiated = negotiate(params);
  if (!negotiated)
    return Response::json(400, rpc::error(id, negotiated.error().code, negotiated.error().message));
  std::string sid = random_hex(16);
  const json::Value* info = nullptr;
  if (auto it = params.find("clientInfo"); params.is_object() && it != params.end()) info = &*it;
  {
    std::lock_guard lock(sessions_->mutex);
    auto& map = sessions_->map;
    auto now = sessions_->clock();
    std::erase_if(map, [&](const auto& entry) {
      return now - entry.second.last_used > limits_.session_ttl;
    });
    // Evicts the least recently used session until a place is free. With a limit of 1 and one live
    // session, 1 >= 1 removes it, and the insert below brings the size back to 1.
    while (map.size() >= at_least_one(limits_.max_sessions)) {
      auto oldest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
        return a.second.last_used < b.second.last_used;
      });
      abort_calls(oldest->second);
      map.erase(oldest);
    }
    map[sid] = Session{client_name(info), negotiated->version, now, {}};
  }
  return Response::json(200, rpc::result(id, std::move(negotiated->result)))
      .with_header("mcp-session-id", sid);
}

// Finds the session a request names and marks it as used. A missing or unreadable id gives 400, an
// unknown or expired one 404.
std::expected<SessionRef, Response> Core::legacy_session(const http::Headers& headers) {
  auto sid = session_header(headers);
  if (!sid) return std::unexpected(Response::reject(400, rpc::INVALID_REQUEST, NO_SESSION));
  std::lock_guard lock(sessions_->mutex);
  auto& map = sessions_->map;
  auto now = sessions_->clock();
  auto it = map.find(std::string(*sid));
  // Age is checked on use too, since initialize clears out old sessions only when it runs. A
  // session exactly as old as the limit is still valid.
  if (it == map.end() || now - it->second.last_used > limits_.session_ttl) {
    if (it != map.end()) {
      abort_calls(it->second);
      map.erase(it);
    }
    return std::unexpected(Response::reject(404, rpc::INVALID_REQUEST, UNKNOWN_SESSION));
  }
  // The header is optional, and an unreadable value counts as absent. Any session version is
  // accepted, even one other than the version this session negotiated.
  if (auto version = header_str(headers, "mcp-protocol-version");
      version && !rpc::is_session_version(*version)) {
    return std::unexpected(Response::reject(
        400, rpc::INVALID_REQUEST,
        "unsupported MCP-Protocol-Version " + quote_text(*version) + "; this session speaks " +
            it->second.version));
  }
  // Set only after the version check, so a refused request does not prolong the session.
  it->second.last_used = now;
  return SessionRef{it->first, it->second.version};
}

// Acts on cancellations alone. Other methods, a missing request id, an unknown session and a call
// that is already gone are passed over silently, as a notification has no answer to carry an
// error.
void Core::legacy_notification(const std::string& session, std::string_view method,
                               const json::Value& params) {
  if (method != "notifications/cancelled") return;
  if (!params.is_object() || !params.contains("requestId")) return;
  // call_tool builds its keys with the same function, so the id must match in type as well as in
  // value.
  std::string key = rpc::request_key(params["requestId"]);
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(sessions_->mutex);
    auto it = sessions_->map.find(session);
    if (it == sessions_->map.end()) return;
    auto call = it->second.calls.find(key);
    if (call == it->second.calls.end()) return;
    // The reference is moved out before the erase, so the task is still there to abort. As `task`
    // is declared outside the block, this reference is released only after the lock.
    task = std::move(call->second);
    it->second.calls.erase(call);
    if (task) task->abort();
  }
}

Response Core::delete_session(const http::Headers& headers) {
  auto sid = session_header(headers);
  if (!sid) return Response::reject(400, rpc::INVALID_REQUEST, "missing Mcp-Session-Id");
  std::lock_guard lock(sessions_->mutex);
  auto it = sessions_->map.find(std::string(*sid));
  if (it == sessions_->map.end())
    return Response::reject(404, rpc::INVALID_REQUEST, UNKNOWN_SESSION);
  // Erasing alone would not stop the calls, because their coroutines hold the tasks too.
  abort_calls(it->second);
  sessions_->map.erase(it);
  Response r;
  r.status = 204;
  return r;
}

}  // namespace pelm::mcp
