// The "llm-http" thread's loop: one libcurl multi handle, the request tasks that run on it, and
// the command queue through which other threads start, resume and abort tasks. Other threads
// only `post`; everything else runs on the loop's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

namespace pelm::llm::internal {

class RequestTask;

using Clock = std::chrono::steady_clock;

struct Command {
  enum class Kind { Spawn, Resume, Abort };
  Kind kind = Kind::Spawn;
  uint64_t id = 0;
  std::unique_ptr<RequestTask> task;  // Spawn only
};

class Runtime {
 public:
  static std::expected<std::shared_ptr<Runtime>, std::string> create();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // Any thread: queues a command and wakes the loop.
  void post(Command c);
  // Any thread: the loop ends at its next turn and drops every task left.
  void request_stop();
  // Runs until stopped; called on "llm-http" only.
  void run();

  CURLM* multi() const { return multi_; }
  uint64_t next_task_id();

  // Transfer handles, reused from one request to the next (loop thread only).
  CURL* take_easy();
  void give_easy(CURL* easy);

 private:
  explicit Runtime(CURLM* multi) : multi_(multi) {}
  bool apply_commands();
  void finish_transfers();
  void fire_deadlines();
  void drop_done_tasks();
  int poll_timeout_ms() const;

  CURLM* multi_;
  std::mutex mu_;
  std::vector<Command> commands_;
  bool stop_ = false;
  uint64_t last_id_ = 0;
  std::unordered_map<uint64_t, std::unique_ptr<RequestTask>> tasks_;
  std::vector<CURL*> spare_easy_;
};

// True on the "llm-http" thread of any client.
bool on_runtime_thread();

// Holds the thread; dropping it stops the loop. Dropped on the thread itself, it lets the
// thread end on its own rather than joining it.
class RuntimeThread {
 public:
  RuntimeThread(std::shared_ptr<Runtime> runtime, std::jthread thread)
      : runtime_(std::move(runtime)), thread_(std::move(thread)) {}
  RuntimeThread(RuntimeThread&&) = default;
  ~RuntimeThread();

 private:
  std::shared_ptr<Runtime> runtime_;
  std::jthread thread_;
};

}  // namespace pelm::llm::internal
