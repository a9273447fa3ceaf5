// The interface thread's executor: tasks written as sequential C++ coroutines, one-shot timers
// and background work whose results come back to the interface thread.
//
// Tasks wait on timers (`co_await ex.sleep(250)`) and background results
// (`int n = co_await ex.background([] { return count(); })`) one after another. Spawning answers
// a handle; dropping the handle cancels the task before its next step (`detach()` keeps it
// running). Time comes from a `Clock`: the desktop uses the steady clock, tests a virtual clock
// they advance, under which timers fire at exact deadlines. After `close()` (the window closed)
// nothing runs any more.
//
//   VirtualClock clock;
//   Executor ex(clock);
//   TaskHandle poll = ex.spawn([](Executor& ex) -> Task {
//     for (;;) { co_await ex.sleep(250); poll_files(); }
//   }(ex));
//   ex.advance(1000);            // four polls, at 250, 500, 750 and 1000 ms
//   poll = {};                   // cancelled
#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelm::gui {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_ms() const = 0;
};

class SteadyClock final : public Clock {
 public:
  uint64_t now_ms() const override;
};

// A clock that moves only when the executor advances it.
class VirtualClock final : public Clock {
 public:
  uint64_t now_ms() const override { return now_; }
  void set(uint64_t ms) { now_ = ms; }

 private:
  uint64_t now_ = 0;
};

class Executor;

struct TaskState;

class Task {
 public:
  struct promise_type {
    TaskState* state = nullptr;
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    std::exception_ptr error;
  };
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

 private:
  friend class Executor;
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

struct TaskState {
  std::coroutine_handle<Task::promise_type> handle;
  bool running = false;
  bool cancelled = false;
  ~TaskState() {
    if (handle) handle.destroy();
  }
};

// Owns a spawned task: dropping it cancels the task (unless detached).
class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
      owner_ = o.owner_;
    }
    return *this;
  }
  ~TaskHandle() { cancel(); }
  void cancel();
  // Lets the task run to its end without a handle.
  void detach() { state_.reset(); }
  bool finished() const;

 private:
  friend class Executor;
  TaskHandle(Executor* owner, std::shared_ptr<TaskState> s) : state_(std::move(s)), owner_(owner) {}
  std::shared_ptr<TaskState> state_;
  Executor* owner_ = nullptr;
};

// A one-shot timer's callback; dropping the handle cancels it.
struct TimerSlot {
  std::function<void()> fn;
  bool cancelled = false;
};

