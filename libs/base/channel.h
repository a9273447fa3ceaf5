// A bounded channel between threads: many senders, one receiver, a capacity in items and,
// optionally, in a weight per item (bytes, say). Sends and receives come blocking and
// non-blocking; closing either side wakes every waiter.
//
//   auto [tx, rx] = pelm::base::make_channel<Job>({.capacity = 64, .max_weight = 1 << 20});
//   std::jthread worker([tx = tx] mutable { tx.send(Job{...}, /*weight=*/job_bytes); });
//   rx.set_on_ready([&] { wake_my_task(); });   // an item arrived, or the channel closed
//   while (auto job = rx.recv()) run(*job);     // ends once every sender is gone and it drained
//
// Rules:
// - The channel is full when it holds `capacity` items, or when `max_weight` is set and the
//   item's weight would take the total past it. An item heavier than `max_weight` on its own is
//   still taken when the channel is empty, so it cannot block forever.
// - The receiving side closes when the `Receiver` is dropped or `close` is called on it: queued
//   items are dropped and every pending and later send fails.
// - The sending side closes when the last `Sender` is dropped or any sender calls `close`: the
//   receiver still drains what is queued, then sees the end.
// - `Receiver::set_on_ready` is called, outside any lock, whenever an item arrives or the channel
//   closes. `Sender::notify_when_room` arms a one-shot call of the sender's `on_room` callback
//   for the moment the receiver takes an item or the channel closes; it returns false (and arms
//   nothing) when there is room already or the channel is closed, so a sender that polls with
//   `try_send` never misses the wake-up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pelm::base {

struct ChannelLimits {
  size_t capacity = 1;    // items; at least 1
  size_t max_weight = 0;  // total weight; 0 means no weight limit
};

enum class SendStatus { Sent, Full, Closed };

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(ChannelLimits limits);

namespace internal {

using Callback = std::shared_ptr<const std::function<void()>>;

template <class T>
struct ChannelState {
  explicit ChannelState(ChannelLimits l) : limits{l.capacity ? l.capacity : 1, l.max_weight} {}

  bool has_room(size_t weight) const {
    if (items.size() >= limits.capacity) return false;
    if (limits.max_weight == 0 || items.empty()) return true;
    return weight <= limits.max_weight && total_weight + weight <= limits.max_weight;
  }
  bool closed() const { return receiver_gone || senders_closed; }

  // Pushes under the lock; returns the callback to call after unlocking, and sets `wake` when
  // the receiver waits (it is woken after unlocking, so that it does not wake into the lock).
  Callback push(T&& item, size_t weight, bool& wake) {
    items.emplace_back(std::move(item), weight);
    total_weight += weight;
    wake = wake || receiver_waiting;
    return on_ready;
  }
  void wake_receiver(bool wake) {
    if (wake) readable.notify_one();
  }
  // Pops under the lock; fills `room` with the sender callback to call after unlocking.
  T pop(Callback& room) {
    auto [item, weight] = std::move(items.front());
    items.pop_front();
    total_weight -= weight;
    if (senders_waiting) writable.notify_all();
    if (room_armed) {
      room_armed = false;
      room = on_room;
    }
    return std::move(item);
  }
  // Marks a side closed under the lock; returns both callbacks to call after unlocking.
  std::pair<Callback, Callback> close_locked() {
    readable.notify_all();
    writable.notify_all();
    Callback room = room_armed ? on_room : nullptr;
    room_armed = false;
    return {on_ready, std::move(room)};
  }

