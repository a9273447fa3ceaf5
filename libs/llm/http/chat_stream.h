// The stream every model provider returns: the events of one streamed answer, ending with
// `Finished` or with one error. A request task of the client (client.h) feeds it through a
// channel of 64 items; `manual` gives a stream fed by hand, `failed` one that holds one error.
//
//   ChatStream s = spawn_stream(client, dialect);
//   s.set_on_ready([&] { executor.wake(task); });   // outside any lock, from any thread
//   while (auto item = s.next()) {                   // blocking; `try_next` never blocks
//     if (!item->has_value()) return show(item->error().user_message());
//     handle(**item);
//   }
//   s.cancel();   // any time, from any thread: the next `next` yields `Cancelled`, then nothing
//
// A stream ends after its first terminal item. When its channel closes before `Finished` or an
// error, it yields `Protocol` "the stream ended without a result". Dropping a stream cancels it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/channel.h"
#include "llm/chat/stream_event.h"
#include "llm/error/llm_error.h"

namespace pelm::llm {

using StreamItem = std::expected<StreamEvent, LlmError>;

inline constexpr size_t REQUEST_STREAM_CAPACITY = 64;
inline constexpr size_t MANUAL_STREAM_CAPACITY = 256;

namespace internal {
struct StreamControl;
}

// The hand-fed sending side of a manual stream.
class StreamFeed {
 public:
  // Waits for room; false when the stream is gone. Never call it on the "llm-http" thread
  // (it returns false there at once).
  bool send(StreamItem item);
  bool is_closed() const { return tx_.is_closed(); }

 private:
  friend class ChatStream;
  explicit StreamFeed(base::Sender<StreamItem> tx) : tx_(std::move(tx)) {}
  base::Sender<StreamItem> tx_;
};

class ChatStream {
 public:
  static ChatStream failed(LlmError error);
  static std::pair<StreamFeed, ChatStream> manual();

  ChatStream(ChatStream&&) noexcept;
  ChatStream& operator=(ChatStream&&) noexcept;
  ~ChatStream();

  // The next item, waiting for it; nothing once the stream has ended.
  std::optional<StreamItem> next();
  // The next item if one is ready; nothing when none is ready yet or the stream has ended
  // (`ended` tells which).
  std::optional<StreamItem> try_next();
  bool ended() const;

  // Called outside any lock whenever an item arrives or the stream ends; may run on any thread.
  void set_on_ready(std::function<void()> fn);

  // Stops the request: nothing more is sent, and the next `next` yields `Cancelled`.
  void cancel();

  // The filter `next` applies to each received item (nothing: the channel closed).
  std::optional<StreamItem> observe(std::optional<StreamItem> item);

 private:
  friend struct internal::StreamControl;
  ChatStream(base::Receiver<StreamItem> rx, std::unique_ptr<internal::StreamControl> control);

  base::Receiver<StreamItem> rx_;
  std::unique_ptr<internal::StreamControl> control_;
};

}  // namespace pelm::llm
