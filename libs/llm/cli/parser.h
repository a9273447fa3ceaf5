// The interface of an agent's output parser: the runner hands it each JSON object line of the
// child's standard output, and asks it to explain a run whose output ended without a result.
//
//   class MyParser final : public process::Parser {
//     void line(const json::Value& v, std::vector<AgentItem>& out) override { ... }
//     bool finished() const override { return done_; }
//     LlmError end(bool known, int status, std::string_view err) override { ... }
//   };
#pragma once

#include <string_view>
#include <vector>

#include "json/value.h"
#include "llm/cli/agent_event.h"

namespace pelm::llm::process {

class Parser {
 public:
  virtual ~Parser() = default;
  // Appends zero or more items for one JSON object line.
  virtual void line(const json::Value& value, std::vector<AgentItem>& out) = 0;
  // True once the agent has reported its final result.
  virtual bool finished() const = 0;
  // The error for output that ended without a terminal item; `status` is a raw wait status.
  virtual LlmError end(bool status_known, int status, std::string_view stderr_text) = 0;
};

}  // namespace pelm::llm::process
