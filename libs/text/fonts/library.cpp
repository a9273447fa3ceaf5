/*
 * Gathers the embedded Inter faces and, for a system library, the fonts found on disk into one
 * list of numbered faces grouped by family. `system` walks the roots, loads the files in parallel,
 * appends their records behind the bundled ones and then calls `index`, which builds the lookup
 * tables. A face number is a position in `entries_`, bundled faces first. Afterwards the library
 * is shared as const: faces and weight ranges are filled in on first use behind once flags, and
 * the coverage cache has a mutex.
 */
#include "text/fonts/library.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "text/edit/segment.h"
#include "text/edit/utf8.h"
#include "text/internal/strings.h"

namespace pelm::text::embedded {
extern const unsigned char inter_regular[];
extern const std::size_t inter_regular_size;
extern const unsigned char inter_medium[];
extern const std::size_t inter_medium_size;
extern const unsigned char inter_semibold[];
extern const std::size_t inter_semibold_size;
}  // namespace pelm::text::embedded

namespace pelm::text::fonts {
namespace {

bool is_inter(std::string_view name) {
  return internal::ascii_iequal(internal::trim_white_space(name), "inter");
}

// Loads the files of one chunk into a fresh database.
FontDb load_chunk(std::span<const std::filesystem::path> paths) {
  FontDb db;
  for (const auto& p : paths) {
    // A file that cannot be mapped is skipped, so one bad file does not cost the rest of the
    // chunk.
    auto src = Source::map_file(p);
    if (src) db.load(src);
  }
  return db;
}

// Loads the files on up to `max_threads` scoped threads in consecutive chunks; the databases come
// back in chunk order whatever the timing. A chunk whose thread cannot be started is loaded on
// the calling thread; a thread that fails contributes an empty database.
std::vector<FontDb> load_parallel(const std::vector<std::filesystem::path>& files,
                                  size_t max_threads) {
  size_t hw = std::thread::hardware_concurrency();
  // An unknown core count (0) is taken as 4, and at least one worker remains even when
  // `max_threads` is 0.
  size_t workers =
      std::max<size_t>(1, std::min(hw == 0 ? 4 : hw, std::max<size_t>(1, max_threads)));
  // Both divisions round up. Ten files on 4 workers give chunks of 3, 3, 3 and 1; five files give
  // chunks of 2, 2 and 1, so one worker is not used. With no files there are no chunks and no
  // threads.
  size_t chunk = std::max<size_t>(1, (files.size() + workers - 1) / workers);
  size_t chunks = (files.size() + chunk - 1) / chunk;
  // Sized before any thread starts and not resized later: each thread writes only its own slot, so
  // no lock is needed.
  std::vector<FontDb> out(chunks);
  std::vector<std::thread> threads;
  std::vector<size_t> inline_chunks;
  for (size_t c = 0; c < chunks; ++c) {
    std::span<const std::filesystem::path> part(files.data() + c * chunk,
                                                std::min(chunk, files.size() - c * chunk));
    try {
      threads.emplace_back([&out, c, part] {
        // An exception that left the thread function would end the process, so it is caught here.
        try {
          out[c] = load_chunk(part);
        } catch (...) {
          out[c] = FontDb{};
        }
      });
    } catch (const std::system_error&) {
      inline_chunks.push_back(c);
    }
  }
  // The threads refer to `out` and to the caller's `files`, so all of them must finish before this
  // function returns.
  for (auto& t : threads) t.join();
  for (size_t c : inline_chunks) {
    std::span<const std::filesystem::path> part(files.data() + c * chunk,
                                                std::min(chunk, files.size() - c * chunk));
    try {
      out[c] = load_chunk(part);
    } catch (...) {
    }
  }
  return out;
}

}  // namespace

// The order fixes the face numbers: when all three load, 400, 500 and 600 become faces 0, 1 and 2.
std::span<const BundledFace> bundled_faces() {
  static const BundledFace FACES[] = {
      {{embedded::inter_regular, embedded::inter_regular_size}, 400},
      {{embedded::inter_medium, embedded::inter_medium_size}, 500},
      {{embedded::inter_semibold, embedded::inter_semibold_size}, 600},
  };
  return FACES;
}

IndexOptions IndexOptions::defaults() {
  IndexOptions o;
  o.roots = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path h(home);
    o.roots.push_back(h / ".local/share/fonts");
    o.roots.push_back(h / ".fonts");
  }
  return o;
}

