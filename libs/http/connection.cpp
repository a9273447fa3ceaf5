/*
 * Serves one client socket with coroutines, one request at a time. run reads a head, hands the
 * request to the handler and sends the reply, looping until a read or write fails, a reply closes
 * the connection or it is stopping. Head and body share buffer_: read_more appends to it,
 * read_head and Body::next remove what they used, and what is left starts the next request. A Body
 * holds a plain pointer to its connection, so it must not outlive it.
 */
#include "http/connection.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace pelm::http {
namespace {

using Clock = std::chrono::steady_clock;
// Errors come back as values beside the result, so a dropped connection doesn't throw.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

const char* reason(uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// Also decides whether content-length is sent, so 1xx, 204 and 304 carry neither length nor body.
bool has_body(uint16_t status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

std::string status_line(uint16_t status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status);
}

Reply Reply::text(uint16_t status, std::string body, std::string type) {
  Reply r;
  r.status = status;
  r.headers.push_back({"content-type", std::move(type)});
  r.body = std::move(body);
  return r;
}

// ---- body ----

asio::awaitable<Body::Next> Body::next(std::string& out, Clock::time_point deadline) {
  if (ended_) co_return Next::end;
  if (broken_) co_return Next::failed;
  if (expect_) {
    // Cleared before the write, so the interim answer goes out once, and only when the body is
    // first read.
    expect_ = false;
    if (!co_await conn_->write("HTTP/1.1 100 Continue\r\n\r\n")) {
      broken_ = true;
      co_return Next::failed;
    }
  }
  std::string& buf = conn_->buffer_;
  while (true) {
    if (!buf.empty()) {
      if (framing_ == Framing::length) {
        // Takes no more than the body's own bytes: with 5 left and 8 buffered, 3 stay for the next
        // request.
        size_t take = static_cast<size_t>(std::min<uint64_t>(left_, buf.size()));
        out.append(buf, 0, take);
        buf.erase(0, take);
        left_ -= take;
        ended_ = left_ == 0;
        co_return Next::data;
      }
      size_t used = 0;
      size_t before = out.size();
      auto step = chunked_.decode(buf, used, out);
      buf.erase(0, used);
      if (step == ChunkedDecoder::Step::fault) {
        broken_ = true;
        co_return Next::failed;
      }
      // The last bytes and the end may arrive together, so data is reported first, perhaps with
      // nothing appended, and the next call reports end.
      if (step == ChunkedDecoder::Step::end) ended_ = true;
      if (ended_ || out.size() != before) co_return Next::data;
    }
    bool timed_out = false;
    if (!co_await conn_->read_more(deadline, timed_out)) {
      broken_ = true;
      co_return timed_out ? Next::timed_out : Next::failed;
    }
  }
}

asio::awaitable<BodyRead> Body::read(size_t max, Clock::duration timeout) {
  auto deadline = Clock::now() + timeout;
  BodyRead r;
  // A declared length over max is refused before reading on, so a client waiting for 100 Continue
  // isn't sent it here.
  if (framing_ == Framing::length && left_ > max) {
    r.status = BodyStatus::too_large;
    co_return r;
  }
  while (true) {
    Next n = co_await next(r.bytes, deadline);
    if (r.bytes.size() > max) n = Next::too_large;
    switch (n) {
      case Next::data: continue;
      case Next::end: co_return r;
      case Next::too_large: r.status = BodyStatus::too_large; break;
      case Next::timed_out: r.status = BodyStatus::timed_out; break;
      case Next::failed: r.status = BodyStatus::failed; break;
    }
    r.bytes.clear();
    co_return r;
  }
}

asio::awaitable<void> Body::drain(size_t max, Clock::duration wait) {
  if (expect_) co_return;  // the client holds the body back; the connection closes instead
  auto deadline = Clock::now() + wait;
  size_t dropped = 0;
  std::string sink;
  // Giving up early leaves the body unfinished, and send then won't keep the connection.
  while (dropped <= max) {
    Next n = co_await next(sink, deadline);
    dropped += sink.size();
    sink.clear();
    if (n != Next::data) co_return;
  }
}

bool Body::finished() const { return ended_; }

// ---- connection ----

Connection::Connection(asio::ip::tcp::socket socket, Options options, Handler handler)
    : socket_(std::move(socket)),
      options_(options),
      handler_(std::move(handler)),
      timer_(socket_.get_executor()) {}

// run and read_more call shared_from_this, which needs a shared_ptr owner, hence this factory.
std::shared_ptr<Connection> Connection::make(asio::ip::tcp::socket socket, Options options,
                                             Handler handler) {
  return std::shared_ptr<Connection>(
      new Connection(std::move(socket), options, std::move(handler)));
}

void Connection::shutdown() {
  stopping_ = true;
  // Only a wait for a head is cut short; a request in progress may still finish, and run stops
  // after it.
  if (idle_) {
    std::error_code ignored;
    socket_.cancel(ignored);
  }
}

void Connection::close() {
  stopping_ = true;
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

asio::awaitable<bool> Connection::read_more(Clock::time_point deadline, bool& timed_out) {
  timed_out = false;
  if (!socket_.is_open()) co_return false;
  if (Clock::now() >= deadline) {
    timed_out = true;
    co_return false;
  }
  std::vector<char> scratch(std::max<size_t>(options_.read_buffer, 1));
  // The serial names this read. Cancelling the timer can't recall a handler that is already
  // queued, and without the check that handler would cancel a later read.
  uint64_t serial = ++read_serial_;
  timer_fired_ = false;
  timer_.expires_at(deadline);
  timer_.async_wait([self = shared_from_this(), serial](std::error_code ec) {
    if (ec || self->read_serial_ != serial) return;
    self->timer_fired_ = true;
    std::error_code ignored;
    self->socket_.cancel(ignored);
  });
  auto [ec, n] = co_await socket_.async_read_some(asio::buffer(scratch), use_tuple);
  ++read_serial_;  // a timer handler still queued is stale now
  timer_.cancel();
  if (ec) {
    // A timeout and shutdown both end the read by cancelling it; the flag tells them apart.
    timed_out = timer_fired_;
    co_return false;
  }
  buffer_.append(scratch.data(), n);
  co_return true;
}

asio::awaitable<std::optional<Head>> Connection::read_head() {
  // One deadline covers the whole head, idle wait between requests included, so bytes trickling in
  // don't extend it.
  auto deadline = Clock::now() + options_.header_timeout;
  while (true) {
    // Parsing comes before reading, because the last request may have left a whole head in the
    // buffer.
    if (!buffer_.empty()) {
      HeadResult r = parse_head(buffer_, options_.head);
      if (r.status == Parse::done) {
        buffer_.erase(0, r.consumed);
        co_return std::move(r.head);
      }
      if (r.status == Parse::fault) {
        std::string answer = status_line(r.fault) +
                             "\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
        co_await write(answer);
        co_return std::nullopt;
      }
    }
    if (stopping_) co_return std::nullopt;
    idle_ = true;
    bool timed_out = false;
    bool more = co_await read_more(deadline, timed_out);
    idle_ = false;
    if (!more) co_return std::nullopt;
  }
}

asio::awaitable<bool> Connection::write(std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(bytes), use_tuple);
  co_return !ec;
}

asio::awaitable<bool> Connection::send_stream(Request& request, Reply& reply, std::string head) {
  bool chunked = request.head.minor >= 1;
  if (!co_await write(head)) co_return false;
  while (auto piece = co_await reply.stream()) {
    // A zero-size chunk would end the body early.
    if (piece->empty()) continue;
    std::string framed;
    if (chunked) {
      char size[32];
      // The size is in hex: 26 bytes go out as 1a.
      int len = std::snprintf(size, sizeof size, "%zx\r\n", piece->size());
      framed.append(size, static_cast<size_t>(len)).append(*piece).append("\r\n");
    } else {
      framed = std::move(*piece);
    }
    if (!co_await write(framed)) co_return false;
  }
  if (chunked && !co_await write("0\r\n\r\n")) co_return false;
  co_return true;
}

asio::awaitable<bool> Connection::send(Request& request, Reply reply) {
  bool streamed = static_cast<bool>(reply.stream) && has_body(reply.status);
  // Reuse needs the request body read to its end, or its remaining bytes would be parsed as the
  // next head. A streamed reply to HTTP/1.0 has neither length nor chunks, so closing is what
  // marks its end.
  bool keep = request.head.keep_alive && !reply.close && !stopping_ && request.body.finished() &&
              !(streamed && request.head.minor == 0);
  std::string head = status_line(reply.status) + "\r\n";
  for (const Header& h : reply.headers) head += h.name + ": " + h.value + "\r\n";
  if (streamed && request.head.minor >= 1) head += "transfer-encoding: chunked\r\n";
  if (!streamed && has_body(reply.status))
    head += "content-length: " + std::to_string(reply.body.size()) + "\r\n";
  if (!keep) head += "connection: close\r\n";
  head += "\r\n";
  bool ok = false;
  if (streamed) ok = co_await send_stream(request, reply, std::move(head));
  else {
    // HEAD keeps the content-length of the body but leaves out the bytes.
    if (request.head.method != "HEAD" && has_body(reply.status)) head += reply.body;
    ok = co_await write(head);
  }
  co_return ok && keep;
}

asio::awaitable<void> Connection::run() {
  // Keeps the connection alive while the coroutine runs, even if the caller drops its pointer.
  auto self = shared_from_this();
  while (!stopping_) {
    auto head = co_await read_head();
    if (!head) break;
    Request request{std::move(*head), Body{}};
    request.body.conn_ = this;
    request.body.framing_ = request.head.framing;
    request.body.left_ = request.head.length;
    // An empty body counts as finished from the start, so a handler that never reads it doesn't
    // cost the connection.
    request.body.ended_ = request.head.framing == Framing::none ||
                          (request.head.framing == Framing::length && request.head.length == 0);
    request.body.expect_ = request.head.expect_continue && !request.body.ended_;
    Reply reply;
    try {
      reply = co_await handler_(request);
    } catch (const std::exception&) {
      // The reply is only built here and sent below, since co_await isn't allowed inside a catch
      // block.
      reply = Reply::text(500, "");
      reply.close = true;
    }
    if (!co_await send(request, std::move(reply))) break;
    if (!socket_.is_open()) break;
  }
  close();
}

}  // namespace pelm::http
