/*
 * Lists project folders in a natural, folders-first order and finds the canvases below a root.
 * sorted_names does the shared work: it checks the path, reads and filters the names, and sorts as
 * many as a listing may hold. list_dir turns its result into entries, and canvases walks the tree
 * with it, making paths only for what it keeps. overlay then joins a listing with the open pages,
 * marking the rows whose file belongs to a page and adding pages that are not on disk yet.
 */
#include "editor/project/tree.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "editor/import/image.h"
#include "editor/project/internal/text.h"
#include "editor/project/paths.h"

namespace pelm::editor::project {
namespace {

namespace fs = std::filesystem;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The full lower-case mapping of one character, as code points; at most a few.
struct Lowered {
  char32_t cp[8];
  size_t n = 0;
};

// ASCII is handled here without a call to ICU. If the mapping fails or does not fit, the character
// stands for itself, so a comparison always has something to work with.
Lowered lower_of(char32_t c) {
  Lowered out;
  if (c < 0x80) {
    out.cp[0] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    out.n = 1;
    return out;
  }
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
  UChar dst[16];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t m = u_strToLower(dst, 16, src, len, "", &err);
  // u_strToLower returns the length it needed, which can be greater than the buffer.
  if (U_FAILURE(err) || m > 16) {
    out.cp[0] = c;
    out.n = 1;
    return out;
  }
  // `i` counts UTF-16 units and out.n code points: a surrogate pair moves the first by two and the
  // second by one.
  for (int32_t i = 0; i < m && out.n < 8;) {
    UChar32 x;
    U16_NEXT_UNSAFE(dst, i, x);
    out.cp[out.n++] = static_cast<char32_t>(x);
  }
  return out;
}

std::strong_ordering compare_lowered(const Lowered& a, const Lowered& b) {
  for (size_t i = 0; i < a.n && i < b.n; ++i)
    if (a.cp[i] != b.cp[i]) return a.cp[i] <=> b.cp[i];
  return a.n <=> b.n;
}

// Compares the digit runs starting at a[i] and b[j] as numbers and moves both past them.
std::strong_ordering compare_runs(std::string_view a, size_t& i, std::string_view b, size_t& j) {
  auto run = [](std::string_view s, size_t& k) {
    while (k < s.size() && s[k] == '0') ++k;
    const size_t start = k;
    while (k < s.size() && is_digit(s[k])) ++k;
    return s.substr(start, k - start);
  };
  // Leading zeros are dropped first; a run of only zeros leaves the empty text (the number 0).
  const std::string_view x = run(a, i), y = run(b, j);
  // Without leading zeros the longer run is the larger number: "9" against "10" is decided by 1 <
  // 2. Nothing is converted, so runs of any length compare without overflow.
  if (x.size() != y.size()) return x.size() <=> y.size();
  // Runs are short: a plain loop beats a call to memcmp.
  for (size_t k = 0; k < x.size(); ++k)
    if (x[k] != y[k]) return x[k] <=> y[k];
  return std::strong_ordering::equal;
}

// A folder with the vyx extension is a package and is sorted among the files.
bool is_folder_first(const internal::DirName& n) {
  return n.type == FileType::Dir && !has_vyx_extension(n.name);
}

// The same split as is_folder_first, made on finished rows. The two have to agree, or overlay
// would order a folder differently from list_dir.
bool is_folder_row(const Row& r) {
  return r.entry.kind == EntryKind::Dir || r.entry.kind == EntryKind::NestedProject;
}

std::string join_rel(std::string_view rel, std::string_view name) {
  std::string p;
  if (!rel.empty()) {
    p.assign(rel);
    p += '/';
  }
  p += name;
  return p;
}

}  // namespace

std::string tree::Entry::label() const {
  if (kind == EntryKind::Package || kind == EntryKind::Canvas || kind == EntryKind::LegacyCanvas) {
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.vyx" is shown as "a.b". Images and other files keep their
    // full name.
    if (dot != std::string::npos) return name.substr(0, dot);
  }
  return name;
}

// Walks both names in step, reading digit runs as numbers and letters without regard to case.
// "page2" comes before "Page10": the letters match, then 2 < 10. Only names with identical bytes
// compare equal.
std::strong_ordering natural(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Names in one folder often share a prefix: pass over equal ASCII bytes that are not digits
    // (a digit may start a number run, which must be read whole).
    while (i < a.size() && j < b.size() && a[i] == b[j] &&
           static_cast<unsigned char>(a[i]) < 0x80 && !is_digit(a[i])) {
      ++i;
      ++j;
    }
    if (i >= a.size() || j >= b.size()) break;
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {
      // ASCII on both sides: digits start number runs, letters compare lowered.
      if (is_digit(static_cast<char>(x)) && is_digit(static_cast<char>(y))) {
        // compare_runs has already moved both positions past the digits, so equal runs need no
        // further step.
        if (auto c = compare_runs(a, i, b, j); c != 0) return c;
        continue;
      }
      const unsigned lx = (x >= 'A' && x <= 'Z') ? x + 32u : x;
      const unsigned ly = (y >= 'A' && y <= 'Z') ? y + 32u : y;
      if (lx != ly) return lx <=> ly;
      ++i;
      ++j;
      continue;
    }
    // Reached when either side is not ASCII. Both are decoded, as one character may take a
    // different number of bytes in each name.
    const auto ca = internal::decode_utf8(a, i), cb = internal::decode_utf8(b, j);
    i += ca.len;
    j += cb.len;
    if (ca.c == cb.c) continue;
    if (auto c = compare_lowered(lower_of(ca.c), lower_of(cb.c)); c != 0) return c;
  }
  // One name ran out while everything before was equal, so the shorter one comes first.
  const bool a_left = i < a.size(), b_left = j < b.size();
  if (a_left != b_left) return a_left ? std::strong_ordering::greater : std::strong_ordering::less;
  // What is left differs only in case or leading zeros, such as "P07" and "p7". The bytes decide,
  // here 'P' before 'p', so the order does not depend on how the folder was read.
  const int c = a.compare(b);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

EntryKind kind_of(const fs::path& full, std::string_view name, FileType type) {
  if (type == FileType::Dir) {
    if (has_vyx_extension(name)) return EntryKind::Package;
    return is_project_folder(full) ? EntryKind::NestedProject : EntryKind::Dir;
  }
  // Tested before the names, so a link called "a.vyx" is not taken for a canvas.
  if (type == FileType::Symlink) return EntryKind::Other;
  if (has_vyx_extension(name)) return EntryKind::Canvas;
  if (is_legacy_canvas(name)) return EntryKind::LegacyCanvas;
  if (import::is_image_path(name)) return EntryKind::Image;
  return EntryKind::Other;
}

namespace {

// A folder's names in listing order: the steps of `list_dir` short of making entries.
struct SortedNames {
  fs::path folder;
  std::vector<internal::DirName> names;
  // Points into `names`. Moving the struct keeps these pointers valid, but adding to or erasing
  // from `names` would not.
  std::vector<internal::DirName*> order;  // the kept names, sorted
  size_t left_out = 0;
};

std::expected<SortedNames, IoError> sorted_names(const fs::path& root, std::string_view rel) {
  fs::path folder = root;
  if (!rel.empty()) {
    if (!safe_rel_path(rel))
      return std::unexpected(IoError::invalid_input("not a folder of the project", root / rel));
    folder = root / rel;
    const auto type = internal::type_no_follow(folder);
    if (linked_folder(root, rel) || type == FileType::Symlink)
      return std::unexpected(IoError::invalid_input("a linked folder is not followed", folder));
    if (!type) return std::unexpected(IoError::os({errno, std::generic_category()}, folder));
  }
  auto names = internal::list_names(folder);
  if (!names) return std::unexpected(IoError::os(names.error(), folder));

  SortedNames out{std::move(folder), std::move(*names), {}, 0};
  std::vector<internal::DirName>& all = out.names;
  // Done before the pointers are taken, since erasing shifts the names. What is dropped here is
  // not counted in left_out.
  std::erase_if(all, [](const internal::DirName& n) {
    return n.name.front() == '.' || n.name == "node_modules" || !internal::valid_utf8(n.name);
  });
  // Folders (packages aside) first, then the rest; only the first MAX_LISTED are fully sorted.
  // The order is worked out on pointers, so the sort moves eight bytes per step, not names.
  std::vector<internal::DirName*>& order = out.order;
  order.reserve(all.size());
  for (internal::DirName& n : all) order.push_back(&n);
  const auto rest = std::stable_partition(
      order.begin(), order.end(), [](const internal::DirName* n) { return is_folder_first(*n); });
  auto by_name = [](const internal::DirName* x, const internal::DirName* y) {
    return natural(x->name, y->name) < 0;
  };
  const size_t folders = static_cast<size_t>(rest - order.begin());
  if (order.size() > MAX_LISTED) {
    // Bring the first MAX_LISTED of the order to the front in linear time.
    const auto keep = order.begin() + MAX_LISTED;
    // With a limit of 40, say, 10 folders and 50 files keep all folders, and only the first 30
    // files have to be found; 20 are left out. If the folders alone reach the limit, no file is
    // kept and the choice is among folders.
    if (folders >= MAX_LISTED) {
      std::nth_element(order.begin(), keep, rest, by_name);
    } else {
      std::nth_element(rest, keep, order.end(), by_name);
    }
    out.left_out = order.size() - MAX_LISTED;
    order.resize(MAX_LISTED);
  }
  // The cut above may have dropped folders too, so the border between the two groups cannot lie
  // past the end.
  const auto cut = order.begin() + static_cast<std::ptrdiff_t>(std::min(folders, order.size()));
  std::sort(order.begin(), cut, by_name);
  std::sort(cut, order.end(), by_name);
  return out;
}

}  // namespace

std::expected<Listing, IoError> list_dir(const fs::path& root, std::string_view rel) {
  auto sorted = sorted_names(root, rel);
  if (!sorted) return std::unexpected(sorted.error());
  const fs::path& folder = sorted->folder;
  Listing out;
  out.left_out = sorted->left_out;
  out.entries.reserve(sorted->order.size());
  for (internal::DirName* n : sorted->order) {
    // Only a folder's kind looks at its full path; files are told apart by name.
    const EntryKind kind = n->type == FileType::Dir ? kind_of(folder / n->name, n->name, n->type)
                                                    : kind_of(folder, n->name, n->type);
    // The path is built before the name is moved away; a braced list is evaluated from left to
    // right.
    out.entries.push_back({join_rel(rel, n->name), std::move(n->name), kind});
  }
  return out;
}

Files overlay(const Listing& listing, std::string_view rel, std::span<const PageSpot> spots,
              std::span<const std::string> removed) {
  std::unordered_map<std::string, const PageSpot*> on_disk;
  // Keyed by the folded path, so a page finds its file even if the case differs. If two pages fold
  // alike, the first one is kept.
  for (const PageSpot& s : spots)
    if (s.on_disk) on_disk.try_emplace(fold(s.file), &s);
  std::unordered_set<std::string> gone;
  for (const std::string& r : removed) gone.insert(fold(r));

  Files out;
  out.left_out = listing.left_out;
  out.rows.reserve(listing.entries.size());
  for (const tree::Entry& e : listing.entries) {
    Row row{.entry = e};
    if (e.kind == EntryKind::Canvas || e.kind == EntryKind::LegacyCanvas) {
      const std::string key = fold(e.path);
      // A page that has the file takes precedence: a path that is also among the removed ones is
      // not marked as removed.
      if (auto it = on_disk.find(key); it != on_disk.end()) {
        row.page = it->second->id;
        row.shown = it->second->shown;
        row.unsaved = it->second->unsaved;
      } else if (gone.contains(key)) {
        row.removed = true;
      }
    }
    out.rows.push_back(std::move(row));
  }
  const std::string rel_fold = fold(rel);
  for (const PageSpot& s : spots) {
    if (s.on_disk || fold(parent_of(s.file)) != rel_fold) continue;
    std::string name(internal::last_component(s.file));
    const EntryKind kind = is_legacy_canvas(name) ? EntryKind::LegacyCanvas : EntryKind::Canvas;
    out.rows.push_back({.page = s.id,
                        .entry = {s.file, std::move(name), kind},
                        .shown = s.shown,
                        .unsaved = s.unsaved,
                        .not_on_disk = true});
  }
  // The pages added above sit at the end and have to be sorted in. The sort is stable, so a row
  // from disk stays ahead of an added one with the same name.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const Row& x, const Row& y) {
    const bool fx = is_folder_row(x), fy = is_folder_row(y);
    if (fx != fy) return fx;
    return natural(x.entry.name, y.entry.name) < 0;
  });
  return out;
}

