#include "editor/session/design_systems.h"

#include <algorithm>
#include <atomic>
#include <memory>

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
  std::vector<std::shared_ptr<const props::SheetFile>> list = sheets.files;
  for (const auto& [name, text] : changes) {
    std::erase_if(list, [&](const auto& f) { return f->name == name; });
    if (!text) continue;
    auto parsed = doc::ds::parse(*text);
    if (!parsed) return std::unexpected(name + ".ds: " + parsed.error().text());
    list.push_back(std::make_shared<const props::SheetFile>(
        props::SheetFile{name, *text, std::move(*parsed)}));
  }
  DesignSystems out;
  out.sheets = props::install(std::move(list), &sheets);
  out.files.reserve(out.sheets.files.size());
  for (const auto& f : out.sheets.files) out.files.emplace_back(f->name, f->text);
  return out;
}

}  // namespace pelm::editor::session