class TimerHandle {
 public:
  TimerHandle() = default;
  TimerHandle(TimerHandle&&) noexcept = default;
  TimerHandle& operator=(TimerHandle&& o) noexcept {
    if (this != &o) {
      cancel();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ~TimerHandle() { cancel(); }
  void cancel() {
    if (slot_) slot_->cancelled = true;
    slot_.reset();
  }
  void detach() { slot_.reset(); }

 private:
  friend class Executor;
  explicit TimerHandle(std::shared_ptr<TimerSlot> s) : slot_(std::move(s)) {}
  std::shared_ptr<TimerSlot> slot_;
};

// Resumes one suspended task on the executor's next `run_ready`; for awaitables that are
// completed by something else on the interface thread (a one-shot channel, a prompt's answer).
// Waking a task that was cancelled, or whose executor closed or is gone, does nothing.
class Waker {
 public:
  Waker() = default;
  void wake();

 private:
  friend class Executor;
  Waker(Executor* ex, std::weak_ptr<const void> alive, std::weak_ptr<TaskState> task)
      : ex_(ex), alive_(std::move(alive)), task_(std::move(task)) {}
  Executor* ex_ = nullptr;
  std::weak_ptr<const void> alive_;
  std::weak_ptr<TaskState> task_;
};

class Executor {
 public:
  explicit Executor(Clock& clock);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  const Clock& clock() const { return clock_; }
  uint64_t now_ms() const { return clock_.now_ms(); }

  // Starts `task` at the next `run_ready`; an empty handle once closed.
  TaskHandle spawn(Task task);
  // Runs `fn` once `delay_ms` have passed.
  TimerHandle after(uint64_t delay_ms, std::function<void()> fn);

  // co_await ex.sleep(ms): resumes the task `ms` after now.
  auto sleep(uint64_t ms) {
    struct Awaiter {
      Executor& ex;
      uint64_t ms;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        ex.resume_at(ex.now_ms() + ms, h.promise().state);
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this, ms};
  }

  // co_await ex.background(fn): runs `fn` on the background worker and resumes the task with
  // its result on the interface thread.
  template <class F>
  auto background(F fn) {
    using R = decltype(fn());
    struct Slot {
      std::optional<R> value;
    };
    struct Awaiter {
      Executor& ex;
      F fn;
      std::shared_ptr<Slot> slot = std::make_shared<Slot>();
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        std::weak_ptr<TaskState> task = ex.find_state(h.promise().state);
        ex.post_background(
            [fn = std::move(fn), slot = slot]() mutable { slot->value.emplace(fn()); },
            std::move(task));
      }
      R await_resume() { return std::move(*slot->value); }
    };
    return Awaiter{*this, std::move(fn)};
  }

  // A waker for the task `h` that is suspending now.
  Waker waker(std::coroutine_handle<Task::promise_type> h) {
    return Waker(this, alive_, find_state(h.promise().state));
  }

  // Runs everything due now: started tasks, timers whose deadline has passed and delivered
  // background results. Answers how many steps ran.
  size_t run_ready();
  // Virtual clocks only: moves time forward by `ms`, firing each timer at its exact deadline.
  void advance(uint64_t ms);
  // The earliest pending deadline.
  std::optional<uint64_t> next_deadline() const;
  // Milliseconds until something is due: 0 when a task, a result or a posted call waits now,
  // none when nothing is pending at all. The run loop sleeps this long at most.
  std::optional<uint64_t> due_in_ms() const;
  // Blocks until a background result is waiting (or `timeout_ms` passed); for drivers and tests.
  bool wait_background(uint64_t timeout_ms);
  // From any thread: runs `fn` on the interface thread at the executor's next turn (dropped if
  // the executor closes first). Channels and threads of the application deliver through it.
  void post(std::function<void()> fn);
  // Called from whichever thread finishes a background job or posts a call, so a run loop that
  // blocks waiting for input wakes at once. Set it on the interface thread before such work.
  void set_wake(std::function<void()> wake);
  size_t pending_background() const;

  // The window closed: every task and timer is dropped and nothing runs any more.
  void close();
  bool closed() const { return closed_; }
  // Expires when the executor is destroyed: helpers that keep a pointer to it check this first.
  std::weak_ptr<const void> lifetime() const { return alive_; }
  size_t live_tasks() const { return tasks_.size(); }

 private:
  friend class TaskHandle;
  friend class Waker;
  // Heap entries stay small and trivially copyable (the heap moves them log n times); what a
  // timer runs sits in `payloads_` under `slot`, reused through a free list.
  struct TimerEntry {
    uint64_t deadline;
    uint64_t seq;
    uint32_t slot;
    bool operator>(const TimerEntry& o) const {
      return deadline != o.deadline ? deadline > o.deadline : seq > o.seq;
    }
  };
  struct TimerPayload {
    std::weak_ptr<TaskState> task;
    std::shared_ptr<TimerSlot> slot;
  };
  struct Done {
    std::weak_ptr<TaskState> task;
  };
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::vector<Done> done;
    std::vector<std::function<void()>> posted;
    std::function<void()> wake;
    bool closed = false;  // posted calls are dropped
    bool stop = false;
    size_t in_flight = 0;
  };

  void resume_at(uint64_t deadline, TaskState* state);
  std::weak_ptr<TaskState> find_state(TaskState* state) const;
  void post_background(std::function<void()> job, std::weak_ptr<TaskState> task);
  void resume(const std::shared_ptr<TaskState>& s);
  void cancel(const std::shared_ptr<TaskState>& s);
  void fire(TimerPayload p);

  Clock& clock_;
  VirtualClock* virtual_ = nullptr;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  bool closed_ = false;
  uint64_t seq_ = 0;
  std::unordered_map<const TaskState*, std::shared_ptr<TaskState>> tasks_;
  std::deque<std::weak_ptr<TaskState>> ready_;
  // A min-heap on (deadline, seq).
  std::vector<TimerEntry> timers_;
  std::vector<TimerPayload> payloads_;
  std::vector<uint32_t> free_payloads_;
  void push_timer(uint64_t deadline, TimerPayload p);
  TimerPayload pop_timer();
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::jthread worker_;
};

}  // namespace pelm::gui
