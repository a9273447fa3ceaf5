// The file tree: one folder of a project listed safely (never leaving the project, never through
// a linked folder, at most 2000 entries), each entry classified, sorted in natural order with
// folders first, and the project's pages laid over the listing. `canvases` walks the whole
// project for its canvas files, breadth first and bounded.
//
//   auto listing = list_dir(root, "Pages");          // std::expected<Listing, IoError>
//   Files rows = overlay(*listing, "Pages", spots, removed);
//   auto [found, complete] = canvases(root);
//   natural("Page 2", "page 10") < 0;                // true
#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/project/internal/fs.h"
#include "editor/project/io_error.h"
#include "editor/project/page_id.h"

namespace pelm::editor::project {

enum class EntryKind {
  Dir,            // a folder
  NestedProject,  // a folder that is itself a project
  Package,        // a folder named "*.vyx"
  Canvas,         // a ".vyx" file
  LegacyCanvas,   // a ".bl" or ".design" file
  Image,          // a file the image import recognises
  Other,          // anything else, symbolic links included
};

namespace tree {

struct Entry {
  std::string path;  // relative to the project folder, "/" between names
  std::string name;  // valid UTF-8
  EntryKind kind = EntryKind::Other;

  // The text shown: packages and canvases without their last extension, other entries whole.
  std::string label() const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace tree

inline constexpr size_t MAX_LISTED = 2000;

struct Listing {
  std::vector<tree::Entry> entries;  // sorted, at most MAX_LISTED
  size_t left_out = 0;               // entries beyond MAX_LISTED
};

// One page as the overlay sees it.
struct PageSpot {
  std::string file;  // relative to the project folder
  PageId id;
  bool on_disk = false;
  bool shown = false;
  bool unsaved = false;
};

// One line of the files section.
struct Row {
  std::optional<PageId> page;
  tree::Entry entry;
  bool shown = false;
  bool unsaved = false;
  bool not_on_disk = false;  // a page without a file yet, added by the overlay
  bool removed = false;      // a canvas of a page the project no longer has

  friend bool operator==(const Row&, const Row&) = default;
};

struct Files {
  std::vector<Row> rows;
  size_t left_out = 0;
};

// Lists the folder `rel` of `root` ("" for the root itself). Fails with "not a folder of the
// project" when `safe_rel_path` refuses `rel`, with "a linked folder is not followed" when a folder
// on the way or the folder itself is a symbolic link, and with the system's error when the folder
// cannot be examined or listed. Hidden entries, "node_modules", names that are not UTF-8 and
// unreadable entries are skipped. Folders (but not "*.vyx" packages) come first, each group in
// `natural` order; only the first MAX_LISTED are kept (selected without sorting the rest).
std::expected<Listing, IoError> list_dir(const std::filesystem::path& root, std::string_view rel);

// The kind of an entry from its full path, name and type (links not followed). Only a folder's
// full path is examined (whether it is a project).
EntryKind kind_of(const std::filesystem::path& full, std::string_view name, FileType type);

// The order of the file tree: runs of ASCII digits compare as numbers ("2" before "10", "007"
// equal to "7" until the end), other characters by their full lower-case mappings; a text that
// ends first is smaller; texts equal so far are ordered by their bytes, so the order is total and
// equal only for equal texts. Allocates nothing.
std::strong_ordering natural(std::string_view a, std::string_view b);

// Lays the pages over a listing of the folder `rel`: canvases that are pages get the page's id
// and flags, canvases of removed pages are marked removed, pages of this folder without a file
// yet are added as rows; folders first, then the rest, each in `natural` order of names.
Files overlay(const Listing& listing, std::string_view rel, std::span<const PageSpot> spots,
              std::span<const std::string> removed);

struct CanvasWalk {
  std::vector<std::string> files;  // relative paths in the order found
  bool complete = true;
};

// Every canvas file of the project, breadth first: at most 256 folders listed, folders of at
// most 7 components entered; nested projects, packages, hidden folders and "node_modules" are not
// entered. An unlistable folder, a listing with entries left out or the folder limit makes the
// walk incomplete.
CanvasWalk canvases(const std::filesystem::path& root);

}  // namespace pelm::editor::project
