// Where a design keeps its autosave and whether that autosave holds anything to recover, so that
// the question about unsaved edits is asked only when there is something to offer.
//
//   if (auto dir = recovery_in(project_root)) offer_recovery(*dir);
//   auto dir = doc_autosave_dir("/x/Poster.vyx");   // "/x/.vyx/autosave/Poster.vyx"
//
// Nothing here changes anything on disk or fails: what cannot be read reduces what is found.
// Files are read only when they are regular files (no links followed, no blocking open, at most
// 64 MiB).
#pragma once

#include <filesystem>
#include <optional>

#include "editor/project/manifest.h"

namespace pelm::editor::project {

// The autosave folder of a design file: ".vyx/autosave/<file name>" beside it; nothing when the
// path has no file name or no non-empty parent.
std::optional<std::filesystem::path> doc_autosave_dir(const std::filesystem::path& file);

// The autosave folder ".vyx/autosave" of a project folder when it holds something to recover.
std::optional<std::filesystem::path> recovery_in(const std::filesystem::path& folder);

// The autosave folder when it holds pages, a page list or design systems that differ from what
// is on disk (`current`, the folder whose "Styles" it is compared with, the folder of the pages).
std::optional<std::filesystem::path> recovery_in_dir(
    const std::filesystem::path& autosave, const std::optional<Manifest>& current,
    const std::optional<std::filesystem::path>& styles_root,
    const std::optional<std::filesystem::path>& page_root);

}  // namespace pelm::editor::project
