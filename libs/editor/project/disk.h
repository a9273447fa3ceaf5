// Writing files of a design so that nothing is ever seen half written, plus the small path rules
// of design files and their autosaves.
//
//   auto r = write_bytes_atomic("/x/Poster.vyx", text);   // old or new content, never a mix
//   auto s = write_bytes_atomic_in(root, "Pages/Home.vyx", text);  // refuses links on the way
//   remove_any(root / ".vyx/autosave");
//   is_document_path("a.VYX");                            // true
//   autosave_path_for("Designs/a.vyx");                   // "Designs/.a.vyx.autosave"
//
// Everything runs on the caller's thread and reports the system's error; nothing is logged.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "editor/project/io_error.h"

namespace pelm::editor::project {

using Done = std::expected<void, IoError>;

// Replaces the file at `path` with `bytes`: a reader sees the old content or the new one. Links
// at the path are followed (at most 40), so the linked file is replaced and the link kept. The
// temporary sibling ".<name>.tmp-<pid>-<8 hex digits>" is created exclusively and never through
// a link; the new file keeps the old one's permission bits; the folder is synced after the rename.
Done write_bytes_atomic(const std::filesystem::path& path, std::string_view bytes);

// The same as `write_bytes_atomic`, under the name used to create new design files.
Done write_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` in place (creating missing folders) and syncs the file. Not atomic: only for
// files whose completion is recorded elsewhere.
Done write_synced(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries to disk; every failure is ignored.
void sync_dir(const std::filesystem::path& dir);

// Removes whatever is at `path`: a folder with everything in it, anything else (a link too) as
// one entry. Nothing there, or a path that cannot be examined, is success.
Done remove_any(const std::filesystem::path& path);

// Forms for files inside a project folder `root`, at the relative path `rel`: no folder on the
// way and not the file itself may be a link ("a linked folder is in the way", "a linked file is
// in the way"); folders are opened without following links, so a link swapped in after a check
// cannot redirect the write.
Done write_bytes_atomic_in(const std::filesystem::path& root, std::string_view rel,
                           std::string_view bytes);
Done write_synced_in(const std::filesystem::path& root, std::string_view rel,
                     std::string_view bytes);
Done remove_any_in(const std::filesystem::path& root, std::string_view rel);

// Whether the path's extension is "vyx" in any letter case (the hidden ".vyx" has none).
bool is_document_path(const std::filesystem::path& path);

// The autosave of a loose design file: its sibling ".<name>.autosave".
std::filesystem::path autosave_path_for(const std::filesystem::path& path);

}  // namespace pelm::editor::project