// Goes through the folders breadth first, so when the limit is reached it is the deeper folders
// that are missed. `complete` turns false when folders were left in the queue, could not be read
// or had names left out.
CanvasWalk canvases(const fs::path& root) {
  constexpr size_t MAX_FOLDERS = 256;
  constexpr size_t MAX_DEPTH = 7;
  CanvasWalk out;
  std::deque<std::string> queue{std::string()};
  size_t listed = 0;
  while (!queue.empty()) {
    if (listed >= MAX_FOLDERS) {
      out.complete = false;
      break;
    }
    const std::string rel = std::move(queue.front());
    queue.pop_front();
    // Counted before the listing, so folders that cannot be read use up the limit as well.
    ++listed;
    // The listing of `list_dir`, with paths made only for what the walk keeps.
    auto sorted = sorted_names(root, rel);
    if (!sorted) {
      out.complete = false;
      continue;
    }
    if (sorted->left_out > 0) out.complete = false;
    // The root has depth 1, "Pages" 0 + 2 = 2 and "Pages/Added" 1 + 2 = 3.
    const size_t depth =
        rel.empty() ? 1 : static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) + 2;
    for (const internal::DirName* n : sorted->order) {
      if (n->type == FileType::Dir) {
        // Folders at depth 7 still queue their subfolders, so the deepest ones listed have seven
        // path components. Packages and nested projects are not entered.
        if (depth <= MAX_DEPTH &&
            kind_of(sorted->folder / n->name, n->name, n->type) == EntryKind::Dir)
          queue.push_back(join_rel(rel, n->name));
      } else {
        const EntryKind kind = kind_of(sorted->folder, n->name, n->type);
        if (kind == EntryKind::Canvas || kind == EntryKind::LegacyCanvas)
          out.files.push_back(join_rel(rel, n->name));
      }
    }
  }
  return out;
}

}  // namespace pelm::editor::project
