/*
 * Drives a Connection over real loopback sockets: Server runs the event loop and the handler on a
 * thread of its own, while Client is a plain blocking socket used from the test thread. Tests send
 * raw request bytes, collect the raw answer as a string and search it for status lines, headers
 * and body text. As the two sides run on different threads, calls on a connection are posted to
 * the loop, and the flag a handler shares with a test is atomic.
 */
#include "http/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace pelm::http {
namespace {

using namespace std::chrono_literals;

// A loopback server running one handler on its own loop thread.
class Server {
 public:
  Server(Handler handler, Options options = {})
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}),
        handler_(std::move(handler)),
        options_(options) {
    // Binding to port 0 lets the system pick a free port, so the real number is known only after
    // the bind.
    port_ = acceptor_.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when the context has no work, and
    // the pending accept is what keeps it going.
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::jthread([this] { io_.run(); });
  }
  ~Server() {
    // Makes run() return so that the jthread's destructor can join; the endless accept loop would
    // otherwise keep it running.
    io_.stop();
  }
  uint16_t port() const { return port_; }
  // Graceful shutdown of every connection, on the loop.
  void shutdown() {
    // last_ is written by accept() on the loop thread, so reading it there needs no lock, and
    // Connection::shutdown() has to be called on the loop anyway.
    asio::post(io_, [this] {
      if (auto c = last_.lock()) c->shutdown();
    });
  }

 private:
  asio::awaitable<void> accept() {
    while (true) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      auto conn = Connection::make(std::move(socket), options_, handler_);
      last_ = conn;
      // The captured shared_ptr keeps the connection alive while it is served: conn leaves scope
      // here and last_ is only weak.
      asio::co_spawn(io_, [conn]() { return conn->run(); }, asio::detached);
    }
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  Handler handler_;
  Options options_;
  uint16_t port_ = 0;
  std::weak_ptr<Connection> last_;
  // Declared last so that it is destroyed first: the thread has joined before the context,
  // acceptor and handler it uses go away.
  std::jthread thread_;
};

// A blocking client socket with a 5 s receive bound so that a fault fails instead of hanging.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~Client() { ::close(fd_); }
  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
  // would end the test process.
  void send(std::string_view s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
  // Everything until the server closes (or the 5 s bound).
  std::string until_close() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, n);
    return out;
  }
  // Bytes until `text` has been seen.
  std::string until(std::string_view text) {
    // Reading one byte at a time leaves whatever follows `text` in the socket for the next call.
    std::string out;
    char c;
    while (out.find(text) == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) out += c;
    return out;
  }

 private:
  int fd_ = -1;
};

// Echoes the body (or the refusal) so the tests see what the connection delivered.
asio::awaitable<Reply> echo(Request& req) {
  // The tests are built around these two limits: a 65-byte body is too large, and a body that
  // stalls for 300 ms times out.
  BodyRead body = co_await req.body.read(64, 300ms);
  switch (body.status) {
    case BodyStatus::complete: co_return Reply::text(200, req.head.target + ":" + body.bytes);
    case BodyStatus::too_large: co_return Reply::text(413, "large");
    case BodyStatus::timed_out: co_return Reply::text(408, "slow");
    case BodyStatus::failed: co_return Reply::text(400, "broken");
  }
  co_return Reply::text(500, "");
}

TEST(Connection, KeepAliveServesPipelinedRequestsInOrder) {
  Server server(echo);
  Client c(server.port());
  // One send carries all three framings: a length, chunks and no body. The last request asks for
  // closing, which lets until_close() return.
  c.send("POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiPOST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\nGET /c HTTP/1.1\r\nConnection: close\r\n\r\n");
  std::string all = c.until_close();
  size_t a = all.find("/a:hi"), b = all.find("/b:abc"), last = all.find("/c:");
  ASSERT_NE(a, std::string::npos) << all;
  ASSERT_NE(b, std::string::npos) << all;
  ASSERT_NE(last, std::string::npos) << all;
  EXPECT_LT(a, b);
  EXPECT_LT(b, last);
  // "/a:hi" is 5 bytes long.
  EXPECT_NE(all.find("content-length: 5\r\n"), std::string::npos);
  EXPECT_NE(all.find("connection: close\r\n"), std::string::npos);
}

TEST(Connection, FramingFaultsAnswerAndClose) {
  struct Case { const char* request; const char* status; };
  // The first three fail in parse_head. The last has a valid head but "zz" as its chunk size, so
  // it reaches echo and fails in the body read.
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nhi", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nX: a\r\n  folded\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nX: \x02\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 broken"},
  };
  Server server(echo);
  for (const Case& k : cases) {
    Client c(server.port());
    c.send(k.request);
    std::string all = c.until_close();
    EXPECT_EQ(all.rfind("HTTP/1.1", 0), 0u) << k.request;
    EXPECT_NE(all.find("connection: close"), std::string::npos) << all;
    // The first 13 characters are "HTTP/1.1 400 ", so the status is compared and the text after it
    // is not.
    EXPECT_EQ(all.find(std::string(k.status).substr(0, 13)), 0u) << all;
  }
  std::string many = "GET / HTTP/1.1\r\n";
  // x0 to x100 make 101 fields, one more than the default max_fields.
  for (int i = 0; i < 101; ++i) many += "x" + std::to_string(i) + ": 1\r\n";
  Client c(server.port());
  c.send(many + "\r\n");
  EXPECT_EQ(c.until_close().rfind("HTTP/1.1 431 ", 0), 0u);
}

