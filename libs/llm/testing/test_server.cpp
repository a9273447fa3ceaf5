/*
 * Serves scripted HTTP/1.1 replies on loopback, with one acceptor thread and one worker thread per
 * connection. The acceptor registers each socket and hands it to a worker, which does the TLS
 * handshake if there is one, then reads a request, records it, picks a reply and writes it, until
 * the connection ends. Threads and test share `State`, whose mutex guards the records and the
 * script; `changed` wakes the waiting test calls. The destructor must stop the acceptor before the
 * workers, and closes the sockets last.
 */
#include "llm/testing/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "llm/testing/test_tls.h"

namespace pelm::llm::testing {

using Clock = std::chrono::steady_clock;

namespace {

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Only ASCII letters change: 'A' is 65 and 'a' is 97.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

SSL_CTX* server_context(const ServerOptions& o);

}  // namespace

struct TestServer::State {
  ServerOptions options;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  uint16_t port = 0;

  // Guards the fields from `script` to `handshakes`. `sent` and `stopping` are atomic, and
  // `workers` belongs to the acceptor thread until that has been joined.
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<Reply> script;
  size_t next_reply = 0;
  std::vector<SeenRequest> seen;
  // Indexed by connection number, in step with `fds`; an entry is empty while its connection is
  // open.
  std::vector<std::optional<Clock::time_point>> closed;
  // Descriptors stay open until the server is destroyed, so a number is not reused while it is
  // listed here.
  std::vector<int> fds;
  std::vector<std::string> alpn;
  size_t handshakes = 0;
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> stopping{false};
  std::vector<std::jthread> workers;
  std::jthread acceptor;

  ~State() {
    if (ctx) SSL_CTX_free(ctx);
    if (listen_fd >= 0) ::close(listen_fd);
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  void accept_loop();
  void serve(size_t index, int fd);
};

namespace {

// One connection: the socket, its TLS session, and the reading buffer.
struct Conn {
  TestServer::State* s;
  size_t index;
  int fd;
  SSL* ssl = nullptr;
  // Bytes received but not yet consumed; they may run past the current request into the next.
  std::string in;
  bool closed = false;

  void mark_closed();

  // The end of the stream and an error both become -1, so callers need not tell them apart.
  ssize_t read_some(char* buf, size_t n) {
    if (ssl) {
      const int r = SSL_read(ssl, buf, int(n));
      return r > 0 ? r : -1;
    }
    const ssize_t r = ::recv(fd, buf, n, 0);
    return r > 0 ? r : -1;
  }
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t w;
      if (ssl) {
        const int r = SSL_write(ssl, bytes.data(), int(bytes.size()));
        w = r > 0 ? r : -1;
      } else {
        w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      }
      if (w <= 0) {
        mark_closed();
        return false;
      }
      // A send may take only part of the bytes; the loop goes on with the rest.
      bytes.remove_prefix(size_t(w));
    }
    return true;
  }
  // Waits up to `ms` (forever when negative); false once the client has gone.
  bool wait(std::chrono::milliseconds ms) {
    // Fixed once, so arriving data does not extend the wait: with 50 ms asked and bytes after 20,
    // the next poll gets about 30. A negative `ms` leaves the timeout at -1 and the deadline
    // unused.
    const auto until = Clock::now() + ms;
    for (;;) {
      int timeout = -1;
      if (ms.count() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        timeout = int(left);
      }
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, timeout);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return true;
      char buf[4096];
      // Readable can mean data or a closed connection, and only a read tells which.
      const ssize_t n = read_some(buf, sizeof buf);
      if (n <= 0) {
        mark_closed();
        return false;
      }
      in.append(buf, size_t(n));  // an early next request: keep it
    }
  }
  // Reads one request head and its body; false when the client went first.
  bool read_request(SeenRequest& out) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      char buf[4096];
      const ssize_t n = read_some(buf, sizeof buf);
      if (n <= 0) {
        mark_closed();
        return false;
      }
      in.append(buf, size_t(n));
    }
    // A view into `in`, so everything needed from the head must be copied out before the erase
    // below.
    std::string_view head(in.data(), end);
    const size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    out.method = std::string(line.substr(0, sp1));
    out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    size_t length = 0;
    // Without a line break in the head there are no headers, and the loop starts at its end.
    for (size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2; at < head.size();) {
      size_t e = head.find("\r\n", at);
      if (e == std::string_view::npos) e = head.size();
      std::string_view h = head.substr(at, e - at);
      const size_t colon = h.find(':');
      if (colon != std::string_view::npos) {
        std::string_view v = h.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        out.headers.push_back({lower(h.substr(0, colon)), std::string(v)});
        // This header alone sets the body length; without it the body is empty.
        if (out.headers.back().name == "content-length") length = std::stoul(std::string(v));
      }
      at = e + 2;
    }
    // The 4 is the blank line's "\r\n\r\n". What follows is the start of the body, perhaps all of
    // it.
    in.erase(0, end + 4);
    while (in.size() < length) {
      char buf[16384];
      const ssize_t n = read_some(buf, sizeof buf);
      if (n <= 0) {
        mark_closed();
        return false;
      }
      in.append(buf, size_t(n));
    }
    out.body = in.substr(0, length);
    // Anything beyond the body stays as the start of the next request.
    in.erase(0, length);
    return true;
  }
};

