#include "llm/cli/runner_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "llm/error/error_kind.h"

namespace pelm::llm::testing {

std::vector<int> child_ids() {
  std::vector<int> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream in(e.path() / "stat");
    std::string text;
    if (!std::getline(in, text) || text.rfind(')') == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + text.rfind(')') + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
      out.push_back(std::stoi(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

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
