// Reading a `ChatStream` to its end in tests, never waiting forever.
//
//   Outcome o = drain(stream);                 // every item, within 20 s
//   EXPECT_EQ(o.text, "Hello");  EXPECT_TRUE(o.finished);
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "llm/http/chat_stream.h"

namespace pelm::llm::testing {

struct Outcome {
  std::vector<StreamItem> items;
  std::string text;                       // the text deltas joined
  std::vector<event::Retrying> retries;
  std::optional<LlmError> error;          // the terminal error
  bool finished = false;                  // a Finished event arrived
  bool timed_out = false;                 // the stream did not end in time
};

// Reads until the stream ends or `timeout` passes; `on_item` sees each item as it comes and may
// cancel the stream.
Outcome drain(ChatStream& s, std::chrono::milliseconds timeout = std::chrono::seconds(20),
              const std::function<void(const StreamItem&, ChatStream&)>& on_item = {});

}  // namespace pelm::llm::testing

namespace pelm::llm::testing {

// The threads of this process named "llm-http", as the system lists them.
size_t llm_http_threads();
// Waits until at most `n` of them are left; false on timeout.
bool wait_llm_http_threads(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace pelm::llm::testing
