// One HTTP/1 connection served on an Asio event loop: requests are read one after another
// (keep-alive), each handed with its body reader to the handler, and the handler's reply is
// written with a length, as a chunked stream, or (HTTP/1.0) as a stream ended by closing.
// Malformed framing is answered 400 (414, 431, 501, 505 where they fit) and the connection
// closes. A reply written before its request body was read to the end also closes the
// connection, so unread body bytes are never taken for the next request.
//
//   auto conn = Connection::make(std::move(socket), Options{}, [](Request& req) -> awaitable<Reply> {
//     BodyRead body = co_await req.body.read(1 << 20, 30s);
//     co_return Reply::text(200, "ok");
//   });
//   co_await conn->run();          // ends when the connection closes
//   conn->shutdown();              // elsewhere: finish the request in progress, read no more
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "http/chunked.h"
#include "http/head.h"

namespace pelm::http {

struct Options {
  HeadLimits head;
  // Time a request's head has to arrive, counted from the end of the previous answer (so it
  // also bounds an idle keep-alive connection).
  std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(10);
  size_t read_buffer = 65536;
};

enum class BodyStatus { complete, too_large, timed_out, failed };

struct BodyRead {
  BodyStatus status = BodyStatus::complete;
  std::string bytes;  // complete only
};

class Connection;

// The body of the request in hand. Reading it first answers "100 Continue" when the client
// asked for it.
class Body {
 public:
  // The whole body, at most `max` bytes, within `timeout` from now.
  asio::awaitable<BodyRead> read(size_t max, std::chrono::steady_clock::duration timeout);
  // Reads and drops the body until it ends, fails, more than `max` bytes went, or `wait` is
  // over. A client still waiting for "100 Continue" has sent nothing and is not drained.
  asio::awaitable<void> drain(size_t max, std::chrono::steady_clock::duration wait);
  // True once the body has been read to its end.
  bool finished() const;

 private:
  friend class Connection;
  enum class Next { data, end, too_large, timed_out, failed };
  asio::awaitable<Next> next(std::string& out, std::chrono::steady_clock::time_point deadline);

  Connection* conn_ = nullptr;
  Framing framing_ = Framing::none;
  uint64_t left_ = 0;
  ChunkedDecoder chunked_;
  bool ended_ = false;
  bool broken_ = false;  // a timeout or fault left the stream mid-body
  bool expect_ = false;
};

struct Request {
  Head head;
  Body body;
};

struct Reply {
  uint16_t status = 200;
  Headers headers;  // lower-case names; framing headers are added by the connection
  std::string body;
  // A streamed body: each call gives the next chunk, none at the end.
  std::function<asio::awaitable<std::optional<std::string>>()> stream;
  bool close = false;  // close the connection after this answer

  static Reply text(uint16_t status, std::string body, std::string type = "text/plain");
};

using Handler = std::function<asio::awaitable<Reply>(Request&)>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  static std::shared_ptr<Connection> make(asio::ip::tcp::socket socket, Options options,
                                          Handler handler);

  // Serves requests until the connection closes; never throws for peer faults.
  asio::awaitable<void> run();
  // Graceful end: an idle connection closes now, a request in progress finishes and no
  // further request is read. Call on the connection's loop.
  void shutdown();
  // Closes the socket at once. Call on the connection's loop.
  void close();

  const asio::ip::tcp::socket& socket() const { return socket_; }

 private:
  friend class Body;
  Connection(asio::ip::tcp::socket socket, Options options, Handler handler);

  // Reads more bytes into the buffer before `deadline`; false on timeout, error or close.
  asio::awaitable<bool> read_more(std::chrono::steady_clock::time_point deadline,
                                  bool& timed_out);
  asio::awaitable<std::optional<Head>> read_head();
  asio::awaitable<bool> write(std::string_view bytes);
  asio::awaitable<bool> send(Request& request, Reply reply);
  asio::awaitable<bool> send_stream(Request& request, Reply& reply, std::string head);

  asio::ip::tcp::socket socket_;
  Options options_;
  Handler handler_;
  asio::steady_timer timer_;
  std::string buffer_;
  bool stopping_ = false;
  bool idle_ = false;
  uint64_t read_serial_ = 0;
  bool timer_fired_ = false;
};

// "HTTP/1.1 <status> <reason>".
std::string status_line(uint16_t status);

}  // namespace pelm::http
