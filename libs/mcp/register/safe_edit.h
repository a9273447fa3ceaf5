// The one procedure through which this application changes another MCP client's settings file:
// follow links to the real file (which must stay inside the home folder), read it (a regular
// file of this user, at most 64 MiB), apply a JSONC edit, check the new text by value, keep a
// backup of the old bytes, write a temporary sibling with the old permissions and rename it over
// the file only while the file still holds the bytes read first, at most three attempts. A file
// that would hold only the empty server list this application once created is deleted instead.
//
//   auto report = edit_file_or_delete(home / ".cursor/mcp.json", add_entry, expect_entry,
//                                     EditOptions{.home = home});
//   if (!report) show(report.error().display());   // "…: changed while being edited; try again"
//
// (The namespace is `reg`: `register` is a keyword.)
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/install/io_error.h"
#include "mcp/jsonc/jsonc.h"

namespace pelm::mcp::reg {

namespace fs = std::filesystem;

struct RegisterError {
  enum class Kind { Io, Parse, Changed, Unverified, Unwritable } kind = Kind::Io;
  fs::path path;
  IoError io;          // Io
  jsonc::Error parse;  // Parse
  std::string message;  // Unwritable: why the entry cannot be written, shown as it is

  // "<path>: <error>", "<path>: <error>; left unchanged",
  // "<path>: changed while being edited; try again",
  // "<path>: the edit could not be checked; left unchanged".
  std::string display() const;
  bool operator==(const RegisterError&) const = default;
};

struct WriteReport {
  fs::path path;  // the real file
  std::optional<fs::path> backup;
  bool changed = false;
  bool existed = false;
  bool deleted = false;
};

// What an edit makes of the current text (empty for a missing file): the new text, none when
// there is nothing to change, or a JSONC error; and whether the entry was there.
struct EditResult {
  std::expected<std::optional<std::string>, jsonc::Error> text;
  bool existed = false;
};
using Edit = std::function<EditResult(std::string_view text)>;
// The value the edited text must have, given the value read; none when none can be expected.
using Expectation = std::function<std::optional<json::Value>(const json::Value& before)>;

struct EditOptions {
  fs::path home;                              // the real file must lie inside it
  std::optional<std::string> deletion_text;   // a file left holding exactly this is deleted
  std::function<void()> before_rename;        // for tests: runs after the write, before the check
};

inline constexpr size_t MAX_LINKS = 31;
inline constexpr size_t MAX_FILE_BYTES = size_t{64} << 20;

// The path with links followed (at most 31); a missing target is where the file would be.
std::expected<fs::path, IoError> resolve_links(const fs::path& path);
// The bytes of a regular file of this user (links not followed, never blocking, at most
// 64 MiB); none when it does not exist.
std::expected<std::optional<std::string>, IoError> read_client_file(const fs::path& real);
// A new owner-only backup "<file>.vyx-backup-<seconds>[-n]" beside the file; its path.
std::expected<fs::path, IoError> write_backup(const fs::path& real, std::string_view bytes);
// "<folder>/<file>.vyx-backup-<time>", as shown to people.
fs::path backup_pattern(const fs::path& path);
// Whether a backup of the file exists (true when that cannot be told).
bool has_backup(const fs::path& real);

std::expected<WriteReport, RegisterError> edit_file_or_delete(const fs::path& configured, const Edit& edit,
                                                              const Expectation& expect,
                                                              const EditOptions& options);

}  // namespace pelm::mcp::reg