  const ChannelLimits limits;
  std::mutex mu;
  std::condition_variable readable, writable;
  std::deque<std::pair<T, size_t>> items;
  size_t total_weight = 0;
  size_t senders = 0;
  int senders_waiting = 0;
  bool receiver_waiting = false;
  bool receiver_gone = false;
  bool senders_closed = false;
  bool room_armed = false;
  Callback on_ready, on_room;
};

inline void call(const Callback& c) {
  if (c && *c) (*c)();
}

}  // namespace internal

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { detach(); }

  // Waits for room; false (the item dropped) when the channel is or becomes closed.
  bool send(T item, size_t weight = 0) {
    std::unique_lock lock(s_->mu);
    while (!s_->closed() && !s_->has_room(weight)) {
      ++s_->senders_waiting;
      s_->writable.wait(lock);
      --s_->senders_waiting;
    }
    if (s_->closed()) return false;
    bool wake = false;
    internal::Callback ready = s_->push(std::move(item), weight, wake);
    lock.unlock();
    s_->wake_receiver(wake);
    internal::call(ready);
    return true;
  }

  // Never waits; the item is moved from only when the result is `Sent`.
  SendStatus try_send(T& item, size_t weight = 0) {
    std::unique_lock lock(s_->mu);
    if (s_->closed()) return SendStatus::Closed;
    if (!s_->has_room(weight)) return SendStatus::Full;
    bool wake = false;
    internal::Callback ready = s_->push(std::move(item), weight, wake);
    lock.unlock();
    s_->wake_receiver(wake);
    internal::call(ready);
    return SendStatus::Sent;
  }

  // Sends items of [first, last) while there is room, under one lock and with one readiness
  // call; returns the first item not sent. `weight_of(item)` gives each item's weight.
  template <class It, class Weight>
  It try_send_range(It first, It last, Weight weight_of) {
    std::unique_lock lock(s_->mu);
    if (s_->closed()) return first;
    internal::Callback ready;
    bool wake = false;
    for (; first != last && s_->has_room(weight_of(*first)); ++first) {
      const size_t w = weight_of(*first);
      ready = s_->push(std::move(*first), w, wake);
    }
    lock.unlock();
    s_->wake_receiver(wake);
    internal::call(ready);
    return first;
  }

  // The callback of `notify_when_room`; set it before arming.
  void set_on_room(std::function<void()> fn) {
    auto c = std::make_shared<const std::function<void()>>(std::move(fn));
    std::lock_guard lock(s_->mu);
    s_->on_room = std::move(c);
  }
  // Arms one call of the `on_room` callback; false when an item of `weight` fits now or the
  // channel is closed (nothing is armed then).
  bool notify_when_room(size_t weight = 0) {
    std::lock_guard lock(s_->mu);
    if (s_->closed() || s_->has_room(weight)) return false;
    s_->room_armed = true;
    return true;
  }

  // Closes the sending side for every sender.
  void close() {
    std::unique_lock lock(s_->mu);
    if (s_->senders_closed) return;
    s_->senders_closed = true;
    auto [ready, room] = s_->close_locked();
    lock.unlock();
    internal::call(ready);
    internal::call(room);
  }

  bool is_closed() const {
    std::lock_guard lock(s_->mu);
    return s_->closed();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(ChannelLimits);
  explicit Sender(std::shared_ptr<internal::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    std::unique_lock lock(s_->mu);
    if (--s_->senders > 0 || s_->senders_closed) return;
    s_->senders_closed = true;
    auto [ready, room] = s_->close_locked();
    lock.unlock();
    internal::call(ready);
    internal::call(room);
  }

  std::shared_ptr<internal::ChannelState<T>> s_;
};

enum class RecvStatus { Empty, Closed };

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for an item; nothing once the channel is closed and drained (or closed here).
  std::optional<T> recv() {
    std::unique_lock lock(s_->mu);
    while (s_->items.empty() && !s_->closed()) {
      s_->receiver_waiting = true;
      s_->readable.wait(lock);
      s_->receiver_waiting = false;
    }
    if (s_->items.empty() || s_->receiver_gone) return std::nullopt;
    internal::Callback room;
    T item = s_->pop(room);
    lock.unlock();
    internal::call(room);
    return item;
  }

  // The next item if one is queued; else nothing, with `status` telling empty from closed.
  std::optional<T> try_recv(RecvStatus* status = nullptr) {
    std::unique_lock lock(s_->mu);
    if (s_->items.empty() || s_->receiver_gone) {
      if (status) *status = s_->closed() ? RecvStatus::Closed : RecvStatus::Empty;
      return std::nullopt;
    }
    internal::Callback room;
    T item = s_->pop(room);
    lock.unlock();
    internal::call(room);
    return item;
  }

  void set_on_ready(std::function<void()> fn) {
    auto c = std::make_shared<const std::function<void()>>(std::move(fn));
    std::lock_guard lock(s_->mu);
    s_->on_ready = std::move(c);
  }

  // Closes the receiving side: queued items are dropped, pending and later sends fail.
  void close() {
    if (!s_) return;
    std::deque<std::pair<T, size_t>> dropped;
    std::unique_lock lock(s_->mu);
    if (s_->receiver_gone) return;
    s_->receiver_gone = true;
    dropped.swap(s_->items);
    s_->total_weight = 0;
    auto [ready, room] = s_->close_locked();
    s_->on_ready.reset();
    lock.unlock();
    internal::call(room);
  }

  size_t size() const {
    std::lock_guard lock(s_->mu);
    return s_->items.size();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(ChannelLimits);
  explicit Receiver(std::shared_ptr<internal::ChannelState<T>> s) : s_(std::move(s)) {}

  std::shared_ptr<internal::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(ChannelLimits limits) {
  auto s = std::make_shared<internal::ChannelState<T>>(limits);
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace pelm::base
