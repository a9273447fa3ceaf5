/*
 * Runs coroutine tasks, timers and posted calls on the interface thread, in passes made by
 * run_ready, while one worker thread runs the background jobs. The ready queue, timers and job
 * completions refer to tasks weakly, so an entry whose task has ended is skipped when its turn
 * comes. What both threads touch sits in the Shared block under its mutex; the other members are
 * used without a lock and belong to the interface thread.
 */
#include "gui/exec/executor.h"

#include <algorithm>
#include <chrono>

namespace pelm::gui {

uint64_t SteadyClock::now_ms() const {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TaskHandle::cancel() {
  // A finished task, or one whose executor closed (and may be gone), has no frame left: there
  // is nothing to tell the executor.
  if (state_ && owner_ && state_->handle) owner_->cancel(state_);
  state_.reset();
}

void Waker::wake() {
  // The lifetime check comes before ex_->closed_ because ex_ dangles once the executor is
  // destroyed. Queuing empties task_, so a second wake does nothing.
  if (!ex_ || alive_.expired() || ex_->closed_ || task_.expired()) return;
  ex_->ready_.push_back(std::exchange(task_, {}));
}

bool TaskHandle::finished() const {
  return !state_ || !state_->handle;
}

Executor::Executor(Clock& clock) : clock_(clock), virtual_(dynamic_cast<VirtualClock*>(&clock)) {
  worker_ = std::jthread([shared = shared_] {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(shared->mu);
        shared->cv.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
        // Tested before the queue is read, so jobs still waiting when the executor is destroyed
        // never start.
        if (shared->stop) return;
        job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
      }
      // Runs unlocked: the job takes the same mutex itself to record its completion.
      job();
    }
  });
}

Executor::~Executor() {
  close();
  {
    std::lock_guard lock(shared_->mu);
    shared_->stop = true;
  }
  // Wakes an idle worker so it sees the stop flag; the jthread member then joins, so destruction
  // waits for a job already running.
  shared_->cv.notify_all();
}

TaskHandle Executor::spawn(Task task) {
  if (closed_ || !task.h_) return {};
  auto s = std::make_shared<TaskState>();
  // Takes the frame away from the Task, whose destructor would otherwise destroy it.
  s->handle = std::exchange(task.h_, {});
  s->handle.promise().state = s.get();
  tasks_.emplace(s.get(), s);
  ready_.push_back(s);
  return TaskHandle(this, s);
}

TimerHandle Executor::after(uint64_t delay_ms, std::function<void()> fn) {
  if (closed_) return {};
  auto slot = std::make_shared<TimerSlot>(TimerSlot{std::move(fn), false});
  uint64_t now = now_ms();
  // Saturates, since a wrapped sum would make a very long delay due at once.
  uint64_t deadline = delay_ms > UINT64_MAX - now ? UINT64_MAX : now + delay_ms;
  push_timer(deadline, {{}, slot});
  return TimerHandle(slot);
}

std::weak_ptr<TaskState> Executor::find_state(TaskState* state) const {
  auto it = tasks_.find(state);
  return it == tasks_.end() ? std::weak_ptr<TaskState>() : it->second;
}

void Executor::resume_at(uint64_t deadline, TaskState* state) {
  push_timer(deadline, {find_state(state), nullptr});
}

void Executor::push_timer(uint64_t deadline, TimerPayload p) {
  uint32_t slot;
  if (!free_payloads_.empty()) {
    slot = free_payloads_.back();
    free_payloads_.pop_back();
    payloads_[slot] = std::move(p);
  } else {
    slot = static_cast<uint32_t>(payloads_.size());
    payloads_.push_back(std::move(p));
  }
  // A four-way heap: half the depth of a binary one, and the children of a node share a cache
  // line or two, which is what a hundred thousand pending timers are bound by.
  TimerEntry e{deadline, seq_++, slot};
  size_t i = timers_.size();
  timers_.push_back(e);
  // Later parents move down into the gap and the new entry is written once, where the climb stops.
  // The children of i are 4i + 1 to 4i + 4, so entry 9 has parent (9 - 1) / 4 = 2.
  while (i > 0) {
    size_t parent = (i - 1) / 4;
    if (!(timers_[parent] > e)) break;
    timers_[i] = timers_[parent];
    i = parent;
  }
  timers_[i] = e;
}

// Needs a non-empty heap. The last entry is taken off and sinks from the root, with the earliest
// child moving up at each level.
Executor::TimerPayload Executor::pop_timer() {
  uint32_t slot = timers_.front().slot;
  TimerEntry last = timers_.back();
  timers_.pop_back();
  size_t n = timers_.size();
  if (n > 0) {
    size_t i = 0;
    for (;;) {
      size_t first = 4 * i + 1;
      if (first >= n) break;
      size_t best = first;
      for (size_t c = first + 1; c < std::min(first + 4, n); ++c)
        if (timers_[best] > timers_[c]) best = c;
      if (!(last > timers_[best])) break;
      timers_[i] = timers_[best];
      i = best;
    }
    timers_[i] = last;
  }
  // Moved out before the slot is freed, because the callback may add timers that reuse the slot or
  // reallocate the vector.
  TimerPayload p = std::move(payloads_[slot]);
  free_payloads_.push_back(slot);
  return p;
}

