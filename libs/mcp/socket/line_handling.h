// Line framing of a socket connection: bytes are cut at newlines into messages of at most
// `max_message_bytes` (a longer line is thrown away as it arrives and answered with "message
// larger than <n> bytes"), blank lines are ignored, and each line is parsed with a nesting limit
// of 256 levels before it reaches the connection as a message or a batch.
//
//   LineReader reader(limits.max_message_bytes);
//   co_await reader.feed(conn, bytes);   // handles each complete line
//   co_await reader.finish(conn);        // a last line without a newline
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

namespace pelm::mcp::socket {

class Conn;

inline constexpr size_t MAX_NESTING = 256;

// Parses one line and hands it on; answers what cannot be parsed.
asio::awaitable<void> handle_line(Conn& conn, std::string_view line);

class LineReader {
 public:
  explicit LineReader(size_t max_bytes) : max_(max_bytes) {}

  asio::awaitable<void> feed(Conn& conn, std::string_view bytes);
  // At end of input: an unfinished line is handled like a complete one.
  asio::awaitable<void> finish(Conn& conn);

 private:
  asio::awaitable<void> line_done(Conn& conn);

  size_t max_;
  std::string line_;
  bool too_long_ = false;
  bool pending_ = false;  // bytes of an unfinished line arrived
};

}  // namespace pelm::mcp::socket
