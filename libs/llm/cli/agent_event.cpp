/*
 * Tests for an error first, since only a value may be dereferenced.
 */
#include "llm/cli/agent_event.h"

namespace pelm::llm {

bool is_terminal(const AgentItem& item) {
  return !item.has_value() || std::holds_alternative<agent_event::Finished>(*item);
}

}  // namespace pelm::llm
