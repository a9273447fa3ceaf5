// Descriptor-relative writing steps shared by the atomic writes, the staged save and the folder
// copies. Folders are opened one component at a time without following links, so a link planted
// (or swapped in) on the way cannot redirect a write.
//
//   auto dir = internal::open_chain(root_fd, ".vyx/staging/00ab", /*create=*/true, root / rel);
//   auto r = internal::replace_at(dir->get(), "project.json", bytes, shown_path);
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "editor/project/internal/sys.h"
#include "editor/project/io_error.h"

namespace pelm::editor::project::internal {

inline constexpr const char* LINKED_FOLDER = "a linked folder is in the way";
inline constexpr const char* LINKED_FILE = "a linked file is in the way";

// Opens a folder given by path (links followed: this is the folder the user chose).
std::expected<Fd, IoError> open_root(const std::filesystem::path& dir);

// Opens the folder `rel` ("/"-separated, may be empty) below `dirfd`, never following a link;
// with `create`, missing folders are made (0777 before the mask). A link on the way fails with
// "a linked folder is in the way". `shown` is the path named in errors.
std::expected<Fd, IoError> open_chain(int dirfd, std::string_view rel, bool create,
                                      const std::filesystem::path& shown);

struct ReplaceFailure {
  IoError error;
  bool replaced = false;  // the new content is in place; only the folder's sync failed
};

// Replaces `name` in the folder `dirfd` through a fresh temporary sibling: created exclusively
// (never through a link) with a random part in its name, given the old file's permission bits,
// written, synced, closed, renamed over the target; then the folder is synced.
std::expected<void, ReplaceFailure> replace_at(int dirfd, const std::string& name,
                                               std::string_view bytes,
                                               const std::filesystem::path& shown);

// Creates or truncates `name` in `dirfd` without following a link, writes and syncs it.
std::expected<void, IoError> write_synced_at(int dirfd, const std::string& name,
                                             std::string_view bytes,
                                             const std::filesystem::path& shown);

// Creates a fresh temporary sibling ".<name>.tmp-<pid>-<8 hex digits>" of `name` exclusively
// and never through a link, retrying with a new random part on a clash. Gives the descriptor and
// the name.
std::expected<std::pair<Fd, std::string>, IoError> create_temp(int dirfd, const std::string& name,
                                                               const std::filesystem::path& shown);

// Makes `dir` and its missing ancestors (0777 before the mask), one component at a time.
std::expected<void, IoError> make_dirs(const std::filesystem::path& dir);

// The folder part and the last component of a relative path.
std::pair<std::string_view, std::string> split_rel(std::string_view rel);

}  // namespace pelm::editor::project::internal