void Conn::mark_closed() {
  // `serve` calls this again at its end; the first time noted is the one that stands.
  if (closed) return;
  closed = true;
  std::lock_guard lock(s->mu);
  s->closed[index] = Clock::now();
  s->changed.notify_all();
}

int alpn_select(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
                void* arg) {
  auto* s = static_cast<TestServer::State*>(arg);
  std::vector<std::string> offered;
  // The offer is a run of names, each after its length byte: 2 "h2" 8 "http/1.1" is 12 bytes, and
  // `i` goes 0, 3, 12. The clamp keeps a length from reaching past the end.
  for (unsigned i = 0; i < inlen;) {
    const unsigned n = in[i];
    offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), std::min(n, inlen - i - 1));
    i += 1 + n;
  }
  {
    std::lock_guard lock(s->mu);
    s->alpn = offered;
  }
  for (unsigned i = 0; i < inlen; i += 1u + in[i])
    if (std::string_view(reinterpret_cast<const char*>(in + i + 1), in[i]) == "http/1.1") {
      *out = in + i + 1;
      *outlen = in[i];
      return SSL_TLSEXT_ERR_OK;
    }
  // The handshake goes on with no protocol chosen.
  return SSL_TLSEXT_ERR_NOACK;
}

SSL_CTX* server_context(const ServerOptions& o) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("cannot make a TLS context");
  BIO* c = BIO_new_mem_buf(o.tls->cert_pem().data(), int(o.tls->cert_pem().size()));
  BIO* k = BIO_new_mem_buf(o.tls->key_pem().data(), int(o.tls->key_pem().size()));
  X509* cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
  BIO_free(c);
  BIO_free(k);
  // The context takes its own references, so the certificate and key can be freed below either
  // way.
  const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("cannot load the test certificate");
  if (o.min_tls || o.max_tls) SSL_CTX_set_security_level(ctx, 0);  // old versions need it
  if (o.min_tls) SSL_CTX_set_min_proto_version(ctx, o.min_tls);
  if (o.max_tls) SSL_CTX_set_max_proto_version(ctx, o.max_tls);
  return ctx;
}

// Returns early once a wait or write finds the client gone; `serve` then sees that in `c.closed`.
void serve_reply(Conn& c, const Reply& r) {
  if (r.hang_before_head) {
    c.wait(std::chrono::milliseconds(-1));
    return;
  }
  if (r.head_delay.count() > 0 && !c.wait(r.head_delay)) return;
  // A connection that stays open needs chunks to mark where the body ends; otherwise closing it
  // marks the end.
  const bool chunked = r.end == Reply::End::KeepAlive;
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason(r.status)) + "\r\n";
  Headers headers = r.headers;
  if (headers.empty() && r.status == 200) headers.push_back({"content-type", "text/event-stream"});
  for (const Header& h : headers) head += h.name + ": " + h.value + "\r\n";
  head += chunked ? "transfer-encoding: chunked\r\n" : "connection: close\r\n";
  head += "\r\n";
  if (!c.write_all(head)) return;
  const auto write_piece = [&](const std::string& bytes) {
    // As a chunk, an empty piece would have size 0, which ends the body.
    if (bytes.empty()) return true;
    std::string framed;
    if (chunked) {
      char size[32];
      // The size is in hexadecimal: 26 bytes give "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      framed = size + bytes + "\r\n";
    }
    if (!c.write_all(chunked ? framed : bytes)) return false;
    // Counts body bytes without the chunk framing, and only after the whole piece was written.
    c.s->sent += bytes.size();
    return true;
  };
  for (const Piece& p : r.body) {
    if (p.delay.count() > 0 && !c.wait(p.delay)) return;
    if (!write_piece(p.bytes)) return;
  }
  if (r.source) {
    std::string piece;
    // Bytes left in `piece` by the call that returns false are not sent.
    while (r.source(piece)) {
      if (!write_piece(piece)) return;
      piece.clear();
    }
  }
  if (chunked) {
    c.write_all("0\r\n\r\n");
  } else if (r.end == Reply::End::Hang) {
    c.wait(std::chrono::milliseconds(-1));
  }
}

}  // namespace

