// Resolving image references against the project's asset folders.
#include <algorithm>
#include <system_error>

#include "editor/session/held.h"

namespace pelm::editor::session {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Not empty, no "://", not rooted or starting with "~", and made of plain names only: no ".."
// anywhere and no "." at the start. Empty parts ("a//b", "a/") and a "." after the first part
// are no parts at all, as path components count them.
bool plain_names(std::string_view ref) {
  if (ref.empty() || ref.find("://") != std::string_view::npos) return false;
  if (ref.front() == '/' || ref.front() == '~') return false;
  size_t start = 0;
  bool first = true;
  while (start <= ref.size()) {
    const size_t end = std::min(ref.find('/', start), ref.size());
    const std::string_view part = ref.substr(start, end - start);
    if (part == ".." || (first && part == ".")) return false;
    first = false;
    start = end + 1;
  }
  return true;
}

// The first of folder/rel and staging/rel that exists.
std::optional<fs::path> first_existing(const AssetRoots& r, const fs::path& rel) {
  for (const auto* root : {&r.folder, &r.staging})
    if (*root && present(**root / rel)) return **root / rel;
  return std::nullopt;
}

}  // namespace

fs::path AssetRoots::resolve(std::string_view reference) const {
  if (const auto a = aliases.find(std::string(reference)); a != aliases.end())
    if (auto found = first_existing(*this, a->second)) return *found;
  const fs::path ref{std::string(reference)};
  if (plain_names(reference)) {
    if (auto found = first_existing(*this, ref)) return *found;
    return folder ? *folder / ref : ref;
  }
  if (ref.is_absolute() || reference.find("://") != std::string_view::npos || !folder) return ref;
  return *folder / ref;
}

}  // namespace pelm::editor::session
