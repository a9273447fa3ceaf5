// The body stream of an answer: a bounded channel of byte chunks on one event loop. The
// delivering side sends chunks and finishes; the connection reads them until the end. When
// the client goes away the connection closes the receiving side and sends then fail.
//
//   auto stream = ChunkStream::make(exec, 4);
//   co_await stream->send(": keepalive\n\n");   // false once the receiver is gone
//   stream->finish();
//   while (auto chunk = co_await stream->next()) write(*chunk);
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "mcp/core/loop.h"

namespace pelm::mcp {

class ChunkStream {
 public:
  ChunkStream(const asio::any_io_executor& exec, size_t capacity);
  static std::shared_ptr<ChunkStream> make(const asio::any_io_executor& exec, size_t capacity);
  // A finished stream holding one chunk; needs no loop until read.
  static std::shared_ptr<ChunkStream> of(std::string chunk);

  // Waits for room; false when the receiver has closed.
  asio::awaitable<bool> send(std::string chunk);
  void finish();
  // The next chunk, or none once finished and empty (or closed).
  asio::awaitable<std::optional<std::string>> next();
  // The client went away: pending and later sends fail.
  void close_receiver();
  bool receiver_closed() const { return closed_; }
  // Wakes whoever waits on the stream's notifier, for a sender that also waits on other things.
  Notifier& notifier() { return *notifier_; }

 private:
  ChunkStream() = default;
  std::deque<std::string> chunks_;
  size_t capacity_ = 4;
  bool finished_ = false;
  bool closed_ = false;
  std::unique_ptr<Notifier> notifier_;
};

}  // namespace pelm::mcp
