// The application's one tool-call channel over the full tool catalogue.
//
//   auto [handle, queue] = agent::channel(queue::QueueLimits{});   // 64 calls, 1 MiB, 60 s
#pragma once

#include "agent/queue/queue.h"

namespace pelm::agent {

std::pair<std::shared_ptr<queue::AgentHandle>, queue::AgentQueue> channel(queue::QueueLimits limits);

}  // namespace pelm::agent
