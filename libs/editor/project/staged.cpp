/*
 * Saves a project so that replacing ".vyx/project.json" is the one moment at which the new state
 * takes effect. save_staged checks the job, opens and locks ".vyx", and lets stage_and_commit
 * write the files under a fresh token and replace the manifest; move_all then renames them into
 * place. SaveDirs carries the open folders and the token through these steps. A failure before the
 * replacement goes through discard, while a later one becomes a warning in the report, because the
 * manifest by then names the staged files.
 */
#include "editor/project/staged.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "editor/project/internal/sys.h"
#include "editor/project/internal/text.h"
#include "editor/project/internal/write_at.h"
#include "editor/project/paths.h"

namespace pelm::editor::project {

namespace fs = std::filesystem;
using internal::err;
using internal::Fd;
using internal::sys;

fs::path staging_dir(const fs::path& root, std::string_view token) {
  return root / ".vyx" / "staging" / std::string(token);
}

fs::path staged_page(const fs::path& staged, PageId id) {
  return staged / (id.to_string() + ".bl");
}

// An empty list closes on the same line as "[]"; otherwise each entry gets its own line, with the
// comma written before every entry but the first.
std::string plan_json(std::span<const std::string> obsolete) {
  std::string out = "{\n  \"obsolete\": [";
  for (size_t i = 0; i < obsolete.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    internal::append_json_string(out, obsolete[i]);
  }
  out += obsolete.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

Done write_plan(const fs::path& staged, std::span<const std::string> obsolete) {
  auto dir = internal::open_root(staged);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return internal::write_synced_at(dir->get(), "plan.json", plan_json(obsolete),
                                   staged / "plan.json");
}

// A page is skipped only when it has no unsaved changes, is not broken, is known under this very
// file, and that file is still a regular one on disk.
bool save_writes_page(const UnsavedFacts& unsaved, bool broken, const KnownFiles& known, PageId id,
                      std::string_view file, bool file_is_regular) {
  if (has_unsaved_changes(unsaved) || broken) return true;
  const auto it = known.find(id);
  // A page known as "A.vyx" that now has the file "B.vyx" is written even if its text did not
  // change, since the new path needs its own copy.
  if (known.empty() || it == known.end() || it->second != file) return true;
  return !file_is_regular;
}

namespace {

constexpr const char* SAVE_LOCKED = "another program is saving this project";

// Step 1: every page file is one the manifest reader takes back and no two pages share a file;
// design-system names must be plain file names.
Done refuse_clashes(const SaveJob& job) {
  // Keys are folded, so two names that differ in spelling but fold to the same text are refused as
  // one file.
  std::unordered_set<std::string> seen;
  for (const auto& p : job.pages) {
    // A file the next open would drop (a hidden name, too deep a path) would lose the page.
    if (!safe_rel_path(p.file))
      return std::unexpected(
          IoError::invalid_input("a page file cannot be kept in the project", job.root / p.file));
    if (!seen.insert(fold(p.file)).second)
      return std::unexpected(IoError::invalid_input("two pages have this file", job.root / p.file));
  }
  for (const auto& s : job.design_systems) {
    // The extension is added before the check because the full name is what gets written.
    if (!safe_file_name(s.name + ".ds"))
      return std::unexpected(
          IoError::invalid_input("a design system name cannot be a file name", s.name));
  }
  return {};
}

// Any page's known file counts, not just that of the page being saved, so two pages can trade
// files: with A.vyx and B.vyx both known, each may be written over the other.
bool is_known_canvas(const SaveJob& job, const std::string& file) {
  for (const auto& [id, known] : job.known) {
    if (known == file || same_file(job.root / known, job.root / file)) return true;
  }
  return false;
}

// Step 2: nothing that is not ours stands where a page goes.
Done refuse_in_the_way(const SaveJob& job) {
  for (const auto& p : job.pages) {
    // A page that is not written will not be moved, so whatever stands at its path stays
    // untouched.
    if (!p.write) continue;
    const fs::path at = job.root / p.file;
    if (linked_folder(job.root, p.file))
      return std::unexpected(IoError::invalid_input(internal::LINKED_FOLDER, at));
    const auto type = internal::type_no_follow(at);
    // No type means nothing was found there, and the path is free.
    if (!type) continue;
    if (*type == FileType::Symlink)
      return std::unexpected(IoError::invalid_input(internal::LINKED_FILE, at));
    if (*type == FileType::Dir)
      return std::unexpected(IoError::invalid_input("a folder is in the way", at));
    if (*type != FileType::File || !is_known_canvas(job, p.file))
      return std::unexpected(IoError::invalid_input(
          "a file that is not one of the project's canvases is in the way", at));
  }
  return {};
}

// Takes the project's save lock on ".vyx", waiting at most a second.
Done lock_for_save(int vyx_fd, const fs::path& vyx) {
  // The steady clock keeps the wait at a second even if the system time is changed meanwhile.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    // LOCK_NB makes a held lock return at once, so the deadline below is reached. The lock goes
    // with the open descriptor, which has to stay open for the whole save.
    const int r = sys().lock(vyx_fd, LOCK_EX | LOCK_NB);
    if (r == 0) return {};
    if (r != -EWOULDBLOCK) return std::unexpected(IoError::os(err(r), vyx));
    // Checked after a failed try, so the lock is attempted at least once.
    if (std::chrono::steady_clock::now() >= until)
      return std::unexpected(IoError::invalid_input(SAVE_LOCKED, vyx));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Finds the files that pages were known under but that no page of this save uses. With A.vyx and
// B.vyx known and pages at A.vyx and C.vyx, the result is B.vyx.
std::vector<std::string> obsolete_files(const SaveJob& job) {
  std::unordered_set<std::string> used;
  for (const auto& p : job.pages) used.insert(p.file);
  std::vector<std::string> out;
  for (const auto& [id, file] : job.known) {
    if (!used.contains(file)) out.push_back(file);
  }
  // The map has no fixed order, so sorting keeps the plan's text stable; it also brings duplicates
  // together, and unique removes only neighbours.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Done os_fail(int r, const fs::path& p) {
  if (r < 0) return std::unexpected(IoError::os(err(r), p));
  return {};
}

// The open folders of one save.
struct SaveDirs {
  // Opened from left to right as the save proceeds, so after an early failure the later ones may
  // still be unset; discard tests for that.
  Fd root, vyx, staging, staged;
  fs::path staged_path;
  std::string token;
};

// Steps 5 and 6: every page and design system and the plan into staging, all synced up to
// ".vyx"; then the write probe.
Done stage_all(const SaveJob& job, SaveDirs& d, const std::vector<std::string>& obsolete) {
  // Tells whether a page or design system was staged; without one there is nothing to move and no
  // probe is needed.
  bool any = false;
  for (const auto& p : job.pages) {
    if (!p.write) continue;
    const std::string name = p.id.to_string() + ".bl";
    auto w = internal::write_synced_at(d.staged.get(), name, p.bytes, d.staged_path / name);
    if (!w) return w;
    any = true;
  }
  if (!job.design_systems.empty()) {
    const fs::path styles = d.staged_path / "Styles";
    auto dir = internal::open_chain(d.staged.get(), "Styles", true, styles);
    if (!dir) return std::unexpected(std::move(dir.error()));
    for (const auto& s : job.design_systems) {
      auto w = internal::write_synced_at(dir->get(), s.name + ".ds", s.bytes, styles / s.name);
      if (!w) return w;
    }
    // The folder is synced besides its files, so that their names are durable too before the
    // commit.
    if (auto r = os_fail(internal::sync_folder(dir->get()), styles); !r) return r;
    any = true;
  }
  // Written even when nothing is obsolete, so a committed token has a plan beside its files.
  auto plan = internal::write_synced_at(d.staged.get(), "plan.json", plan_json(obsolete),
                                        d.staged_path / "plan.json");
  if (!plan) return plan;
  // The staged folder, the staging area holding it and ".vyx" holding that: all durable before
  // the manifest may name the token.
  if (auto r = os_fail(internal::sync_folder(d.staged.get()), d.staged_path); !r) return r;
  if (auto r = os_fail(internal::sync_folder(d.staging.get()), d.staged_path); !r) return r;
  if (auto r = os_fail(internal::sync_folder(d.vyx.get()), d.staged_path); !r) return r;
  if (!any) return {};
  // Creating and removing an empty file shows that the project folder accepts writes while the
  // save can still fail cleanly. discard builds the same name, so the two must change together.
  const std::string probe = ".vyx-probe-" + d.token;
  auto w = internal::write_synced_at(d.root.get(), probe, "", job.root / probe);
  if (!w) return w;
  return os_fail(sys().unlink(d.root.get(), probe.c_str(), 0), job.root / probe);
}

// Undoes a save that failed before its commit: the probe, the staged folder, an empty staging.
void discard(SaveDirs& d) {
  if (!d.vyx.ok()) return;
  // The probe can be left over when its own write or removal was what failed; otherwise this call
  // finds nothing and its result is ignored.
  if (d.root.ok()) sys().unlink(d.root.get(), (".vyx-probe-" + d.token).c_str(), 0);
  if (d.staging.ok()) internal::remove_tree_at(d.staging.get(), d.token);
  // AT_REMOVEDIR removes only an empty folder, so staging that holds another token's files
  // survives.
  sys().unlink(d.vyx.get(), "staging", AT_REMOVEDIR);
}

// Lists all pages, including those not written in this save, and records the token that ties the
// manifest to its staged folder.
Manifest manifest_of(const SaveJob& job, const std::string& token) {
  Manifest m;
  m.current = job.current;
  m.save = token;
  for (const auto& p : job.pages) m.pages.push_back({p.name, p.file, p.id});
  return m;
}

// Moves one staged file into `rel` below the project folder.
Done move_into_place(const SaveDirs& d, const std::string& staged_name, std::string_view rel,
                     const fs::path& root) {
  const fs::path at = root / rel;
  const auto [folder, name] = internal::split_rel(rel);
  auto dir = internal::open_chain(d.root.get(), folder, true, at);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // Renaming replaces an existing file in one step, so a reader sees the old page or the new one,
  // not a half-written mixture. refuse_in_the_way has looked at the target beforehand.
  return os_fail(sys().rename(d.staged.get(), staged_name.c_str(), dir->get(), name.c_str(), 0),
                 at);
}

// Steps 8 to 11, after the commit: nothing here fails the save.
void move_all(const SaveJob& job, SaveDirs& d, const std::vector<std::string>& obsolete,
              SaveReport& report) {
  // A page that cannot be moved does not stop the loop; it is reported with its staged path and
  // the others still go into place.
  for (const auto& p : job.pages) {
    if (!p.write) continue;
    const std::string name = p.id.to_string() + ".bl";
    if (auto m = move_into_place(d, name, p.file, job.root); !m) {
      const fs::path kept = d.staged_path / name;
      report.warnings.push_back("page \"" + p.name + "\": " + m.error().message + " (kept in " +
                                internal::path_text(kept) + ")");
      report.broken.push_back({p.id, kept});
    }
  }
  for (const auto& s : job.design_systems) {
    const std::string file = s.name + ".ds";
    if (!move_into_place(d, "Styles/" + file, "Styles/" + file, job.root)) {
      report.warnings.push_back("design system " + s.name + " could not be moved into Styles/");
      report.kept_styles.push_back({s.name, d.staged_path / "Styles" / file});
    }
  }
  if (const int r = internal::sync_folder(d.root.get()); r < 0)
    report.warnings.push_back(IoError::os(err(r), job.root).text());
  // A file that was not moved has its new text only in the staged folder, so that folder must
  // stay. The obsolete files are left alone as well.
  if (!report.broken.empty() || !report.kept_styles.empty()) return;
  std::vector<std::string> current;
  // Passed along so that remove_obsolete can spare any file a page uses now.
  for (const auto& p : job.pages) current.push_back(p.file);
  remove_obsolete(job.root, obsolete, current, job.trash);
  internal::remove_tree_at(d.staging.get(), d.token);
  sys().unlink(d.vyx.get(), "staging", AT_REMOVEDIR);
}

// Steps 3 to 7 up to the commit; on failure everything staged is discarded.
std::expected<void, IoError> stage_and_commit(const SaveJob& job, SaveDirs& d,
                                              const std::vector<std::string>& obsolete,
                                              SaveReport& report) {
  const fs::path staging = job.root / ".vyx" / "staging";
  auto area = internal::open_chain(d.vyx.get(), "staging", true, staging);
  if (!area) return std::unexpected(std::move(area.error()));
  d.staging = std::move(*area);
  auto staged = internal::open_chain(d.staging.get(), d.token, true, d.staged_path);
  if (!staged) return std::unexpected(std::move(staged.error()));
  d.staged = std::move(*staged);
  if (auto s = stage_all(job, d, obsolete); !s) return s;
  // Runs once all files are staged and synced; an error here still ends the save before the
  // manifest changes.
  if (job.copy_assets) {
    if (auto c = job.copy_assets(); !c) return c;
  }
  const fs::path manifest = job.root / ".vyx" / "project.json";
  // This is the commit: from here on the manifest names the token, and the staged files belong to
  // the project.
  auto commit = internal::replace_at(d.vyx.get(), "project.json",
                                     Manifest::to_json(manifest_of(job, d.token)), manifest);
  if (!commit) {
    // An error may arrive after the manifest was already replaced. Discarding would then delete
    // pages it refers to, so such an error becomes a warning and the save goes on.
    if (!commit.error().replaced) return std::unexpected(std::move(commit.error().error));
    report.warnings.push_back(commit.error().error.text());
  }
  return {};
}

}  // namespace

std::expected<SaveReport, IoError> save_staged(const SaveJob& job) {
  // Both checks run before any folder is opened, so a refused job leaves nothing behind, not even
  // ".vyx".
  if (auto r = refuse_clashes(job); !r) return std::unexpected(std::move(r.error()));
  if (auto r = refuse_in_the_way(job); !r) return std::unexpected(std::move(r.error()));
  SaveDirs d;
  auto root = internal::open_root(job.root);
  if (!root) return std::unexpected(std::move(root.error()));
  d.root = std::move(*root);
  const fs::path vyx = job.root / ".vyx";
  auto vfd = internal::open_chain(d.root.get(), ".vyx", true, vyx);
  if (!vfd) return std::unexpected(std::move(vfd.error()));
  d.vyx = std::move(*vfd);
  // Held through d.vyx until this function returns, so the moves and the clean-up are covered as
  // well as the commit.
  if (auto l = lock_for_save(d.vyx.get(), vyx); !l) return std::unexpected(std::move(l.error()));
  const std::vector<std::string> obsolete = obsolete_files(job);
  SaveReport report;
  d.token = internal::hex16(random_token());
  d.staged_path = staging_dir(job.root, d.token);
  report.token = d.token;
  // An error from here means the manifest was not replaced, which is what makes discarding the
  // staged files right.
  if (auto c = stage_and_commit(job, d, obsolete, report); !c) {
    discard(d);
    return std::unexpected(std::move(c.error()));
  }
  move_all(job, d, obsolete, report);
  return report;
}

}  // namespace pelm::editor::project
