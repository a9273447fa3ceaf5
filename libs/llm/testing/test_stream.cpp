#include "llm/testing/test_stream.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <mutex>

namespace pelm::llm::testing {

Outcome drain(ChatStream& s, std::chrono::milliseconds timeout,
              const std::function<void(const StreamItem&, ChatStream&)>& on_item) {
  struct Wake {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
  };
  auto wake = std::make_shared<Wake>();
  s.set_on_ready([wake] {
    std::lock_guard lock(wake->mu);
    wake->ready = true;
    wake->cv.notify_all();
  });
  Outcome o;
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::optional<StreamItem> item = s.try_next();
    if (!item) {
      if (s.ended()) break;
      std::unique_lock lock(wake->mu);
      if (!wake->cv.wait_until(lock, until, [&] { return wake->ready; })) {
        o.timed_out = true;
        s.cancel();
        break;
      }
      wake->ready = false;
      continue;
    }
    if (item->has_value()) {
      if (auto* t = std::get_if<event::Text>(&**item)) o.text += t->delta.view();
      if (auto* r = std::get_if<event::Retrying>(&**item)) o.retries.push_back(*r);
      if (std::holds_alternative<event::Finished>(**item)) o.finished = true;
    } else {
      o.error = item->error();
    }
    o.items.push_back(*item);
    if (on_item) on_item(o.items.back(), s);
  }
  s.set_on_ready({});
  return o;
}

}  // namespace pelm::llm::testing

namespace pelm::llm::testing {

size_t llm_http_threads() {
  size_t n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "llm-http") ++n;
  }
  return n;
}

bool wait_llm_http_threads(size_t n, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (llm_http_threads() > n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pelm::llm::testing
