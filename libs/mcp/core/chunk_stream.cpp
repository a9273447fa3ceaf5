/*
 * Passes chunks between a sender and a reader through a queue, with one notifier that both wait
 * on. A wake may stem from either side's change, so each waiter checks its condition again. No
 * lock guards the state, so the calls belong on one loop.
 */
#include "mcp/core/chunk_stream.h"

namespace pelm::mcp {

// A capacity of 0 becomes 1, since send could otherwise never find room.
ChunkStream::ChunkStream(const asio::any_io_executor& exec, size_t capacity)
    : capacity_(capacity < 1 ? 1 : capacity), notifier_(std::make_unique<Notifier>(exec)) {}

std::shared_ptr<ChunkStream> ChunkStream::make(const asio::any_io_executor& exec, size_t capacity) {
  return std::make_shared<ChunkStream>(exec, capacity);
}

std::shared_ptr<ChunkStream> ChunkStream::of(std::string chunk) {
  auto s = std::shared_ptr<ChunkStream>(new ChunkStream());
  s->chunks_.push_back(std::move(chunk));
  s->finished_ = true;
  return s;
}

asio::awaitable<bool> ChunkStream::send(std::string chunk) {
  while (!closed_ && chunks_.size() >= capacity_) co_await notifier_->wait();
  if (closed_) co_return false;
  chunks_.push_back(std::move(chunk));
  notifier_->notify();
  co_return true;
}

void ChunkStream::finish() {
  finished_ = true;
  if (notifier_) notifier_->notify();
}

void ChunkStream::close_receiver() {
  closed_ = true;
  chunks_.clear();
  if (notifier_) notifier_->notify();
}

asio::awaitable<std::optional<std::string>> ChunkStream::next() {
  while (chunks_.empty() && !finished_ && !closed_) co_await notifier_->wait();
  // Chunks queued before finish() are still delivered.
  if (chunks_.empty()) co_return std::nullopt;
  std::string chunk = std::move(chunks_.front());
  chunks_.pop_front();
  if (notifier_) notifier_->notify();
  co_return chunk;
}

}  // namespace pelm::mcp
