#include "llm/http/chat_stream.h"

#include "llm/http/internal/request_task.h"
#include "llm/http/internal/stream_control.h"

namespace pelm::llm {

using internal::CANCELLED;
using internal::ENDED;
using internal::RUNNING;

namespace internal {

void TaskHandle::abort() const {
  if (auto rt = runtime.lock()) rt->post(Command{.kind = Command::Kind::Abort, .id = id});
}

ChatStream StreamControl::make(base::Receiver<StreamItem> rx, std::optional<TaskHandle> task) {
  auto control = std::make_unique<StreamControl>();
  control->task = std::move(task);
  return ChatStream(std::move(rx), std::move(control));
}

}  // namespace internal

bool StreamFeed::send(StreamItem item) {
  if (internal::on_runtime_thread()) return false;  // it would stall every request
  return tx_.send(std::move(item));
}

ChatStream::ChatStream(base::Receiver<StreamItem> rx, std::unique_ptr<internal::StreamControl> control)
    : rx_(std::move(rx)), control_(std::move(control)) {}

ChatStream::ChatStream(ChatStream&&) noexcept = default;

ChatStream& ChatStream::operator=(ChatStream&& o) noexcept {
  if (this != &o) {
    if (control_) cancel();
    rx_ = std::move(o.rx_);
    control_ = std::move(o.control_);
  }
  return *this;
}

ChatStream::~ChatStream() {
  if (control_) cancel();
}

ChatStream ChatStream::failed(LlmError error) {
  auto [tx, rx] = base::make_channel<StreamItem>({.capacity = 1});
  StreamItem item = std::unexpected(std::move(error));
  tx.try_send(item);
  return internal::StreamControl::make(std::move(rx), std::nullopt);
}

std::pair<StreamFeed, ChatStream> ChatStream::manual() {
  auto [tx, rx] = base::make_channel<StreamItem>({.capacity = MANUAL_STREAM_CAPACITY});
  return {StreamFeed(std::move(tx)), internal::StreamControl::make(std::move(rx), std::nullopt)};
}

std::optional<StreamItem> ChatStream::next() {
  uint8_t s = control_->state.load();
  if (s == ENDED) return std::nullopt;
  if (s == CANCELLED) return observe(std::nullopt);
  return observe(rx_.recv());
}

std::optional<StreamItem> ChatStream::try_next() {
  uint8_t s = control_->state.load();
  if (s == ENDED) return std::nullopt;
  if (s == CANCELLED) return observe(std::nullopt);
  base::RecvStatus status{};
  auto item = rx_.try_recv(&status);
  if (!item && status == base::RecvStatus::Empty) return std::nullopt;
  return observe(std::move(item));
}

bool ChatStream::ended() const { return control_->state.load() == ENDED; }

void ChatStream::set_on_ready(std::function<void()> fn) { rx_.set_on_ready(std::move(fn)); }

std::optional<StreamItem> ChatStream::observe(std::optional<StreamItem> item) {
  const auto release = [&] {
    std::lock_guard lock(control_->mu);
    control_->task.reset();  // the task ends by itself: no abort
  };
  if (!item) {
    const uint8_t old = control_->state.exchange(ENDED);
    release();
    if (old == RUNNING)
      return StreamItem(std::unexpected(LlmError{.kind = ErrorKind::Protocol}.with_detail("the stream ended without a result")));
    if (old == CANCELLED) return StreamItem(std::unexpected(LlmError{.kind = ErrorKind::Cancelled}));
    return std::nullopt;
  }
  if (!item->has_value() || std::holds_alternative<event::Finished>(**item)) {
    uint8_t running = RUNNING;
    if (!control_->state.compare_exchange_strong(running, ENDED)) {
      // Cancelled meanwhile: the cancellation is what the consumer sees.
      return observe(std::nullopt);
    }
    release();
  }
  return item;
}

void ChatStream::cancel() {
  std::optional<internal::TaskHandle> task;
  {
    std::lock_guard lock(control_->mu);
    task.swap(control_->task);
  }
  uint8_t running = RUNNING;
  control_->state.compare_exchange_strong(running, CANCELLED);
  if (task) task->abort();
  rx_.close();
}

}  // namespace pelm::llm
