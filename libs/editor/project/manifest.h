// The project manifest ".vyx/project.json": the pages of a project folder in order (id, name,
// canvas file), the page that was shown, and the token of the staged save that wrote it. The
// autosave snapshot of a project keeps one in the same form, without a token.
//
//   {
//     "format": 1,
//     "app": "Vyx Design",
//     "pages": [
//       {
//         "id": "0123456789abcdef",
//         "name": "Home",
//         "file": "Pages/Home.vyx"
//       }
//     ],
//     "current": "0123456789abcdef",
//     "save": "00000000000000a1"
//   }
//
//   auto m = Manifest::parse(text);          // std::expected<Manifest, std::string>
//   std::string out = Manifest::to_json(*m); // exactly the form above, "\n" at the end
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/project/io_error.h"
#include "editor/project/page_id.h"

namespace pelm::editor::project {

struct Entry {
  std::string name;
  std::string file;  // relative to the project folder, "/" between names
  PageId id;

  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Manifest {
  std::optional<PageId> current;
  std::vector<Entry> pages;
  std::optional<std::string> save;

  // Reads a manifest. Fails only with the JSON reader's description of a text that is not JSON,
  // or with "no pages" when the top level is not an object with a "pages" array. Entries whose id
  // is not 16 hexadecimal digits or whose file `safe_rel_path` refuses are dropped; an entry
  // without a text "name" is named after its file's stem. "current" must be 16 hexadecimal
  // digits and "save" 1 to 32 of them, else they are unset; other keys are ignored.
  static std::expected<Manifest, std::string> parse(std::string_view text);

  // The JSON form: two-space indentation, keys in the order "format", "app", "pages" (each entry
  // "id", "name", "file"), "current" and "save" when set, and a final "\n".
  static std::string to_json(const Manifest& m);

  // Same number of entries with equal ids and names, position by position; files, `current` and
  // `save` are not compared.
  static bool same_pages(const Manifest& a, const Manifest& b);

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Reads and parses a manifest file through the metadata reader (no blocking open, regular files
// only, at most 64 MiB). A text that does not parse is an "invalid data" error naming the file.
std::expected<Manifest, IoError> read_manifest(const std::filesystem::path& file);

}  // namespace pelm::editor::project
