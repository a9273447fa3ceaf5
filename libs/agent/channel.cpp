/*
 * Opens the tool-call channel over the whole tool catalogue, leaving clock and timer at their
 * defaults.
 */
#include "agent/channel.h"

#include "agent/specs/catalogue.h"

namespace pelm::agent {

std::pair<std::shared_ptr<queue::AgentHandle>, queue::AgentQueue> channel(queue::QueueLimits limits) {
  return queue::channel(specs::tool_specs(), limits);
}

}  // namespace pelm::agent
