/*
 * Decides whether an autosave folder holds edits worth offering, and hands back its path if so.
 * recovery_in loads the project's own manifest and passes it to recovery_in_dir, which lists the
 * folder once and stops at the first sign: the name of a page file, then a differing page list,
 * then a differing design system. A folder or snapshot manifest that cannot be read counts as
 * nothing found.
 */
#include "editor/project/recovery.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "editor/project/internal/fs.h"
#include "editor/project/internal/sys.h"
#include "editor/project/internal/write_at.h"
#include "editor/project/page_id.h"
#include "editor/project/paths.h"

namespace pelm::editor::project {

namespace fs = std::filesystem;

namespace {

// A regular file's bytes: no link followed at its name, no blocking open, at most 64 MiB.
std::optional<std::string> read_file(const fs::path& dir, const std::string& name) {
  auto fd = internal::open_root(dir);
  if (!fd) return std::nullopt;
  auto text = internal::read_regular_at(fd->get(), name, internal::METADATA_LIMIT);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool page_list_changed(const fs::path& autosave, const std::vector<internal::DirName>& names,
                       const std::optional<Manifest>& current,
                       const std::optional<fs::path>& page_root) {
  const auto has = [&](const std::string& n) {
    return std::any_of(names.begin(), names.end(), [&](const auto& e) { return e.name == n; });
  };
  if (!has("project.json")) return false;
  const auto text = read_file(autosave, "project.json");
  if (!text) return false;
  auto snap = Manifest::parse(*text);
  if (!snap) return false;
  // Dropping an entry loses nothing when it is new to the current manifest, has no autosaved text
  // and its file already stands on disk. Without a page root no entry is dropped.
  const auto only_records_a_canvas = [&](const Entry& e) {
    if (current && std::any_of(current->pages.begin(), current->pages.end(),
                               [&](const Entry& c) { return c.id == e.id; }))
      return false;
    return !has(e.id.to_string() + ".bl") && made_for_file(e.id, e.file) && safe_rel_path(e.file) &&
           page_root && internal::type_no_follow(*page_root / e.file) == FileType::File;
  };
  std::erase_if(snap->pages, only_records_a_canvas);
  // Only the snapshot was thinned out, so a current page that is missing from it still counts as a
  // change.
  if (current) return !Manifest::same_pages(*current, *snap);
  // With no manifest to compare, a single page is no news: one entry gives false, two give true.
  return snap->pages.size() > 1;
}

bool design_systems_changed(const fs::path& autosave, const std::optional<fs::path>& styles_root) {
  const fs::path snap = autosave / "Styles";
  auto names = internal::list_names(snap);
  if (!names) return false;
  // Just the snapshot's names are visited, so a design system found only in the project is no
  // difference.
  for (const auto& n : *names) {
    const auto mine = read_file(snap, n.name);
    if (!styles_root) {
      if (mine) return true;
      continue;
    }
    const auto theirs = read_file(*styles_root / "Styles", n.name);
    // Two unreadable sides count as equal, one readable side as a difference.
    if (mine.has_value() != theirs.has_value() || (mine && *mine != *theirs)) return true;
  }
  return false;
}

}  // namespace

std::optional<fs::path> doc_autosave_dir(const fs::path& file) {
  const fs::path name = file.filename();
  const fs::path parent = file.parent_path();
  if (name.empty() || name == "." || name == ".." || parent.empty()) return std::nullopt;
  return parent / ".vyx" / "autosave" / name;
}

std::optional<fs::path> recovery_in(const fs::path& folder) {
  std::optional<Manifest> current;
  if (auto text = read_file(folder / ".vyx", "project.json")) {
    if (auto m = Manifest::parse(*text)) current = std::move(*m);
  }
  return recovery_in_dir(folder / ".vyx" / "autosave", current, folder, folder);
}

std::optional<fs::path> recovery_in_dir(const fs::path& autosave,
                                        const std::optional<Manifest>& current,
                                        const std::optional<fs::path>& styles_root,
                                        const std::optional<fs::path>& page_root) {
  auto names = internal::list_names(autosave);
  if (!names) return std::nullopt;
  for (const auto& n : *names) {
    // The length test demands a character before ".bl"; the page's text is not read.
    if (n.name.size() > 3 && n.name.ends_with(".bl") && n.name.front() != '.') return autosave;
  }
  if (page_list_changed(autosave, *names, current, page_root)) return autosave;
  if (design_systems_changed(autosave, styles_root)) return autosave;
  return std::nullopt;
}

}  // namespace pelm::editor::project