void Executor::post_background(std::function<void()> job, std::weak_ptr<TaskState> task) {
  std::shared_ptr<Shared> shared = shared_;
  {
    std::lock_guard lock(shared->mu);
    ++shared->in_flight;
    // The job runs on the worker; its completion is queued for the interface thread, which
    // alone resumes the task.
    shared->jobs.push_back([shared, job = std::move(job), task = std::move(task)] {
      job();
      std::function<void()> wake;
      {
        std::lock_guard inner(shared->mu);
        // Queuing the result and lowering the count under one lock keeps pending_background from
        // missing the job in between.
        shared->done.push_back({task});
        --shared->in_flight;
        wake = shared->wake;
        shared->cv.notify_all();
      }
      // Called on a copy after unlocking, so the callback may itself use the executor's locked
      // calls.
      if (wake) wake();
    });
  }
  // Notifies all because the worker and wait_background share this condition variable.
  shared->cv.notify_all();
}

void Executor::resume(const std::shared_ptr<TaskState>& s) {
  if (closed_ || !s->handle || s->cancelled || s->running) return;
  s->running = true;
  s->handle.resume();
  s->running = false;
  // A task cancelled during its own step is destroyed here, once it has suspended; the caller's
  // shared_ptr keeps the state valid throughout.
  if (s->cancelled || s->handle.done()) {
    s->handle.destroy();
    s->handle = {};
    tasks_.erase(s.get());
  }
}

void Executor::cancel(const std::shared_ptr<TaskState>& s) {
  s->cancelled = true;
  if (s->running) return;  // destroyed when it next suspends
  if (s->handle) {
    s->handle.destroy();
    s->handle = {};
  }
  tasks_.erase(s.get());
}

void Executor::fire(TimerPayload p) {
  if (p.slot) {
    if (!p.slot->cancelled && p.slot->fn) {
      // Moving the function out frees its captures after the call, even while a handle still holds
      // the slot.
      auto fn = std::move(p.slot->fn);
      fn();
    }
    return;
  }
  if (auto s = p.task.lock()) resume(s);
}

size_t Executor::run_ready() {
  size_t steps = 0;
  while (!closed_) {
    bool any = false;
    // Started tasks, in spawn order (a task spawned by a running one waits for the next pass).
    for (size_t n = ready_.size(); n > 0 && !closed_; --n) {
      auto w = std::move(ready_.front());
      ready_.pop_front();
      if (auto s = w.lock()) resume(s);
      ++steps;
      any = true;
    }
    uint64_t now = now_ms();
    while (!closed_ && !timers_.empty() && timers_.front().deadline <= now) {
      fire(pop_timer());
      ++steps;
      any = true;
    }
    std::vector<Done> done;
    std::vector<std::function<void()>> posted;
    {
      // Swapped out so that tasks and calls run without the mutex; what they post meanwhile is
      // picked up by the next pass.
      std::lock_guard lock(shared_->mu);
      done.swap(shared_->done);
      posted.swap(shared_->posted);
    }
    for (Done& d : done) {
      if (auto s = d.task.lock()) resume(s);
      ++steps;
      any = true;
    }
    for (auto& fn : posted) {
      if (closed_) break;
      fn();
      ++steps;
      any = true;
    }
    if (!any) break;
  }
  return steps;
}

void Executor::advance(uint64_t ms) {
  if (!virtual_) return;
  uint64_t target = virtual_->now_ms() + ms;
  // Starts newly spawned tasks first, so their sleeps count from the present time and not from the
  // target.
  run_ready();
  while (!closed_ && !timers_.empty() && timers_.front().deadline <= target) {
    virtual_->set(std::max(virtual_->now_ms(), timers_.front().deadline));
    run_ready();
  }
  // Covers the stretch after the last due timer: with timers at 10 and 30, advancing 29 from 0
  // stops at 10, then ends at 29.
  virtual_->set(target);
  run_ready();
}

std::optional<uint64_t> Executor::next_deadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.front().deadline;
}

std::optional<uint64_t> Executor::due_in_ms() const {
  if (closed_) return std::nullopt;
  if (!ready_.empty()) return 0;
  {
    std::lock_guard lock(shared_->mu);
    if (!shared_->done.empty() || !shared_->posted.empty()) return 0;
  }
  if (timers_.empty()) return std::nullopt;
  uint64_t now = now_ms(), at = timers_.front().deadline;
  return at > now ? at - now : 0;
}

void Executor::post(std::function<void()> fn) {
  std::function<void()> wake;
  {
    std::lock_guard lock(shared_->mu);
    // Reads the flag guarded by the mutex, not closed_, since other threads call this.
    if (shared_->closed) return;
    shared_->posted.push_back(std::move(fn));
    wake = shared_->wake;
  }
  if (wake) wake();
}

void Executor::set_wake(std::function<void()> wake) {
  std::lock_guard lock(shared_->mu);
  shared_->wake = std::move(wake);
}

bool Executor::wait_background(uint64_t timeout_ms) {
  std::unique_lock lock(shared_->mu);
  return shared_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return !shared_->done.empty(); });
}

size_t Executor::pending_background() const {
  std::lock_guard lock(shared_->mu);
  // A finished job still counts until run_ready collects its result.
  return shared_->in_flight + shared_->done.size();
}

void Executor::close() {
  // Set first, so that destructors run below cannot spawn tasks or add timers.
  closed_ = true;
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
    shared_->wake = nullptr;
    posted.swap(shared_->posted);
  }
  ready_.clear();
  timers_.clear();
  payloads_.clear();
  free_payloads_.clear();
  // Frames are destroyed here, on the interface thread; running background jobs finish into a
  // queue nobody reads any more.
  auto tasks = std::move(tasks_);
  // The loop walks a separate map because destroying a frame may drop task handles it holds, and
  // their cancel erases from tasks_.
  tasks_.clear();
  for (auto& [ptr, s] : tasks) {
    s->cancelled = true;
    // A task that called close itself is still running; resume destroys its frame when it
    // suspends.
    if (s->handle && !s->running) {
      s->handle.destroy();
      s->handle = {};
    }
  }
}

}  // namespace pelm::gui