// Makes the key for case-blind family lookup. ASCII names take the short path; others are lowered
// one code point at a time under ICU's root locale, so the result depends neither on the user's
// language nor on neighbouring letters.
std::string lower_name(std::string_view name) {
  if (utf8::is_ascii(name)) {
    std::string s(name);
    for (auto& ch : s) ch = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch + 32 : ch);
    return s;
  }
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    auto [c, n] = utf8::decode(name, i);
    UChar src[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t m = u_strToLower(dst, 8, src, len, "", &err);
    // On a failure, or a result longer than the buffer, the code point is kept as it is, so the
    // name still yields a key.
    if (U_FAILURE(err) || m > 8) {
      utf8::append(out, c);
    } else {
      // One code point can lower to several: U+0130 becomes "i" followed by a combining dot.
      for (int32_t k = 0; k < m;) {
        UChar32 x;
        U16_NEXT_UNSAFE(dst, k, x);
        utf8::append(out, static_cast<char32_t>(x));
      }
    }
    i += n;
  }
  return out;
}

// Collects font files below a folder, depth first. `visited` holds canonical paths and is shared
// by the whole walk, so links that form a loop, or two roots that overlap, do not list a file
// twice. The start folder has depth 0, and folders more than twelve levels below it are not read.
// Folders and entries that cannot be read are skipped without an error.
void walk_fonts(const std::filesystem::path& folder, std::unordered_set<std::string>& visited,
                std::vector<std::filesystem::path>& files, int depth) {
  namespace fs = std::filesystem;
  if (depth > 12) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the file order, and with it the face numbers,
  // repeatable for the same folders.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    fs::path canon = fs::canonical(p, ec);
    if (ec) continue;
    if (!visited.insert(canon.string()).second) continue;
    fs::file_status st = fs::status(canon, ec);
    if (ec) continue;
    if (fs::is_regular_file(st)) {
      // The extension is that of the link's target, because `canon` has its links resolved.
      std::string ext = canon.extension().string();
      for (auto& ch : ext) ch = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch + 32 : ch);
      if (ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".otc") files.push_back(canon);
    } else if (fs::is_directory(st)) {
      walk_fonts(canon, visited, files, depth + 1);
    }
  }
}

