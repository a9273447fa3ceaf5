// A parser for the fake agents of the runner and driver tests. Lines:
//   {"type":"text","text":"…"}       → Text
//   {"type":"result","model":"…"}    → Finished
//   {"type":"error","message":"…"}   → error_from(the message)
//   {"type":"final"}                 → no item; `finished` turns true
// `end` gives `Protocol` "ended with <exit words>[: <stderr detail>]".
#pragma once

#include <memory>
#include <string>

#include "llm/cli/parser.h"

namespace pelm::llm::testing {

// `stderr_sink`, when given, receives the standard error text `end` was handed.
std::unique_ptr<process::Parser> test_agent_parser(ProviderKind kind = ProviderKind::ClaudeCode,
                                                   std::shared_ptr<std::string> stderr_sink = nullptr);

}  // namespace pelm::llm::testing
