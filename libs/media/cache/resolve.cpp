/*
 * Turns an image reference into a path by one of two routes, picked by the confinement. An
 * unconfined reference is joined to the root as text and may name nothing that exists. A confined
 * one must first be spelled plainly; then the file and the folder are both made canonical and
 * compared, and any refusal or file system error comes back as nullopt.
 */
#include "media/cache/resolve.h"

#include <algorithm>
#include <system_error>

namespace pelm::media {

bool plain_names(std::string_view reference) {
  if (reference.empty() || reference.front() == '/') return false;
  if (reference.find('\0') != std::string_view::npos) return false;
  bool first = true;
  size_t start = 0;
  while (start <= reference.size()) {
    // Without a further slash, find gives npos and min turns it into the size, so start becomes
    // size + 1 and the loop ends after this part.
    size_t end = std::min(reference.find('/', start), reference.size());
    std::string_view part = reference.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return false;
    if (part == ".") {
      if (first) return false;
      continue;
    }
    first = false;
  }
  return !first;
}

bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    // Whole components are compared: folder /p/Asset does not hold /p/Assets/a.png, though its
    // text is a prefix.
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

std::optional<std::string> resolve(const std::optional<std::filesystem::path>& root,
                                   const Confinement& confinement, std::string_view reference) {
  if (std::holds_alternative<NotConfined>(confinement)) {
    // Joined as text, the way operator/ joins, in one allocation (this runs for every image
    // reference a renderer or the inspector looks up).
    if (!reference.empty() && reference.front() == '/') return std::string(reference);
    if (!root) return std::nullopt;
    const std::string& base = root->native();
    std::string joined;
    joined.reserve(base.size() + 1 + reference.size());
    joined = base;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += reference;
    return joined;
  }
  const auto* folder = std::get_if<std::filesystem::path>(&confinement);
  // ConfinedNowhere holds no path, so get_if gives null here.
  if (!folder || !plain_names(reference) || !root) return std::nullopt;
  std::error_code ec;
  std::filesystem::path file = std::filesystem::canonical(*root / reference, ec);
  if (ec) return std::nullopt;
  std::filesystem::path inside = std::filesystem::canonical(*folder, ec);
  if (ec) return std::nullopt;
  if (!lies_inside(file, inside) || !std::filesystem::is_regular_file(file, ec)) {
    return std::nullopt;
  }
  return std::move(file).native();
}

}  // namespace pelm::media
