// The two pieces that put tool calls on an endpoint's single-threaded event loop.
//
// `LoopGate` hands work from any thread (a tool host answering) to the loop, and refuses it
// once the loop has closed, so a host that answers after the server stopped touches nothing.
// `Task` is the abort handle and completion of one call or batch task; it is used only on the
// loop's thread.
//
//   auto gate = std::make_shared<LoopGate>(io.get_executor());
//   gate->post([] { /* runs on the loop */ });
//   gate->close();                           // later posts are dropped
//
//   auto task = std::make_shared<Task>(exec);
//   task->abort();                           // wakes the wait in progress; the task gives nothing
//   std::optional<json::Value> out = co_await task->join();
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "json/value.h"

namespace pelm::mcp {

class LoopGate {
 public:
  explicit LoopGate(asio::any_io_executor exec) : exec_(std::move(exec)) {}
  // Runs `work` on the loop unless the gate has closed; callable from any thread.
  void post(std::function<void()> work);
  void close();

 private:
  std::mutex mutex_;
  std::optional<asio::any_io_executor> exec_;
};

// A wake-up for coroutines on one loop, like a condition variable: waiters re-check their
// condition after each wake. Loop thread only.
class Notifier {
 public:
  explicit Notifier(const asio::any_io_executor& exec)
      : timer_(exec, asio::steady_timer::time_point::max()) {}
  // Wakes every waiter.
  void notify() { timer_.cancel(); }
  // Sleeps until the next `notify` or the deadline, whichever comes first.
  asio::awaitable<void> wait(asio::steady_timer::time_point deadline = asio::steady_timer::time_point::max());

 private:
  asio::steady_timer timer_;
};

class Task {
 public:
  explicit Task(const asio::any_io_executor& exec)
      : done_(exec, asio::steady_timer::time_point::max()) {}

  // Marks the task aborted and wakes the wait it sleeps in; its output is then dropped.
  void abort();
  bool aborted() const { return aborted_; }
  bool finished() const { return finished_; }

  // Records the task's output (none when it was aborted) and wakes `join`.
  void finish(std::optional<json::Value> output);
  // Waits until `finish`; the output, or none for an aborted task.
  asio::awaitable<std::optional<json::Value>> join();

  // The timer the task sleeps on while it waits, so that `abort` can wake it.
  void set_wait(asio::steady_timer* timer) { wait_ = timer; }

 private:
  bool aborted_ = false;
  bool finished_ = false;
  std::optional<json::Value> output_;
  asio::steady_timer* wait_ = nullptr;
  asio::steady_timer done_;
};

}  // namespace pelm::mcp
