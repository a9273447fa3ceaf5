/*
 * Runs the requests on one thread around a libcurl multi handle. Other threads reach a task by
 * posting commands, which wake the poll. Each pass applies commands, moves transfers, reports
 * finished ones, fires deadlines and drops done tasks, then sleeps until libcurl or a deadline
 * needs it. A stop request ends the loop at its next pass.
 */
#include "llm/http/internal/runtime.h"

#include <algorithm>
#include <climits>

#include "llm/http/internal/request_task.h"

namespace pelm::llm::internal {
namespace {

// Set by `run` for its own thread; it stays false on others.
thread_local bool g_on_runtime_thread = false;

}  // namespace

bool on_runtime_thread() { return g_on_runtime_thread; }

std::expected<std::shared_ptr<Runtime>, std::string> Runtime::create() {
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(std::string("cannot create the transfer loop"));
  return std::shared_ptr<Runtime>(new Runtime(multi));
}

Runtime::~Runtime() {
  // Must precede the cleanup below, since a task returns its easy handle to `spare_easy_` and
  // still needs `multi_`.
  tasks_.clear();  // each task takes its transfer out of the loop first
  commands_.clear();
  for (CURL* e : spare_easy_) curl_easy_cleanup(e);
  curl_multi_cleanup(multi_);
}

CURL* Runtime::take_easy() {
  if (spare_easy_.empty()) return curl_easy_init();
  CURL* e = spare_easy_.back();
  spare_easy_.pop_back();
  return e;
}

void Runtime::give_easy(CURL* easy) {
  constexpr size_t KEEP = 8;
  curl_easy_reset(easy);  // every option goes; the next request sets its own
  if (spare_easy_.size() < KEEP) spare_easy_.push_back(easy);
  else curl_easy_cleanup(easy);
}

uint64_t Runtime::next_task_id() {
  std::lock_guard lock(mu_);
  return ++last_id_;
}

void Runtime::post(Command c) {
  Command dropped;  // a task posted after the stop goes here, outside the lock
  {
    std::lock_guard lock(mu_);
    // Destroying a task may release the last client, whose `RuntimeThread` calls `request_stop`
    // and locks `mu_` again; under this lock that would deadlock.
    if (stop_) dropped = std::move(c);
    else commands_.push_back(std::move(c));
  }
  curl_multi_wakeup(multi_);
}

void Runtime::request_stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  curl_multi_wakeup(multi_);
}

bool Runtime::apply_commands() {
  std::vector<Command> commands;
  {
    std::lock_guard lock(mu_);
    if (stop_) return false;
    // Taking the whole batch lets other threads post while the tasks run.
    commands.swap(commands_);
  }
  for (Command& c : commands) {
    switch (c.kind) {
      case Command::Kind::Spawn: {
        // Moving the pointer into the map leaves the task where it is, so this reference stays
        // valid.
        RequestTask& t = *c.task;
        tasks_.emplace(c.id, std::move(c.task));
        t.run(*this);
        break;
      }
      case Command::Kind::Resume:
        if (auto it = tasks_.find(c.id); it != tasks_.end()) it->second->on_room();
        break;
      case Command::Kind::Abort:
        if (auto it = tasks_.find(c.id); it != tasks_.end()) it->second->abort();
        break;
    }
  }
  return true;
}

void Runtime::finish_transfers() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    void* task = nullptr;
    curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &task);
    // Copied first: the message is invalid once `on_transfer_done` removes the handle.
    const CURLcode code = m->data.result;
    if (task) static_cast<RequestTask*>(task)->on_transfer_done(code);
  }
}

void Runtime::fire_deadlines() {
  const Clock::time_point now = Clock::now();
  // Handlers only mark a task Done; erasing waits for `drop_done_tasks`, so this iteration stays
  // valid.
  for (auto& [id, t] : tasks_)
    if (auto d = t->deadline(); d && *d <= now) t->on_deadline();
}

void Runtime::drop_done_tasks() {
  std::erase_if(tasks_, [](const auto& entry) { return entry.second->done(); });
}

int Runtime::poll_timeout_ms() const {
  long curl_ms = -1;
  curl_multi_timeout(multi_, &curl_ms);
  long long ms = curl_ms < 0 ? 1000 : curl_ms;
  const Clock::time_point now = Clock::now();
  for (const auto& [id, t] : tasks_)
    if (auto d = t->deadline()) {
      // Rounded up so the poll does not wake just before the deadline: 80.3 ms left gives 81. An
      // overdue deadline gives 0, and no wait exceeds one second.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*d - now).count();
      ms = std::min<long long>(ms, std::max<long long>(left, 0));
    }
  return int(std::clamp<long long>(ms, 0, 1000));
}

void Runtime::run() {
  g_on_runtime_thread = true;
  while (apply_commands()) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    finish_transfers();
    fire_deadlines();
    finish_transfers();
    drop_done_tasks();
    curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(), nullptr);
  }
  // Stopped: the remaining tasks go with the loop, on this thread.
  tasks_.clear();
}

RuntimeThread::~RuntimeThread() {
  if (!runtime_) return;
  runtime_->request_stop();
  if (!thread_.joinable()) return;
  // A task holds its client, so the last reference may go on the loop thread, which cannot join
  // itself.
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

}  // namespace pelm::llm::internal
