// The one interface through which every caller reaches the design tools: the in-app chat turn,
// a command-line agent's turn and the MCP servers. `instructions` and `server_info` have the
// answers every host gives; a host overrides `tools` and `call`.
//
//   PendingCall pending = host.call(ToolCall{.name = "init"});
//   CallResult answer = pending.wait();
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/api/pending_call.h"
#include "agent/api/tool_types.h"

namespace pelm::agent::api {

// The instructions every host gives its clients (1,080 bytes).
std::string_view instructions_text();

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The definitions offered to this host's caller; the caller owns the copy.
  virtual std::vector<ToolSpec> tools() const = 0;
  virtual PendingCall call(ToolCall call) = 0;
  // A fresh copy of `instructions_text()`.
  virtual std::string instructions() const;
  // `ServerInfo{}`: "vyx-design", "Vyx Design", "0.1.0".
  virtual ServerInfo server_info() const;
};

}  // namespace pelm::agent::api
