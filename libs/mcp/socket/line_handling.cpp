/*
 * Cuts incoming bytes into lines and passes each parsed line to the connection. feed collects
 * bytes until a newline, across calls if need be; line_done then either reports an oversized line
 * or gives the text to handle_line, which parses it and picks batch or message. finish pushes a
 * last line without a newline down the same path.
 */
#include "mcp/socket/line_handling.h"

#include <cstring>

#include "json/read.h"
#include "mcp/internal/text.h"
#include "mcp/rpc/message.h"
#include "mcp/socket/conn.h"

namespace pelm::mcp::socket {

asio::awaitable<void> handle_line(Conn& conn, std::string_view line) {
  if (internal::is_blank(line)) co_return;
  auto value = json::read(line, MAX_NESTING);
  if (!value) {
    // Deep nesting is refused before any tree is built: copying or printing one recursively
    // could overflow the stack.
    if (value.error().message.starts_with("nesting deeper than")) {
      co_await conn.send(rpc::error(nullptr, rpc::INVALID_REQUEST,
                                    "message nested deeper than " + std::to_string(MAX_NESTING) + " levels"));
    } else {
      co_await conn.send(rpc::error(nullptr, rpc::PARSE_ERROR, "parse error"));
    }
    co_return;
  }
  if (value->is_array()) {
    co_await conn.batch(*value);
  } else {
    co_await conn.message(*value);
  }
}

asio::awaitable<void> LineReader::feed(Conn& conn, std::string_view bytes) {
  while (!bytes.empty()) {
    const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
    size_t piece = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes.data()) : bytes.size();
    pending_ = true;
    if (!too_long_) {
      // With a limit of 10, 8 bytes held and 5 arriving make 13, so the line is dropped; exactly
      // 10 still passes. The newline is not counted.
      if (line_.size() + piece > max_) {
        too_long_ = true;
        line_.clear();
      } else {
        line_.append(bytes.data(), piece);
      }
    }
    if (!nl) co_return;
    // Skips the newline too, so the rest starts with the next line.
    bytes.remove_prefix(piece + 1);
    co_await line_done(conn);
  }
}

asio::awaitable<void> LineReader::finish(Conn& conn) {
  if (pending_) co_await line_done(conn);
}

asio::awaitable<void> LineReader::line_done(Conn& conn) {
  pending_ = false;
  if (too_long_) {
    too_long_ = false;
    co_await conn.send(rpc::error(nullptr, rpc::INVALID_REQUEST,
                                  "message larger than " + std::to_string(max_) + " bytes"));
    co_return;
  }
  // The member is emptied before the wait, ready to collect the next line.
  std::string line = std::move(line_);
  line_.clear();
  co_await handle_line(conn, line);
}

}  // namespace pelm::mcp::socket
