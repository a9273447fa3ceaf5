/*
 * Turns parsed messages into queued output lines. step classifies a message and yields an
 * immediate answer, a prepared tool call or nothing; message and batch then send the answer or
 * start the call as its own coroutine, so reading goes on while tools run. All answers pass
 * through send_line into one bounded queue that write_lines empties. The sender count ties the two
 * ends together: the writer shuts the socket down when the count is zero and the queue is empty,
 * so a coroutine that will send must hold a share until its line is queued.
 */
#include "mcp/socket/conn.h"

#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "json/write.h"
#include "mcp/core/run_call.h"

namespace pelm::mcp::socket {

namespace {

constexpr std::string_view VERSION_KEY = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view CAPABILITIES_KEY = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view CLIENT_KEY = "io.modelcontextprotocol/clientInfo";

Answer error_answer(const json::Value& id, int64_t code, std::string_view message,
                    std::optional<json::Value> data = std::nullopt) {
  return Answer{rpc::error(id, code, message, std::move(data))};
}

// Builds the error data that lets a client pick another version: what is supported next to what it
// asked for.
json::Value unsupported_data(const std::string& requested) {
  json::Value data = json::Value::object();
  data["supported"] = rpc::supported_versions_json();
  data["requested"] = requested;
  return data;
}

// Holds one sender share of a connection for as long as a task may send.
struct SenderShare {
  explicit SenderShare(std::shared_ptr<Conn> c) : conn(std::move(c)) { conn->add_sender(); }
  ~SenderShare() { conn->drop_sender(); }
  // A copy would drop a share it had not added, and the count could reach zero while a task still
  // has an answer to send.
  SenderShare(const SenderShare&) = delete;
  SenderShare& operator=(const SenderShare&) = delete;
  std::shared_ptr<Conn> conn;
};

}  // namespace

// queue_changed_ takes its executor from the member socket_, not from the moved-from parameter;
// this works because socket_ is declared first in the class.
Conn::Conn(std::string name, std::shared_ptr<const Core> core, std::shared_ptr<LoopGate> gate,
           Socket socket)
    : name_(std::move(name)),
      core_(std::move(core)),
      gate_(std::move(gate)),
      socket_(std::move(socket)),
      queue_changed_(socket_.get_executor()) {}

asio::awaitable<void> Conn::message(const json::Value& value) {
  Outcome outcome = step(value, false);
  if (auto* answer = std::get_if<Answer>(&outcome)) {
    co_await send(answer->value);
  } else if (auto* call = std::get_if<Call>(&outcome)) {
    // With direct set, the call's coroutine sends its own answer, so this returns without waiting
    // for the tool.
    auto spawned = spawn_call(std::move(*call), true);
    if (auto* refusal = std::get_if<json::Value>(&spawned)) co_await send(*refusal);
  }
}

asio::awaitable<void> Conn::batch(const json::Value& array) {
  // Without a session there is no negotiated version that could permit batches, so a batch cannot
  // come before initialize.
  if (!state_.session || state_.session->version != "2025-03-26") {
    co_await send(rpc::error(nullptr, rpc::INVALID_REQUEST,
                             "JSON-RPC batches are only accepted in a 2025-03-26 session"));
    co_return;
  }
  size_t most = core_->limits().max_batch;
  if (array.empty() || array.size() > most) {
    co_await send(rpc::error(nullptr, rpc::INVALID_REQUEST,
                             "a batch holds 1 to " + std::to_string(most) + " messages"));
    co_return;
  }
  using Part = std::variant<json::Value, std::shared_ptr<Task>>;
  // Holds finished answers and running tasks in array order. A ping, a notification and a
  // tools/call give two parts: the ping's answer and the call's task.
  std::vector<Part> parts;
  for (const json::Value& element : array) {
    Outcome outcome = step(element, true);
    if (auto* answer = std::get_if<Answer>(&outcome)) {
      parts.emplace_back(std::move(answer->value));
    } else if (auto* call = std::get_if<Call>(&outcome)) {
      // The calls start here, while the array is still being walked, so they run concurrently.
      // With direct unset their answers are left in the task for join to collect.
      auto spawned = spawn_call(std::move(*call), false);
      if (auto* refusal = std::get_if<json::Value>(&spawned)) {
        parts.emplace_back(std::move(*refusal));
      } else {
        parts.emplace_back(std::get<std::shared_ptr<Task>>(spawned));
      }
    }
  }
  // A batch of nothing but notifications and responses gets no reply, not even an empty array.
  if (parts.empty()) co_return;
  auto self = shared_from_this();
  asio::co_spawn(
      socket_.get_executor(),
      [self, parts = std::move(parts)]() mutable -> asio::awaitable<void> {
        // Keeps the writer open until the combined answer is queued, even if the reader gives up
        // its own share meanwhile.
        SenderShare share(self);
        json::Value answers = json::Value::array();
        // Waiting in array order keeps the answers in that order; a slow first call delays the
        // reply but not the calls after it. A task that yields no answer, such as a cancelled one,
        // is left out.
        for (Part& part : parts) {
          if (auto* ready = std::get_if<json::Value>(&part)) {
            answers.push_back(std::move(*ready));
          } else if (auto out = co_await std::get<std::shared_ptr<Task>>(part)->join()) {
            answers.push_back(std::move(*out));
          }
        }
        if (!answers.empty()) co_await self->send(answers);
      },
      asio::detached);
}

Outcome Conn::step(const json::Value& value, bool in_batch) {
  auto classified = rpc::classify(value);
  if (!classified) {
    const rpc::Malformed& bad = classified.error();
    return error_answer(bad.id, bad.code, bad.message);
  }
  if (auto* note = std::get_if<rpc::Notification>(&*classified)) {
    // Other notifications are accepted silently, since a notification must not be answered.
    if (note->method == "notifications/cancelled") cancel(note->params);
    return Nothing{};
  }
  if (auto* request = std::get_if<rpc::Request>(&*classified)) return step_request(*request, in_batch);
  return Nothing{};
}

Outcome Conn::step_request(rpc::Request& request, bool in_batch) {
  const json::Value& id = request.id;
  // Handled before settle, which would refuse a request that has neither a session nor a named
  // version.
  if (request.method == "initialize") {
    if (in_batch) return error_answer(id, rpc::INVALID_REQUEST, "initialize must not be part of a batch");
    if (state_.session) {
      return error_answer(id, rpc::INVALID_REQUEST, "already initialized: one session per connection");
    }
    auto negotiated = core_->negotiate(request.params);
    // A failed negotiation leaves the session unset, so the client may send initialize again on
    // the same connection.
    if (!negotiated) return error_answer(id, negotiated.error().code, negotiated.error().message);
    auto info = request.params.find("clientInfo");
    state_.session = ConnSession{negotiated->version,
                                 client_name(info != request.params.end() ? &*info : nullptr)};
    return Answer{rpc::result(id, std::move(negotiated->result))};
  }
  Proto proto;
  std::optional<std::string> client;
  // On success proto and client are filled in; from here on both hold for this one request.
  if (auto refused = settle(request, proto, client)) return std::move(*refused);
  const std::string& method = request.method;
  // ping exists for session protocols and server/discover for the stateless one. Used with the
  // other kind, either falls through to "Method not found".
  if (method == "ping" && !proto.modern) return Answer{rpc::result(id, json::Value::object())};
  if (method == "tools/list") return Answer{rpc::result(id, core_->tools_list(proto))};
  if (method == "server/discover" && proto.modern) return Answer{rpc::result(id, core_->discover())};
  if (method != "tools/call") {
    return error_answer(id, rpc::METHOD_NOT_FOUND, "Method not found: " + method);
  }
  auto call = core_->prepare_call(request.params, session_client(client, name_));
  if (!call) return error_answer(id, call.error().code, call.error().message);
  return Call{id, std::move(*call), std::move(proto)};
}

// Settles the request's protocol version; an answer when the request is refused.
std::optional<Answer> Conn::settle(const rpc::Request& request, Proto& proto,
                                   std::optional<std::string>& client) {
  const json::Value& id = request.id;
  const json::Value* named = rpc::meta(request.params, VERSION_KEY);
  // No version named: the request relies on the session, so there must be one.
  if (named == nullptr) {
    if (!state_.session) {
      return error_answer(id, rpc::INVALID_REQUEST,
                          "send initialize first, or name a protocol version in params._meta");
    }
  } else if (!named->is_string()) {
    return error_answer(id, rpc::INVALID_PARAMS,
                        "`_meta.io.modelcontextprotocol/protocolVersion` must be a string");
  } else if (const auto& version = named->get_ref<const std::string&>(); version == rpc::STATELESS_VERSION) {
    // A stateless request has no handshake to fall back on, so it must bring its capabilities
    // itself; an empty object is enough.
    const json::Value* caps = rpc::meta(request.params, CAPABILITIES_KEY);
    if (caps == nullptr || !caps->is_object()) {
      return error_answer(id, rpc::INVALID_PARAMS,
                          "`_meta.io.modelcontextprotocol/clientCapabilities` must be an object");
    }
    // This path ignores the session even if one exists, and takes the client's name from the
    // request's own metadata.
    proto = Proto::stateless();
    client = client_name(rpc::meta(request.params, CLIENT_KEY));
    return std::nullopt;
  } else if (!rpc::is_session_version(version)) {
    return error_answer(id, rpc::UNSUPPORTED_VERSION, "Unsupported protocol version", unsupported_data(version));
  } else if (!state_.session) {
    return error_answer(id, rpc::UNSUPPORTED_VERSION,
                        "Unsupported protocol version (that version needs an initialize handshake)",
                        unsupported_data(version));
  }
  // A session exists on both paths that lead here. Its negotiated version applies, even where the
  // request named a different session version.
  proto = Proto::legacy(name_, state_.session->version);
  client = state_.session->client;
  return std::nullopt;
}

void Conn::cancel(const json::Value& params) {
  auto id = params.find("requestId");
  if (id == params.end()) return;
  auto it = state_.in_flight.find(rpc::request_key(*id));
  // An unknown id is ignored: the call may have finished before the cancellation arrived.
  if (it == state_.in_flight.end()) return;
  // The task is moved out first because erase destroys the map's pointer. Erasing at once frees
  // the id, so a new call may use it while the aborted one is still winding down.
  std::shared_ptr<Task> task = std::move(it->second);
  state_.in_flight.erase(it);
  task->abort();
}

std::variant<std::shared_ptr<Task>, json::Value> Conn::spawn_call(Call call, bool direct) {
  std::string key = rpc::request_key(call.id);
  // Finished tasks must count neither as duplicates nor towards the limit below.
  std::erase_if(state_.in_flight, [](const auto& entry) { return entry.second->finished(); });
  if (state_.in_flight.contains(key)) {
    return rpc::error(call.id, rpc::INVALID_REQUEST,
                      "request id " + key + " is already in flight on this connection");
  }
  size_t most = at_least_one(core_->limits().max_calls);
  if (state_.in_flight.size() >= most) {
    // A full connection is reported as a result built by the core, not as a JSON-RPC error like
    // the duplicate id above.
    return rpc::result(call.id, core_->refused(busy_message(most, "connection"), call.proto));
  }
  auto task = std::make_shared<Task>(socket_.get_executor());
  // Registered before the coroutine is spawned, so the next message already sees the id as taken.
  state_.in_flight.emplace(key, task);
  auto self = shared_from_this();
  asio::co_spawn(
      socket_.get_executor(),
      [self, task, key, direct, call = std::move(call)]() mutable -> asio::awaitable<void> {
        // A batch call takes no share, since the batch's coroutine does the sending and holds one
        // itself.
        std::optional<SenderShare> share;
        if (direct) share.emplace(self);
        auto result = co_await run_call(self->core_, self->gate_, std::move(call.call),
                                        std::move(call.proto), task);
        std::optional<json::Value> answer;
        // A result that arrives after an abort is discarded, so a cancelled request stays
        // unanswered.
        if (result && !task->aborted()) answer = rpc::result(call.id, std::move(*result));
        // While send waits for room in the queue, the call still occupies its id and its place
        // under the limit. The reset then leaves nothing for finish to hand on.
        if (direct && answer) {
          co_await self->send(*answer);
          answer.reset();
        }
        auto it = self->state_.in_flight.find(key);
        // After a cancellation the same key may belong to a newer call, so the entry goes only if
        // it is still this task.
        if (it != self->state_.in_flight.end() && it->second == task) self->state_.in_flight.erase(it);
        task->finish(std::move(answer));
      },
      asio::detached);
  return task;
}

void Conn::cancel_all() {
  // Aborting from a local map keeps the loop valid whatever the tasks do to in_flight in the
  // meantime.
  auto calls = std::move(state_.in_flight);
  state_.in_flight.clear();
  for (auto& [key, task] : calls) task->abort();
}

asio::awaitable<void> Conn::send(const json::Value& value) {
  std::string line;
  json::write_into(line, value);
  line.push_back('\n');
  co_await send_line(std::move(line));
}

asio::awaitable<void> Conn::send_line(std::string line) {
  // Wait while the queue is full; one line larger than the byte bound goes alone.
  while (!writer_ended_ && (queue_.size() >= QUEUE_LINES ||
                            (!queue_.empty() && queued_bytes_ + line.size() > QUEUE_BYTES))) {
    co_await queue_changed_.wait();
  }
  // The writer may have ended during the wait above; nothing would drain the line any more.
  if (writer_ended_) co_return;
  // With 20 MiB queued, a 13 MiB line has waited for space under the 32 MiB bound; a 40 MiB line
  // has waited for an empty queue.
  queued_bytes_ += line.size();
  queue_.push_back(std::move(line));
  queue_changed_.notify();
}

void Conn::drop_sender() {
  // The writer may be asleep on an empty queue and needs this wake-up to notice that no more lines
  // will come.
  if (--senders_ == 0) queue_changed_.notify();
}

void Conn::interrupt_reading() {
  std::error_code ec;
  socket_.shutdown(asio::socket_base::shutdown_receive, ec);
}

asio::awaitable<void> Conn::write_lines() {
  // Keeps the connection alive for as long as this detached coroutine runs.
  auto self = shared_from_this();
  std::vector<asio::const_buffer> buffers;
  for (;;) {
    while (queue_.empty() && senders_ > 0) co_await queue_changed_.wait();
    // The wait above ends with an empty queue only when no sender is left, so this is the orderly
    // end.
    if (queue_.empty()) break;
    // Let the tasks that are ready queue their answers too, so that one write carries them all.
    co_await asio::post(socket_.get_executor(), asio::use_awaitable);
    // Everything queued goes out in one gathered write.
    size_t count = queue_.size() < 64 ? queue_.size() : 64;
    buffers.clear();
    // The buffers point into the queued strings. Senders may append during the write, because
    // push_back on a deque leaves references to its elements valid; the lines are popped only once
    // the write is over.
    for (size_t i = 0; i < count; ++i) buffers.emplace_back(asio::buffer(queue_[i]));
    std::error_code ec;
    size_t wrote = co_await asio::async_write(socket_, buffers, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || wrote == 0) {
      // Set before the notify, so that senders waiting for room wake up, see it and drop their
      // lines.
      writer_ended_ = true;
      queue_.clear();
      queued_bytes_ = 0;
      queue_changed_.notify();
      interrupt_reading();  // the connection ends with its writer
      co_return;
    }
    // Removes just the lines that were written; others may have been queued behind them during the
    // write.
    for (size_t i = 0; i < count; ++i) {
      queued_bytes_ -= queue_.front().size();
      queue_.pop_front();
    }
    queue_changed_.notify();
  }
  std::error_code ec;
  socket_.shutdown(asio::socket_base::shutdown_send, ec);
  writer_ended_ = true;
  queue_changed_.notify();
}

asio::awaitable<bool> Conn::join_writer(asio::steady_timer::time_point deadline) {
  // The notifier also fires for queue changes, so the state is checked again after each wake-up.
  while (!writer_ended_ && asio::steady_timer::clock_type::now() < deadline) {
    co_await queue_changed_.wait(deadline);
  }
  co_return writer_ended_;
}

}  // namespace pelm::mcp::socket