// Lists the weights a menu can offer. A variable style adds the hundreds inside its range, so 350
// to 620 gives 400, 500 and 600, while 410 to 480 adds nothing. Sorting first is what lets
// `unique` drop repeats shared by upright and italic styles.
std::vector<uint16_t> FamilyInfo::weights() const {
  std::vector<uint16_t> out;
  for (const auto& s : styles) {
    if (!s.wght) {
      out.push_back(s.weight);
      continue;
    }
    for (uint16_t w = 100; w <= 900; w += 100) {
      if (w >= s.wght->first && w <= s.wght->second) out.push_back(w);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Starts a library with the bundled faces. A face is added only after both parsers accept it, so
// `bundled_` and the first part of `entries_` stay in step; `face` and `index` depend on that when
// they compare a number with `bundled_.size()`. The caller still has to run `index`.
std::unique_ptr<Library> Library::assemble(bool system) {
  auto lib = std::unique_ptr<Library>(new Library());
  lib->system_ = system;
  auto inter = std::make_shared<const std::string>("Inter");
  for (const auto& bf : bundled_faces()) {
    auto face = Face::parse(bf.bytes, 0, bf.weight, false, inter);
    if (!face) continue;
    auto rec = read_face_record(bf.bytes, 0);
    if (!rec) continue;
    // The family name and weight come from the table here and not from the font's own data, so
    // lookups agree with `bundled_faces`.
    rec->families = {{"Inter", "en-us"}};
    rec->weight = bf.weight;
    rec->source = Source::embedded(bf.bytes);
    FaceId id = lib->db_.push(std::move(*rec));
    lib->bundled_.push_back(std::move(*face));
    lib->entries_.emplace_back(id, inter, bf.weight, false);
  }
  return lib;
}

std::shared_ptr<const Library> Library::bundled() {
  auto lib = assemble(false);
  lib->index(nullptr);
  return std::shared_ptr<const Library>(std::move(lib));
}

// Reads no folder, yet the result still counts as a system library, so callers that branch on
// `is_system` see the kind they asked for.
std::shared_ptr<const Library> Library::system_fallback(const IndexOptions& options) {
  auto lib = assemble(true);
  lib->index(&options);
  return std::shared_ptr<const Library>(std::move(lib));
}

std::shared_ptr<const Library> Library::system(const IndexOptions& options) {
  std::unordered_set<std::string> visited;
  std::vector<std::filesystem::path> files;
  for (const auto& root : options.roots) walk_fonts(root, visited, files, 0);
  std::vector<FontDb> loaded = load_parallel(files, options.max_loaders);

  auto lib = assemble(true);
  for (const auto& db : loaded) {
    for (const auto& rec : db.faces()) {
      if (rec.families.empty()) continue;
      // An installed Inter is left out if any of its family names matches, so the name "Inter"
      // keeps leading to the embedded faces.
      bool inter = std::any_of(rec.families.begin(), rec.families.end(),
                               [](const FamilyName& f) { return is_inter(f.name); });
      if (inter) continue;
      FaceRecord copy = rec;
      // The first family name alone decides the grouping and the display name; the others become
      // lookup aliases in `index`.
      auto family = std::make_shared<const std::string>(copy.families.front().name);
      uint16_t weight = copy.weight;
      bool italic = copy.style != FontStyle::Normal;
      // Each loaded database numbers its records from 0, so `push` gives the copy an identifier
      // that is unique in this library.
      FaceId id = lib->db_.push(std::move(copy));
      lib->entries_.emplace_back(id, std::move(family), weight, italic);
    }
  }
  lib->index(&options);
  return std::shared_ptr<const Library>(std::move(lib));
}

// Groups the entries into families and fills the lookups by identifier and by name. It runs once,
// after the last entry is added and before the library is shared, because the tables are written
// without a lock.
void Library::index(const IndexOptions* roles) {
  std::unordered_map<std::string, size_t> keys;
  std::vector<std::string> key_order;
  // Identifiers ascend with position, so the last record has the highest one and fixes the table
  // size.
  by_id_.assign(db_.faces().empty() ? 0 : db_.faces().back().id + 1, std::nullopt);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.id < by_id_.size()) by_id_[e.id] = i;
    std::string key = lower_name(*e.family);
    // `families_.size()` is the number the new family will get when it is pushed below; for a
    // known key the stored number is kept.
    auto [it, fresh] = keys.try_emplace(key, families_.size());
    if (fresh) {
      FamilyEntry fam;
      fam.name = e.family;
      fam.hidden = !e.family->empty() && (*e.family)[0] == '.';
      fam.bundled = i < bundled_.size();
      families_.push_back(std::move(fam));
      key_order.push_back(key);
    }
    families_[it->second].faces.push_back(i);
    if (const FaceRecord* rec = db_.get(e.id)) {
      for (const auto& f : rec->families)
        by_name_.try_emplace(lower_name(internal::trim_white_space(f.name)), it->second);
    }
  }
  // Display names come second and only fill gaps; an alias already taken by another family is not
  // replaced.
  for (const auto& key : key_order) by_name_.try_emplace(key, keys[key]);
  if (system_ && roles) {
    auto role = [&](const std::string& name) -> std::optional<std::string> {
      if (name.empty()) return std::nullopt;
      auto it = by_name_.find(lower_name(name));
      if (it == by_name_.end()) return std::nullopt;
      // Stores the family's display name, not the option's spelling or alias, because `covers`
      // compares it directly with the entries' family names.
      return *families_[it->second].name;
    };
    emoji_ = role(roles->emoji_family);
    last_resort_ = role(roles->last_resort_family);
  }
}

// Bundled faces were parsed in `assemble`. The others are parsed on first request, and the once
// flag makes concurrent callers wait for that one parse. A face that is rejected stays empty and
// gives null from then on without another try.
const Face* Library::face(size_t index) const {
  if (index < bundled_.size()) return &bundled_[index];
  if (index >= entries_.size()) return nullptr;
  const Entry& e = entries_[index];
  std::call_once(e.face_once, [&] {
    const FaceRecord* rec = db_.get(e.id);
    if (!rec || !rec->source) return;
    e.face = Face::parse(rec->source->bytes(), rec->index, e.weight, e.italic, e.family);
  });
  return e.face ? &*e.face : nullptr;
}

std::optional<WghtRange> Library::wght(size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  const Entry& e = entries_[index];
  // This needs a flag of its own: `face` uses `face_once` inside the call, and entering the same
  // flag again would deadlock.
  std::call_once(e.wght_once, [&] {
    if (const Face* f = face(index)) e.wght = f->wght_range();
  });
  return e.wght;
}

std::optional<size_t> Library::family_index(std::string_view name) const {
  auto it = by_name_.find(lower_name(internal::trim_white_space(name)));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

// Asking for the weight ranges parses every system face of the family that was not parsed before,
// so the first call can be slow. An unknown family number gives an empty description.
FamilyInfo Library::family_info(size_t family) const {
  FamilyInfo info;
  if (family >= families_.size()) return info;
  const FamilyEntry& fam = families_[family];
  info.name = *fam.name;
  info.bundled = fam.bundled;
  for (size_t i : fam.faces) {
    info.styles.push_back(FaceStyle{entries_[i].weight, entries_[i].italic, wght(i)});
  }
  // Equal styles must be neighbours for `unique` to merge them, as when two files hold the same
  // weight and slant.
  std::sort(info.styles.begin(), info.styles.end());
  info.styles.erase(std::unique(info.styles.begin(), info.styles.end()), info.styles.end());
  return info;
}

std::vector<FamilyInfo> Library::visible_families() const {
  std::vector<FamilyInfo> out;
  for (size_t i = 0; i < families_.size(); ++i) {
    // Families whose name starts with a dot are left out of the list but can still be found
    // through `family_index`.
    if (!families_[i].hidden) out.push_back(family_info(i));
  }
  std::stable_sort(out.begin(), out.end(), [](const FamilyInfo& a, const FamilyInfo& b) {
    std::string la = lower_name(a.name), lb = lower_name(b.name);
    if (la != lb) return la < lb;
    return a.name < b.name;
  });
  return out;
}

std::optional<size_t> Library::face_of(FaceId id) const {
  if (id >= by_id_.size()) return std::nullopt;
  return by_id_[id];
}

// Three answers are possible: none means the character was not looked up yet, while false is a
// stored "no face has it".
std::optional<bool> Library::cached_coverage(char32_t c) const {
  std::lock_guard lock(coverage_mutex_);
  auto it = coverage_.find(c);
  if (it == coverage_.end()) return std::nullopt;
  return it->second;
}

// The lock covers only the map, not the caller's scan, so two threads may work out the same
// character; the second write then repeats the first.
void Library::store_coverage(char32_t c, bool covered) const {
  std::lock_guard lock(coverage_mutex_);
  coverage_.insert_or_assign(c, covered);
}

}  // namespace pelm::text::fonts
