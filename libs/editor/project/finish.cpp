// Completion of interrupted saves on open, and the trashing of files no page uses.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "editor/project/internal/sys.h"
#include "editor/project/internal/write_at.h"
#include "editor/project/paths.h"
#include "editor/project/staged.h"

namespace pelm::editor::project {

namespace fs = std::filesystem;
using internal::Fd;
using internal::sys;

namespace {

// The plan's obsolete files that stay inside the project; a damaged plan counts as empty.
std::vector<std::string> read_plan(int staged_fd) {
  std::vector<std::string> out;
  auto text = internal::read_regular_at(staged_fd, "plan.json", internal::METADATA_LIMIT);
  if (!text) return out;
  // With exceptions switched off, broken text gives a discarded value instead of throwing.
  const auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  const auto it = j.find("obsolete");
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    // These names decide what may be trashed, so entries that are not strings or not safe relative
    // paths are dropped one by one; the rest still count.
    if (e.is_string() && safe_rel_path(e.get_ref<const std::string&>()))
      out.push_back(e.get<std::string>());
  }
  return out;
}

// A link is not followed, so it does not count as a regular file.
bool is_regular_at(int dirfd, const std::string& name) {
  struct stat st {};
  return sys().stat_at(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Moves one staged entry to `rel` below the project folder, never through a linked folder.
bool move_in(int root_fd, int from_dir, const std::string& from, std::string_view rel,
             const fs::path& root) {
  // Missing folders are created on the way, and the rename replaces a file already at the
  // destination. False leaves the staged entry where it was.
  const auto [folder, name] = internal::split_rel(rel);
  auto dir = internal::open_chain(root_fd, folder, true, root / rel);
  if (!dir) return false;
  return sys().rename(from_dir, from.c_str(), dir->get(), name.c_str(), 0) == 0;
}

// Completes the save staged in `token`; true when everything was moved.
bool complete(int root_fd, int staging_fd, const std::string& token, const fs::path& root,
              const Manifest& manifest, const Trash& trash, Finished& out) {
  const fs::path staged_path = staging_dir(root, token);
  const int raw = internal::open_dir_at(staging_fd, token.c_str());
  if (raw < 0) return true;  // a link or a file under the token: nothing staged
  Fd staged(raw);
  // `out` also holds what earlier calls added, so success is judged by whether it grew.
  const size_t kept_before = out.pages.size() + out.design_systems.size();
  for (const auto& e : manifest.pages) {
    const std::string name = e.id.to_string() + ".bl";
    // No staged file for this page means nothing to move. This lets a run that was cut short be
    // repeated: pages already moved are passed over.
    if (!is_regular_at(staged.get(), name)) continue;
    // A page that cannot be moved stays in staging and is reported with its path there, so its
    // content is not lost.
    if (linked_folder(root, e.file) || !move_in(root_fd, staged.get(), name, e.file, root))
      out.pages.push_back({e.id, staged_path / name});
  }
  const int sraw = internal::open_dir_at(staged.get(), "Styles");
  if (sraw >= 0) {
    Fd styles(sraw);
    auto names = sys().list(styles.get());
    for (const auto& n : names ? *names : std::vector<internal::DirName>{}) {
      // The length test rules out a bare ".ds", which would leave an empty name; "Main.ds" is
      // reported as "Main".
      if (n.name.size() <= 3 || !n.name.ends_with(".ds") || n.type != FileType::File) continue;
      if (!move_in(root_fd, styles.get(), n.name, "Styles/" + n.name, root))
        out.design_systems.push_back(
            {n.name.substr(0, n.name.size() - 3), staged_path / "Styles" / n.name});
    }
  }
  internal::sync_folder(root_fd);
  // With something left behind, neither trashing nor cleaning up may happen: the staging still
  // holds the only copy of the new content, and the plan is needed for the next attempt.
  if (out.pages.size() + out.design_systems.size() != kept_before) return false;
  std::vector<std::string> current;
  for (const auto& e : manifest.pages) current.push_back(e.file);
  // The plan lies inside the staging, so it must be read before the tree is removed.
  remove_obsolete(root, read_plan(staged.get()), current, trash);
  staged.reset();
  internal::remove_tree_at(staging_fd, token);
  return true;
}

}  // namespace

Finished finish_staged(const fs::path& root, const Manifest& manifest, const Trash& trash) {
  Finished out;
  auto top = internal::open_root(root);
  if (!top) return out;
  const int vraw = internal::open_dir_at(top->get(), ".vyx");
  if (vraw < 0) return out;
  // The lock below is taken on this descriptor, so `vyx` must stay open until the work is done;
  // closing it lets the lock go.
  Fd vyx(vraw);
  // A save in progress in another program owns the staging until it lets go.
  if (sys().lock(vyx.get(), LOCK_EX | LOCK_NB) != 0) return out;
  const int sraw = internal::open_dir_at(vyx.get(), "staging");
  if (sraw < 0) return out;
  Fd staging(sraw);
  auto names = sys().list(staging.get());
  if (!names) return out;
  bool all_done = true;
  for (const auto& n : *names) {
    // Only the save named in the manifest is completed. Other entries, stray files included, are
    // deleted, which is why the lock must be held first.
    if (manifest.save && *manifest.save == n.name && n.type == FileType::Dir) {
      all_done &= complete(top->get(), staging.get(), n.name, root, manifest, trash, out);
    } else {
      internal::remove_tree_at(staging.get(), n.name);
    }
  }
  staging.reset();
  // Removes the folder only if it is empty; a failure is ignored, and the next open meets the
  // folder again.
  if (all_done) sys().unlink(vyx.get(), "staging", AT_REMOVEDIR);
  return out;
}

void remove_obsolete(const fs::path& root, std::span<const std::string> obsolete,
                     std::span<const std::string> current_files, const Trash& trash) {
  for (const auto& rel : obsolete) {
    if (std::find(current_files.begin(), current_files.end(), rel) != current_files.end()) continue;
    if (linked_folder(root, rel)) continue;
    const fs::path at = root / rel;
    // A file already gone is skipped, as are folders and links.
    if (internal::type_no_follow(at) != FileType::File) continue;
    const std::string folded = fold(rel);
    bool used = false;
    for (const auto& cur : current_files) {
      const fs::path cur_at = root / cur;
      // A different spelling can still mean a file in use. Either both paths reach the same file,
      // or the names fold alike and nothing exists at the current name, so the old file may be the
      // page's only copy.
      if (same_file(at, cur_at) ||
          (fold(cur) == folded && !internal::type_no_follow(cur_at).has_value())) {
        used = true;
        break;
      }
    }
    // Without a trash function nothing is removed. Its result is ignored, so a file that could not
    // be trashed simply stays.
    if (!used && trash) (void)trash(at);
  }
}

}  // namespace pelm::editor::project
