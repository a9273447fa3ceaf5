#include "editor/session/design_systems.h"

#include <algorithm>
#include <atomic>

#include "doc/ds/parse.h"

namespace pelm::editor::session {

namespace {
std::atomic<uint64_t> GENERATIONS{1};
}  // namespace

uint64_t DesignSystems::next_generation() {
  return GENERATIONS.fetch_add(1, std::memory_order_relaxed);
}

const std::string* DesignSystems::text_of(const std::string& name) const {
  auto it = std::ranges::find(files, name, &std::pair<std::string, std::string>::first);
  return it == files.end() ? nullptr : &it->second;
}

std::expected<DesignSystems, std::string> DesignSystems::with_files(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const {
  DesignSystems out{files};
  for (const auto& [name, text] : changes) {
    auto it = std::ranges::find(out.files, name, &std::pair<std::string, std::string>::first);
    if (!text) {
      if (it != out.files.end()) out.files.erase(it);
      continue;
    }
    if (auto parsed = doc::ds::parse(*text); !parsed)
      return std::unexpected(name + ".ds: " + parsed.error().text());
    if (it != out.files.end())
      it->second = *text;
    else
      out.files.emplace_back(name, *text);
  }
  return out;
}

}  // namespace pelm::editor::session
