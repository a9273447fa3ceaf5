// A small scripted HTTP/1.1 server on a loopback port, in plain text or over TLS, for the
// tests of the model HTTP client and its dialects. Each request takes the next `Reply` of the
// script (the last one repeats); the server records what it saw: connections, requests with
// their headers and bodies, the client's ALPN offer, and when the client closed.
//
//   TestServer server;                                   // or TestServer({.tls = &identity})
//   server.script({Reply{.status = 429, .headers = {{"retry-after", "2"}}},
//                  Reply{.body = {{sse("text", "Hello")}, {sse("done", "{}"), 10ms}}}});
//   run_client_against(server.url("/v1/chat"));
//   EXPECT_EQ(server.requests().size(), 2u);
//   EXPECT_TRUE(server.wait_closed(0, 1s));               // the client closed connection 0
//
// A reply's body is written piece by piece, each after its delay; a `source` generates pieces
// instead (for bodies too large to hold). While it waits, the server notices the client
// closing. `End::Close` ends the body by closing the connection; `End::Hang` stays silent until
// the client goes; `End::KeepAlive` sends the body chunked and serves the next request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llm/http/retry.h"

namespace pelm::llm::testing {

class TlsIdentity;

struct Piece {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // before these bytes
};

struct Reply {
  enum class End { Close, KeepAlive, Hang };
  int status = 200;
  // Written as given; a 200 reply without headers gets "content-type: text/event-stream".
  Headers headers;
  std::vector<Piece> body;
  // Called for more pieces after `body`, until it returns false.
  std::function<bool(std::string& piece)> source;
  End end = End::Close;
  bool hang_before_head = false;  // say nothing at all until the client goes
  std::chrono::milliseconds head_delay{0};
};

struct SeenRequest {
  std::string method, target;
  Headers headers;  // names in lower case
  std::string body;
  size_t connection = 0;
  std::chrono::steady_clock::time_point at;  // when its head and body had arrived
};

struct ServerOptions {
  const TlsIdentity* tls = nullptr;  // plain HTTP when absent
  int min_tls = 0;                   // OpenSSL version constants; 0: the library's default
  int max_tls = 0;
};

class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  uint16_t port() const;
  // "http://127.0.0.1:<port><path>", or https.
  std::string url(std::string_view path = "/") const;

  void script(std::vector<Reply> replies);

  size_t connections() const;
  std::vector<SeenRequest> requests() const;
  // The protocols the client offered through ALPN on its last TLS connection.
  std::vector<std::string> alpn_offered() const;
  // Completed TLS handshakes.
  size_t handshakes() const;
  // Body bytes the server has written so far.
  uint64_t bytes_sent() const;

  bool wait_requests(size_t n, std::chrono::milliseconds timeout) const;
  // Waits until the client closed connection `index`; its time, or nothing on timeout.
  std::optional<std::chrono::steady_clock::time_point> wait_closed(size_t index,
                                                                   std::chrono::milliseconds timeout) const;

  struct State;  // the server's threads and records

 private:
  std::shared_ptr<State> state_;
};

// One server-sent event: "event: <type>\ndata: <data>\n\n".
std::string sse(std::string_view type, std::string_view data);

}  // namespace pelm::llm::testing