TEST(Connection, BodyLimitAndTimeout) {
  Server server(echo);
  {
    // The chunk size 41 is hexadecimal for 65, one byte over echo's limit of 64.
    Client c(server.port());
    // Past the limit with the body still arriving: the rest is never read, so the connection closes.
    c.send("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n41\r\n" + std::string(65, 'a') + "\r\n");
    std::string all = c.until_close();
    EXPECT_NE(all.find(" 413 "), std::string::npos) << all;
    EXPECT_NE(all.find("connection: close"), std::string::npos) << all;
  }
  {
    // The stalled body's leftover bytes must not be read as a request: the connection closes.
    Client c(server.port());
    // Two of the ten announced bytes arrive, so echo's read runs out of time and it answers 408.
    c.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
    std::string first = c.until(" slow");
    EXPECT_NE(first.find(" 408 "), std::string::npos) << first;
    c.send("cdefghGET /x HTTP/1.1\r\n\r\n");
    std::string rest = c.until_close();
    EXPECT_EQ(rest.find("HTTP/1.1"), std::string::npos) << rest;
  }
}

TEST(Connection, ExpectContinueOnlyWhenTheBodyIsRead) {
  Server server([](Request& req) -> asio::awaitable<Reply> {
    if (req.head.target == "/refuse") {
      // The client still waits for "100 Continue", so drain() returns without reading. The body
      // stays unread, which is why the connection must close after the 401.
      co_await req.body.drain(100, 100ms);
      co_return Reply::text(401, "no");
    }
    co_return co_await echo(req);
  });
  Client c(server.port());
  c.send("POST /ok HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(c.until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  c.send("hi");
  EXPECT_NE(c.until("/ok:hi").find("HTTP/1.1 200 OK"), std::string::npos);
  c.send("POST /refuse HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  std::string refused = c.until_close();
  EXPECT_EQ(refused.find("100 Continue"), std::string::npos) << refused;
  EXPECT_NE(refused.find("HTTP/1.1 401"), std::string::npos) << refused;
  EXPECT_NE(refused.find("connection: close"), std::string::npos) << refused;
}

asio::awaitable<Reply> streaming(Request&) {
  Reply r;
  r.headers.push_back({"content-type", "text/event-stream"});
  // The count sits behind a shared_ptr because the lambda's own captures are const and because
  // copies of a std::function must go on with the same count.
  auto n = std::make_shared<int>(0);
  r.stream = [n]() -> asio::awaitable<std::optional<std::string>> {
    if (*n == 2) co_return std::nullopt;
    co_return "part" + std::to_string((*n)++);
  };
  co_return r;
}

TEST(Connection, StreamsChunkedOrCloseDelimited) {
  Server server(streaming);
  {
    Client c(server.port());
    c.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string all = c.until_close();
    EXPECT_NE(all.find("transfer-encoding: chunked\r\n"), std::string::npos) << all;
    // Each part is 5 bytes, hence the "5" before it; the zero-sized chunk marks the end.
    EXPECT_NE(all.find("\r\n\r\n5\r\npart0\r\n5\r\npart1\r\n0\r\n\r\n"), std::string::npos) << all;
  }
  {
    Client c(server.port());
    c.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    std::string all = c.until_close();
    // HTTP/1.0 has no chunked coding, so closing marks the end of the body, even though this
    // client asked for keep-alive.
    EXPECT_EQ(all.find("transfer-encoding"), std::string::npos) << all;
    EXPECT_NE(all.find("connection: close\r\n"), std::string::npos) << all;
    EXPECT_TRUE(all.ends_with("\r\n\r\npart0part1")) << all;
  }
}

TEST(Connection, HeaderTimeoutClosesTricklingAndIdleClients) {
  Options options;
  options.header_timeout = 200ms;
  Server server(echo, options);
  Client idle(server.port());
  Client trickle(server.port());
  trickle.send("GET / HT");
  std::this_thread::sleep_for(100ms);
  // This completes the request line but not the head, which needs an empty line, so the 200 ms
  // limit still applies.
  trickle.send("TP/1.1\r\n");
  EXPECT_EQ(trickle.until_close(), "");
  EXPECT_EQ(idle.until_close(), "");
}

TEST(Connection, GracefulShutdownFinishesTheRequestInHand) {
  // Set on the loop thread and polled by the test thread. Declared before the server so that it
  // outlives the handler that refers to it.
  std::atomic<bool> in_handler = false;
  Server* srv = nullptr;
  Server server([&](Request& req) -> asio::awaitable<Reply> {
    in_handler = true;
    // Holding the request for 200 ms gives the shutdown time to arrive while the request is in
    // hand.
    asio::steady_timer t(co_await asio::this_coro::executor, 200ms);
    co_await t.async_wait(asio::use_awaitable);
    co_return Reply::text(200, req.head.target);
  });
  srv = &server;
  Client c(server.port());
  c.send("GET /first HTTP/1.1\r\n\r\n");
  while (!in_handler) std::this_thread::sleep_for(5ms);
  srv->shutdown();
  std::string all = c.until_close();
  EXPECT_NE(all.find("HTTP/1.1 200"), std::string::npos) << all;
  EXPECT_TRUE(all.ends_with("/first")) << all;
  // The request did not ask for closing, so this header comes from the shutdown.
  EXPECT_NE(all.find("connection: close"), std::string::npos) << all;
}

}  // namespace
}  // namespace pelm::http
