// One accepted connection of the socket endpoint, and what it does with each message: the one
// session a connection may negotiate, how each request's protocol version is settled (the
// session's, or the stateless "2026-07-28" named in `params._meta`), the methods served, tool
// calls running concurrently up to `max_calls` with duplicate-id refusal and cancellation, and
// batches (only in a "2025-03-26" session). Answers leave through an ordered output queue
// bounded by lines and bytes that the connection's writer drains.
//
// Everything here runs on the server's single loop thread, so the connection's state needs no
// lock; call and batch tasks interleave with the reader only where they wait.
//
//   auto conn = std::make_shared<Conn>(name, core, gate, std::move(socket));
//   asio::co_spawn(exec, conn->write_lines(), asio::detached);
//   co_await conn->message(value);     // or conn->batch(array) for a JSON array
//   conn->cancel_all();                // when the connection ends
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "mcp/core/core.h"
#include "mcp/core/loop.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp::socket {

inline constexpr size_t QUEUE_LINES = 64;
inline constexpr size_t QUEUE_BYTES = size_t{32} << 20;

struct ConnSession {
  std::string version;
  std::optional<std::string> client;
};

struct State {
  std::optional<ConnSession> session;
  std::map<std::string, std::shared_ptr<Task>> in_flight;  // by request key
};

// What one message asks for.
struct Answer {
  json::Value value;
};
struct Call {
  json::Value id;
  agent::api::ToolCall call;
  Proto proto;
};
struct Nothing {};
using Outcome = std::variant<Answer, Call, Nothing>;

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  using Socket = asio::local::stream_protocol::socket;

  Conn(std::string name, std::shared_ptr<const Core> core, std::shared_ptr<LoopGate> gate,
       Socket socket);

  const std::string& name() const { return name_; }
  Socket& socket() { return socket_; }

  // One parsed value that is no array.
  asio::awaitable<void> message(const json::Value& value);
  // A parsed JSON array.
  asio::awaitable<void> batch(const json::Value& array);
  Outcome step(const json::Value& value, bool in_batch);
  // The task of an admitted call, or the refusal to answer at once.
  std::variant<std::shared_ptr<Task>, json::Value> spawn_call(Call call, bool direct);
  void cancel_all();

  // Queues the value as one compact line, waiting while the queue is full; dropped once the
  // writer has ended.
  asio::awaitable<void> send(const json::Value& value);
  asio::awaitable<void> send_line(std::string line);

  // The writer: drains the queue in order; when every sender is gone and the queue is empty,
  // shuts the socket's writing direction down.
  asio::awaitable<void> write_lines();
  bool writer_ended() const { return writer_ended_; }
  // Waits for the writer to end, at most until the deadline.
  asio::awaitable<bool> join_writer(asio::steady_timer::time_point deadline);

  // Senders: the reader holds one share from construction; each task takes one while it may
  // still send. The queue closes when the count falls to zero.
  void add_sender() { ++senders_; }
  void drop_sender();

  // Makes a pending read end as at end of input (stop, or the writer's end).
  void interrupt_reading();

 private:
  Outcome step_request(rpc::Request& request, bool in_batch);
  std::optional<Answer> settle(const rpc::Request& request, Proto& proto,
                               std::optional<std::string>& client);
  void cancel(const json::Value& params);

  std::string name_;
  std::shared_ptr<const Core> core_;
  std::shared_ptr<LoopGate> gate_;
  Socket socket_;
  State state_;

  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;
  size_t senders_ = 1;
  bool writer_ended_ = false;
  Notifier queue_changed_;  // lines added or taken, writer ended
};

}  // namespace pelm::mcp::socket
