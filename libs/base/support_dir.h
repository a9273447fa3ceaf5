// Where the application keeps its own files on this machine (settings, autosaves, the MCP socket
// and token files): the one rule every library asks for the support folder.
//
// `$XDG_DATA_HOME/pelm` when that variable holds an absolute path; otherwise
// `$HOME/.local/share/pelm`; none when `HOME` is unset, empty or relative. The folder is neither
// created nor examined here.
//
//   std::optional<std::filesystem::path> dir = pelm::base::default_support_dir();
//   if (!dir) fail("no home folder");
#pragma once

#include <filesystem>
#include <optional>

namespace pelm::base {

std::optional<std::filesystem::path> default_support_dir();

// The same rule over given variable values (null for an unset variable), for tests and callers
// that carry their own environment.
std::optional<std::filesystem::path> support_dir_from(const char* xdg_data_home, const char* home);

}  // namespace pelm::base
