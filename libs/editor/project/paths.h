// Path rules of a project: which paths are design files, project folders, legacy (Sorvan)
// folders and canvases; the guards that keep every derived path inside the project; and the
// name functions that compare and make file names.
//
// A project is a folder holding ".vyx/project.json" as a regular file, or a folder whose own name
// has the extension "vyx" (any ASCII case). A legacy project is a folder holding ".sorvan" (and,
// for `classify`, a folder whose canvases are all legacy ones). A canvas is a regular file whose
// name does not begin with "." and whose extension is "vyx" or a legacy one ("bl", "design").
// Relative paths inside a project use "/" between names, never begin with "/", and pass
// `safe_rel_path`. Every function here is synchronous, keeps no state and reads a failing
// file-system call as "no" (or "nothing").
//
//   if (!safe_rel_path(entry.file)) drop(entry);
//   if (linked_folder(root, "Pages/Home.vyx")) refuse();
//   fold("\u00c5BC") == fold("a\u030abc");              // true
//   file_base(" ../Home: v2 ");                          // "-Home- v2"
//   switch (opens(argv[1])) { case OpenAs::AsDocument: ... }
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelm::editor::project {

// ---- Text rules ------------------------------------------------------------------------------

// Not empty, not beginning with ".", and without NUL, "/" or "\".
bool safe_file_name(std::string_view name);

// 1 to 8 "/"-separated parts, each a `safe_file_name`: no absolute path, empty part, ".", "..",
// hidden name or backslash, and at most 8 components.
bool safe_rel_path(std::string_view rel);

// The text before the last "/", or the empty text when there is none.
std::string_view parent_of(std::string_view rel);

// The comparison form of a file or page name: NFC, full Unicode lower-casing (character by
// character, as the text engine's lower case), NFC again. Ill-formed UTF-8 is read with U+FFFD.
std::string fold(std::string_view text);

// The file stem: the last component without its last extension (a name beginning with "." and
// holding no other "." is its own stem), ill-formed UTF-8 replaced; the whole text when the path
// has no file name.
std::string stem(std::string_view path);

// A file name base made from a page name: trimmed; "/", ":", "\", NUL, control characters and
// U+007F..U+009F replaced by "-"; leading "." dropped and trimmed again until neither changes (so
// the base never begins with "."); "Page" when nothing is left; cut to at most 200 bytes at a
// character boundary.
std::string file_base(std::string_view name);

// Whether the extension is a legacy canvas one: "bl" or "design", any ASCII case.
bool is_legacy_canvas(std::string_view name_or_path);

// Whether a file name's extension is "vyx", any ASCII case.
bool has_vyx_extension(std::string_view name_or_path);

// ---- Classification --------------------------------------------------------------------------

enum class OpenAs {
  AsDocument,  // open the file as a design file
  AsFolder,    // start a new untitled design placed in that folder
  AsProject,   // open through the project opener, which then calls `locate`
};

struct ProjectAt {
  std::filesystem::path root;
  std::optional<std::string> page;  // the canvas to show, relative to the root
  bool legacy = false;              // `classify` of the root

  friend bool operator==(const ProjectAt&, const ProjectAt&) = default;
};

struct NoProject {
  std::filesystem::path path;

  friend bool operator==(const NoProject&, const NoProject&) = default;
};

using Located = std::variant<ProjectAt, NoProject>;

struct Enclosing {
  std::filesystem::path root;
  std::string rel;  // the path below the root, "/"-joined

  friend bool operator==(const Enclosing&, const Enclosing&) = default;
};

// Whether a folder is a legacy project: no when it holds a ".vyx" folder or is named "*.vyx";
// yes when it holds ".sorvan"; otherwise yes when it has canvases and all are legacy ones.
bool classify(const std::filesystem::path& folder);

// How to open a path given by the user.
OpenAs opens(const std::filesystem::path& path);

// Which project and page a path means.
Located locate(const std::filesystem::path& path);

// The nearest project folder above `path` (at most 8 ancestors, never above $HOME for a path
// inside it, never through a linked folder) and the path relative to it.
std::optional<Enclosing> enclosing_project(const std::filesystem::path& path, bool is_folder);

// A project of either kind: named "*.vyx", holding ".vyx/project.json" as a regular file, or
// holding a ".sorvan" folder.
bool is_project_folder(const std::filesystem::path& folder);

// A regular file (a link never is), named in valid UTF-8, not hidden, with a canvas extension.
bool is_canvas_file(const std::filesystem::path& path);

// The names of a folder's canvas files, sorted by their bytes; empty when it cannot be listed.
std::vector<std::string> canvas_files(const std::filesystem::path& folder);

// The "lastOpenCanvasId" text of "<folder>/.sorvan/settings.json", or nothing.
std::optional<std::string> sorvan_last_canvas(const std::filesystem::path& folder);

// ---- Guards ----------------------------------------------------------------------------------

// Whether a folder on the way from `root` to the last component of `rel` is a symbolic link.
bool linked_folder(const std::filesystem::path& root, std::string_view rel);

// Whether a folder on the way from `root` to the last component of `rel` is a project folder.
bool crosses_project(const std::filesystem::path& root, std::string_view rel);

// Whether both paths exist and are the same file (links followed).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// `path` relative to `base`, "/"-joined; nothing when it is not below the base, is the base
// itself, or has a component that is not valid UTF-8.
std::optional<std::string> rel_path(const std::filesystem::path& base,
                                    const std::filesystem::path& path);

}  // namespace pelm::editor::project
