// File-system helpers shared by the project files (not part of the library's interface).
//
//   auto text = internal::read_regular("/p/.vyx/project.json", internal::METADATA_LIMIT);
//   auto names = internal::list_names("/p/Pages");   // (name, type) pairs, unsorted
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "editor/project/io_error.h"

namespace pelm::editor::project {

// What an entry is, examined without following a symbolic link.
enum class FileType { File, Dir, Symlink, Other };

}  // namespace pelm::editor::project

namespace pelm::editor::project::internal {

// The most a metadata file (a manifest, a settings file) may hold.
inline constexpr uint64_t METADATA_LIMIT = uint64_t{64} << 20;

// Reads a whole regular file of at most `limit` bytes. The file is opened without blocking and
// checked before any read, so a FIFO or a device under the expected name fails at once instead of
// hanging; anything that is not a regular file fails with "not a regular file", a larger file with
// "the file is too large".
std::expected<std::string, IoError> read_regular(const std::filesystem::path& path, uint64_t limit);

struct DirName {
  std::string name;
  FileType type;
};

// The names in a folder with their types (links not followed), "." and ".." left out, in the
// order the system gives them. An entry whose type cannot be read is left out.
std::expected<std::vector<DirName>, std::error_code> list_names(const std::filesystem::path& dir);

// The type of `path` without following a final link; nothing when it cannot be examined.
std::optional<FileType> type_no_follow(const std::filesystem::path& path);
// The type of `path` with links followed; nothing when it cannot be examined.
std::optional<FileType> type_follow(const std::filesystem::path& path);

// The path's bytes as a "/"-joined text (the native form on this system).
inline std::string path_text(const std::filesystem::path& p) {
  return p.native();
}

}  // namespace pelm::editor::project::internal
