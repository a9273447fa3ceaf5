#include "llm/cli/runner_test_support.h"

#include "llm/error/error_kind.h"

namespace pelm::llm::testing {

std::string describe(const AgentItem& item) {
  if (!item) return "error:" + std::string(debug_text(item.error().kind)) + ":" + item.error().detail.value_or("");
  if (auto* t = std::get_if<agent_event::Text>(&*item)) return "text:" + t->text;
  if (auto* f = std::get_if<agent_event::Finished>(&*item)) return "finished:" + f->outcome.model;
  return "other";
}

std::vector<std::string> collect(process::Run& run) {
  std::vector<std::string> out;
  while (auto item = run.items.recv()) out.push_back(describe(*item));
  run.group->wait_finished();
  return out;
}

}  // namespace pelm::llm::testing
