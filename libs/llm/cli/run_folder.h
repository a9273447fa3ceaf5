// Private folders for a run: every missing component is made with 0700, no component may be a
// link, belong to another user (the system's own folders aside) or be writable by others (a
// sticky folder of the system, such as the temporary folder, aside), and the leaf's mode is set
// to 0700 through a descriptor.
//
//   auto dir = open_private_folder("/tmp/vyx-run-1/work");   // the folder's descriptor
//   if (!dir) return fail("working folder: " + dir.error());
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process/fd.h"

namespace pelm::llm::internal {

std::expected<platform::Fd, std::string> open_private_folder(const std::filesystem::path& path);

// Creates or truncates `name` in the folder `dir` (0600, never through a link) and writes `text`.
std::expected<void, std::string> write_private_file(int dir, const std::string& name, std::string_view text);

}  // namespace pelm::llm::internal
