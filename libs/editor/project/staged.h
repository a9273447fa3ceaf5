// The staged save of a project folder and its completion on the next open.
//
// A save writes every changed page and design system into ".vyx/staging/<token>/", syncs them,
// commits by replacing ".vyx/project.json" with a manifest that names the token, and only then
// moves the staged files into place and sends the files no page uses any more to the Trash.
// `finish_staged`, run on every open, completes a committed save that was cut short and throws
// away staging that never committed, so a project always opens as it was before a save or as the
// save left it.
//
//   SaveJob job{.root = root, .pages = pages, .current = shown, .design_systems = {},
//               .known = known, .trash = trash};
//   auto report = save_staged(job);     // std::expected<SaveReport, IoError>
//   Finished f = finish_staged(root, manifest, trash);   // on open; never fails
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/project/disk.h"
#include "editor/project/io_error.h"
#include "editor/project/manifest.h"
#include "editor/project/page_id.h"
#include "editor/project/pages.h"

namespace pelm::editor::project {

// The page host's move-to-Trash: takes an absolute path, reports an error text when it cannot.
using Trash = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Each page's id to the file (relative to the project folder) it was last read from or saved to.
using KnownFiles = std::unordered_map<PageId, std::string, PageIdHash>;

struct KeptPage {
  PageId id;
  std::filesystem::path staged;

  friend bool operator==(const KeptPage&, const KeptPage&) = default;
};

struct KeptStyle {
  std::string name;  // the file name without ".ds"
  std::filesystem::path staged;

  friend bool operator==(const KeptStyle&, const KeptStyle&) = default;
};

// What `finish_staged` could not move into place.
struct Finished {
  std::vector<KeptPage> pages;
  std::vector<KeptStyle> design_systems;

  friend bool operator==(const Finished&, const Finished&) = default;
};

// ".vyx/staging/<token>" inside the project folder.
std::filesystem::path staging_dir(const std::filesystem::path& root, std::string_view token);

// "<staged folder>/<page id>.bl".
std::filesystem::path staged_page(const std::filesystem::path& staged, PageId id);

// The text of "plan.json": {"obsolete": [...]} with two-space indentation, no final line end.
std::string plan_json(std::span<const std::string> obsolete);

// Writes "plan.json" into the staged folder (synced; never through a link).
Done write_plan(const std::filesystem::path& staged, std::span<const std::string> obsolete);

// The page filter of the save: whether a page is written. `file_is_regular` tells whether the
// page's file exists as a regular file in the project folder.
bool save_writes_page(const UnsavedFacts& unsaved, bool broken, const KnownFiles& known, PageId id,
                      std::string_view file, bool file_is_regular);

struct SavePage {
  PageId id;
  std::string name;
  std::string file;   // relative to the project folder, "/" between names
  std::string bytes;  // the text that goes to disk
  bool write = true;  // what the page filter answered

  friend bool operator==(const SavePage&, const SavePage&) = default;
};

struct SaveStyle {
  std::string name;  // saved as "Styles/<name>.ds"
  std::string bytes;
};

// Everything a save of a project folder needs, filled in by the project.
struct SaveJob {
  std::filesystem::path root;
  std::vector<SavePage> pages;  // in page order
  std::optional<PageId> current;
  std::vector<SaveStyle> design_systems;  // the design systems to save
  KnownFiles known;
  Trash trash;
  std::function<Done()> copy_assets;  // optional; runs just before the commit
};

struct SaveReport {
  std::string token;
  std::vector<std::string> warnings;
  std::vector<KeptPage> broken;        // pages left in staging; read from there from now on
  std::vector<KeptStyle> kept_styles;  // design systems left in staging
};

// Saves a project folder in its eleven steps. Fails, with the folder as it was (apart from
// copied assets), when anything before the commit fails; after the commit nothing fails: files
// that cannot be moved stay staged and are reported as warnings.
std::expected<SaveReport, IoError> save_staged(const SaveJob& job);

// Completes or discards the staging of a project folder on open. Leaves it alone while another
// program holds the project's save lock. Never fails.
Finished finish_staged(const std::filesystem::path& root, const Manifest& manifest,
                       const Trash& trash);

// Sends each obsolete file that no current page uses to the Trash (errors ignored).
void remove_obsolete(const std::filesystem::path& root, std::span<const std::string> obsolete,
                     std::span<const std::string> current_files, const Trash& trash);

// Copies a file unless the target exists: true when it copied, false when there was nothing to
// do. The copy goes into a private temporary sibling and is put in place without replacing
// anything, so a copy cut short never leaves a truncated target.
std::expected<bool, IoError> copy_missing(const std::filesystem::path& source,
                                          const std::filesystem::path& target);

// Copies a folder tree, skipping hidden entries and links and keeping files that exist in the
// target. A target inside the source is refused. Stops at the first error.
Done copy_dir(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace pelm::editor::project
