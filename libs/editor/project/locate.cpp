// The file-system side of the path rules: classification, locating a project and the guards.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "editor/project/internal/fs.h"
#include "editor/project/internal/text.h"
#include "editor/project/manifest.h"
#include "editor/project/paths.h"

namespace pelm::editor::project {
namespace {

namespace fs = std::filesystem;

// Shared by opens and enclosing_project, so a change moves both limits. The count starts at the
// parent: for P/1/x.vyx, folder 1 is the first ancestor and P the second.
constexpr int MAX_ANCESTORS = 8;

// The path without "." parts and without a trailing separator; links and ".." are kept as they are.
fs::path clean(const fs::path& p) {
  fs::path out;
  for (const fs::path& part : p) {
    // A trailing separator shows up as an empty last part: "/a/./b/" gives "/", "a", ".", "b", ""
    // and comes out as "/a/b". Without this, filename() of "Work.vyx/" would be empty and the
    // extension tests would miss it.
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

fs::path make_absolute(const fs::path& p) {
  if (p.empty()) return p;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  // When the path cannot be made absolute, the path as given is used, so callers may still hold a
  // relative one; their parent loops therefore also stop on an empty parent.
  return ec ? clean(p) : clean(a);
}

std::string name_of(const fs::path& p) {
  return internal::path_text(p.filename());
}

bool is_dir(const fs::path& p) {
  return internal::type_follow(p) == FileType::Dir;
}

// Whether `path` is `base` or lies below it, compared component by component.
bool within(const fs::path& path, const fs::path& base) {
  auto b = base.begin();
  for (auto it = path.begin(); b != base.end(); ++it, ++b) {
    if (it == path.end() || *it != *b) return false;
  }
  return true;
}

// Walks the folders of `rel` before its last component, from `root`, one at a time, until
// `stop` answers true (the answer is true) or a folder cannot be examined or the folders end
// (the answer is false). Links are never followed.
template <class Stop>
bool walk_folders(const fs::path& root, std::string_view rel, Stop stop) {
  const size_t last = rel.rfind('/');
  // Without a slash, or with the only one in front ("/x"), there is no folder to examine.
  if (last == std::string_view::npos || last == 0) return false;
  const std::string_view folders = rel.substr(0, last);
  fs::path cur = root;
  size_t start = 0;
  // For "A/B/x" the folders are "A/B": the first round looks at root/A, the second at root/A/B,
  // then start is 4, past the size of 3, and the loop ends. Doubled slashes give empty parts,
  // which are skipped.
  while (start <= folders.size()) {
    const size_t slash = std::min(folders.find('/', start), folders.size());
    const std::string_view part = folders.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    cur /= fs::path(std::string(part));
    const auto type = internal::type_no_follow(cur);
    if (!type) return false;
    if (stop(cur, *type)) return true;
  }
  return false;
}

std::optional<ProjectAt> page_in_folder(const fs::path& folder, const Enclosing& enc) {
  // A legacy root is answered from the disk, in the sorted order of canvas_files; any other root
  // is answered from its manifest, in page order.
  if (classify(enc.root)) {
    for (const std::string& name : canvas_files(folder)) {
      std::string cand = enc.rel + "/" + name;
      if (safe_rel_path(cand)) return ProjectAt{enc.root, std::move(cand), true};
    }
    return std::nullopt;
  }
  const auto text =
      internal::read_regular(enc.root / ".vyx" / "project.json", internal::METADATA_LIMIT);
  if (!text) return std::nullopt;
  const auto manifest = Manifest::parse(*text);
  if (!manifest) return std::nullopt;
  // The closing slash keeps the folder "Pages" from matching "Pages2/x.vyx". Both sides are
  // folded, so case does not matter, but the file is returned in the manifest's spelling.
  const std::string prefix = fold(enc.rel) + "/";
  for (const Entry& e : manifest->pages) {
    if (fold(e.file).starts_with(prefix)) return ProjectAt{enc.root, e.file, false};
  }
  return std::nullopt;
}

}  // namespace

bool is_project_folder(const fs::path& folder) {
  // The name alone decides here, without a look at the disk; callers that need a real folder, such
  // as opens, test is_dir as well.
  if (has_vyx_extension(name_of(clean(folder)))) return true;
  if (internal::type_follow(folder / ".vyx" / "project.json") == FileType::File) return true;
  return is_dir(folder / ".sorvan");
}

bool classify(const fs::path& folder) {
  // Tested before everything else, so a folder holding both ".vyx" and ".sorvan" is not legacy.
  if (is_dir(folder / ".vyx")) return false;
  if (has_vyx_extension(name_of(clean(folder)))) return false;
  if (internal::type_follow(folder / ".sorvan")) return true;
  const auto names = canvas_files(folder);
  // all_of is true for an empty range, so without this line an empty folder would count as a
  // legacy project.
  if (names.empty()) return false;
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& n) { return is_legacy_canvas(n); });
}

OpenAs opens(const fs::path& path) {
  const fs::path abs = make_absolute(path);
  if (is_dir(abs)) {
    if (has_vyx_extension(name_of(abs))) return OpenAs::AsProject;
    return classify(abs) ? OpenAs::AsProject : OpenAs::AsFolder;
  }
  // Reached by whatever is not a folder, a missing path included: without the .vyx extension the
  // answer is AsProject.
  if (!has_vyx_extension(name_of(abs))) return OpenAs::AsProject;
  fs::path anc = abs;
  // A .vyx file opens as a document unless one of its nearest eight ancestors is a folder with the
  // .vyx extension. An ancestor that merely contains ".vyx" metadata does not count here.
  for (int k = 0; k < MAX_ANCESTORS; ++k) {
    fs::path up = anc.parent_path();
    if (up == anc || up.empty()) break;
    anc = up;
    if (has_vyx_extension(name_of(anc)) && is_dir(anc)) return OpenAs::AsProject;
  }
  return OpenAs::AsDocument;
}

Located locate(const fs::path& path) {
  const fs::path abs = make_absolute(path);
  if (is_dir(abs)) {
    // A ".vyx" folder is enough even without a project.json inside; such a folder is answered as
    // its own root and its ancestors are not searched.
    const bool itself = is_dir(abs / ".vyx") || is_project_folder(abs);
    if (!itself) {
      if (auto enc = enclosing_project(abs, true)) {
        // An enclosing project is used only when it has a page in this folder; otherwise the
        // folder itself becomes the root, with no page.
        if (auto found = page_in_folder(abs, *enc)) return *found;
      }
    }
    return ProjectAt{abs, std::nullopt, classify(abs)};
  }
  fs::path file = abs;
  if (internal::type_no_follow(abs) == FileType::Symlink) {
    std::error_code ec;
    fs::path real = fs::canonical(abs, ec);
    // If the link cannot be resolved, for instance because it dangles, the link's own path stays
    // in use.
    if (!ec) file = real;
  }
  const std::string name = name_of(file);
  // The name is checked after the link is resolved, so the target's extension counts and not the
  // link's.
  if (!internal::valid_utf8(name) || !(has_vyx_extension(name) || is_legacy_canvas(name)))
    return NoProject{file};
  if (auto enc = enclosing_project(file, false))
    return ProjectAt{enc->root, enc->rel, classify(enc->root)};
  const fs::path parent = file.parent_path();
  // Outside a project, a .vyx file takes its parent folder as the root. A legacy canvas does not
  // get this and ends as NoProject.
  if (has_vyx_extension(name) && !parent.empty() && parent != file)
    return ProjectAt{parent, name, classify(parent)};
  return NoProject{file};
}

std::optional<Enclosing> enclosing_project(const fs::path& path_in, bool is_folder) {
  const fs::path path = clean(path_in);
  std::optional<fs::path> home;
  // HOME limits the search only when it is absolute and the path lies within it. With
  // HOME=/home/ann, /home/ann/d/x.vyx tries /home/ann/d and /home/ann, then stops at /home.
  // Elsewhere the ancestor count is the limit.
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    fs::path hp = clean(fs::path(h));
    if (within(path, hp)) home = std::move(hp);
  }
  fs::path anc = path;
  for (int k = 0; k < MAX_ANCESTORS; ++k) {
    // The climb starts at the parent, so the path itself is not considered; the nearest project
    // folder wins.
    fs::path up = anc.parent_path();
    if (up == anc || up.empty()) break;
    anc = std::move(up);
    if (home && !within(anc, *home)) return std::nullopt;
    auto rel = rel_path(anc, path);
    if (!rel || !safe_rel_path(*rel)) return std::nullopt;
    // linked_folder leaves out the last component. For a folder a dummy "/x" is added so that the
    // folder itself is examined too: "L" becomes "L/x" and L is tested.
    if (linked_folder(anc, is_folder ? *rel + "/x" : *rel)) return std::nullopt;
    if (is_project_folder(anc)) return Enclosing{anc, std::move(*rel)};
  }
  return std::nullopt;
}

