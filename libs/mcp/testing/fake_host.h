// A scripted tool host for the MCP tests: tools that answer text, an image, only a structured
// value, a host error of any kind, a tool failure, after a delay, when the test releases them,
// or never. It records every call with its client label and every call its caller abandoned.
//
//   auto host = std::make_shared<FakeHost>();
//   ... a client calls "held" ...
//   host->wait_for_calls(1);
//   host->release_held();                   // answers "released"
//   EXPECT_EQ(host->calls()[0].client, "mcp#0a1b2c3d");
//
// Tools and their arguments:
//   "text"        {"text": s}   answers s (default "hello")
//   "image"                     one PNG image part
//   "structured"                only a structured value {"rows": 3} (has an output schema)
//   "fail"        {"kind": k}   a host error of kind k (an ErrorKind name) with message "x"
//   "tool_error"                a tool failure: isError with "the tool failed"
//   "slow"        {"ms": n}     answers "slow" after n milliseconds (default 100)
//   "held"                      answers when the test releases it
//   "never"                     never answers
//   "abandons"                  answers the number of abandoned calls so far, as text
//   "bad_utf8"                  answers text holding invalid UTF-8
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/api/tool_host.h"

namespace pelm::mcp::testing {

class FakeHost : public agent::api::ToolHost {
 public:
  FakeHost();
  ~FakeHost() override;

  std::vector<agent::api::ToolSpec> tools() const override;
  agent::api::PendingCall call(agent::api::ToolCall call) override;
  // A short fixed text, so that answers stay readable in the tests' tables.
  std::string instructions() const override { return "Use the fake tools."; }

  std::vector<agent::api::ToolCall> calls() const;
  // The calls whose caller dropped the pending answer before it came.
  std::vector<agent::api::ToolCall> abandoned() const;
  size_t held() const;

  // Answers every held call (or the first `n`) with "released"; the count answered.
  size_t release_held(size_t n = SIZE_MAX);

  bool wait_for_calls(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool wait_for_abandons(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Waiting;
  void watch(std::stop_token stop);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<agent::api::ToolCall> calls_;
  std::vector<agent::api::ToolCall> abandoned_;
  std::vector<std::unique_ptr<Waiting>> waiting_;  // held, never and slow calls
  std::jthread watcher_;
};

}  // namespace pelm::mcp::testing
