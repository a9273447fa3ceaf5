// The side of a `ChatStream` that knows about its request task.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "llm/http/chat_stream.h"

namespace pelm::llm::internal {

class Runtime;

// Aborts one request task, if the loop is still there.
struct TaskHandle {
  std::weak_ptr<Runtime> runtime;
  uint64_t id = 0;
  void abort() const;
};

enum : uint8_t { RUNNING = 0, CANCELLED = 1, ENDED = 2 };

struct StreamControl {
  std::mutex mu;
  std::optional<TaskHandle> task;
  std::atomic<uint8_t> state{RUNNING};

  static ChatStream make(base::Receiver<StreamItem> rx, std::optional<TaskHandle> task);
};

}  // namespace pelm::llm::internal