void TestServer::State::accept_loop() {
  for (;;) {
    // The pipe lets the destructor wake this poll, which has no timeout.
    pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (stopping) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Sends small pieces at once instead of holding them back to be joined, so the scripted delays
    // reach the client.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    size_t index;
    {
      std::lock_guard lock(mu);
      // The number is taken and both lists grow under one lock, which keeps them in step.
      index = closed.size();
      closed.emplace_back();
      fds.push_back(fd);
      changed.notify_all();
    }
    workers.emplace_back([this, index, fd] { serve(index, fd); });
  }
}

void TestServer::State::serve(size_t index, int fd) {
  Conn c{this, index, fd};
  if (ctx) {
    c.ssl = SSL_new(ctx);
    SSL_set_fd(c.ssl, fd);
    // A failed handshake still counts as a connection, now closed, but not in `handshakes`.
    if (SSL_accept(c.ssl) != 1) {
      ERR_clear_error();
      c.mark_closed();
      SSL_free(c.ssl);
      return;
    }
    std::lock_guard lock(mu);
    ++handshakes;
  }
  while (!stopping) {
    SeenRequest req;
    req.connection = index;
    if (!c.read_request(req)) break;
    req.at = Clock::now();
    Reply reply;
    {
      std::lock_guard lock(mu);
      // Recorded before the reply is written, so `wait_requests` can return while the client is
      // still waiting for its answer.
      seen.push_back(req);
      // With a script of A and B, three requests get A, B, B. The counter is shared by all
      // connections.
      if (!script.empty()) reply = script[std::min(next_reply++, script.size() - 1)];
      else reply.status = 404;
      changed.notify_all();
    }
    serve_reply(c, reply);
    if (c.closed || reply.end != Reply::End::KeepAlive) break;
  }
  if (c.ssl) {
    // Sends the TLS closing notice, which is pointless once the client has gone.
    if (!c.closed) SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  ::shutdown(fd, SHUT_RDWR);
  // Notes the end when the server closes first; an earlier time is kept.
  c.mark_closed();
}

// SIGPIPE is ignored for the whole process, because OpenSSL's socket writes do not pass
// MSG_NOSIGNAL.
TestServer::TestServer(ServerOptions options) : state_(std::make_shared<State>()) {
  ::signal(SIGPIPE, SIG_IGN);
  State& s = *state_;
  s.options = options;
  if (options.tls) {
    s.ctx = server_context(options);
    SSL_CTX_set_alpn_select_cb(s.ctx, alpn_select, &s);
  }
  if (::pipe2(s.wake, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, which getsockname then reports.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s.listen_fd < 0 || ::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(s.listen_fd, 64) != 0 || ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  s.port = ntohs(a.sin_port);
  // Started last, since the thread uses the socket, pipe and context at once.
  s.acceptor = std::jthread([&s] { s.accept_loop(); });
}

TestServer::~TestServer() {
  State& s = *state_;
  // Set before the wake-up byte, so the acceptor finds it when poll returns.
  s.stopping = true;
  [[maybe_unused]] ssize_t w = ::write(s.wake[1], "x", 1);
  // After this no socket or worker can be added.
  s.acceptor.join();
  {
    std::lock_guard lock(s.mu);
    // Releases workers blocked in a read or poll. The lock must be dropped before they are joined,
    // as they take it to record their closing.
    for (int fd : s.fds) ::shutdown(fd, SHUT_RDWR);
  }
  s.workers.clear();  // joins
  for (int fd : s.fds) ::close(fd);
}

uint16_t TestServer::port() const { return state_->port; }

std::string TestServer::url(std::string_view path) const {
  return std::string(state_->ctx ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port) +
         std::string(path);
}

void TestServer::script(std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  state_->script = std::move(replies);
  // A new script starts from its first reply, even in the middle of a connection.
  state_->next_reply = 0;
}

size_t TestServer::connections() const {
  std::lock_guard lock(state_->mu);
  return state_->closed.size();
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->seen;
}

std::vector<std::string> TestServer::alpn_offered() const {
  std::lock_guard lock(state_->mu);
  return state_->alpn;
}

size_t TestServer::handshakes() const {
  std::lock_guard lock(state_->mu);
  return state_->handshakes;
}

uint64_t TestServer::bytes_sent() const { return state_->sent.load(); }

bool TestServer::wait_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  // Returns at once if enough requests have already come.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->seen.size() >= n; });
}

std::optional<Clock::time_point> TestServer::wait_closed(size_t index, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  // An index not yet accepted is waited for too.
  if (!state_->changed.wait_for(lock, timeout,
                                [&] { return index < state_->closed.size() && state_->closed[index]; }))
    return std::nullopt;
  return state_->closed[index];
}

std::string sse(std::string_view type, std::string_view data) {
  std::string out;
  if (!type.empty()) out.append("event: ").append(type).append("\n");
  // `data` goes in unchanged, so a line break in it would start another field.
  out.append("data: ").append(data).append("\n\n");
  return out;
}

}  // namespace pelm::llm::testing