bool is_canvas_file(const fs::path& path) {
  const std::string name = name_of(path);
  // The empty test must come first, since front() on an empty string is undefined.
  if (name.empty() || name.front() == '.' || !internal::valid_utf8(name)) return false;
  if (!has_vyx_extension(name) && !is_legacy_canvas(name)) return false;
  return internal::type_no_follow(path) == FileType::File;
}

std::vector<std::string> canvas_files(const fs::path& folder) {
  std::vector<std::string> out;
  auto names = internal::list_names(folder);
  if (!names) return out;
  for (auto& n : *names) {
    if (n.type != FileType::File || n.name.front() == '.' || !internal::valid_utf8(n.name))
      continue;
    if (has_vyx_extension(n.name) || is_legacy_canvas(n.name)) out.push_back(std::move(n.name));
  }
  // Byte order, so "B.vyx" comes before "a.bl". page_in_folder takes the first usable name, which
  // makes its choice independent of the directory's order.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> sorvan_last_canvas(const fs::path& folder) {
  const auto text =
      internal::read_regular(folder / ".sorvan" / "settings.json", internal::METADATA_LIMIT);
  if (!text) return std::nullopt;
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and so
  // falls out on the next line.
  const auto value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("lastOpenCanvasId");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The last component is not examined: if L is a link, "L/x" is true but "L" is false.
bool linked_folder(const fs::path& root, std::string_view rel) {
  return walk_folders(root, rel,
                      [](const fs::path&, FileType t) { return t == FileType::Symlink; });
}

// Neither the root nor the last component is tested, so a project root does not count as crossing
// itself.
bool crosses_project(const fs::path& root, std::string_view rel) {
  return walk_folders(root, rel, [](const fs::path& p, FileType) { return is_project_folder(p); });
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  // stat follows links, so a link and its target are the same file. A missing file equals nothing,
  // not even itself.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Works on the path text alone, without touching the disk. Gives nothing when the path is not
// below the base, equals it, or has a part below the base that is not valid UTF-8.
std::optional<std::string> rel_path(const fs::path& base_in, const fs::path& path_in) {
  const fs::path base = clean(base_in), path = clean(path_in);
  auto it = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++it) {
    if (it == path.end() || *it != *b) return std::nullopt;
  }
  std::string out;
  for (; it != path.end(); ++it) {
    const std::string part = internal::path_text(*it);
    if (!internal::valid_utf8(part)) return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace pelm::editor::project
