// The font library: the catalogue of faces the text engine draws with. It always holds the three
// embedded Inter faces (400, 500, 600; faces 0, 1 and 2); the system library adds every face
// found under the system font folders. For each face it keeps a database record, a lazily parsed
// `Face`, and a family catalogue (`FamilyInfo`) for font pickers and the design agent.
//
//   auto lib = Library::bundled();                      // the embedded faces only
//   auto sys = Library::system(IndexOptions::defaults());   // walks the folders (slow: a thread)
//   const Face* f = lib->face(0);                       // Inter Regular
//   for (const FamilyInfo& fam : sys->visible_families()) show(fam.name, fam.weights());
//
// A library is immutable once built and shared read-only by every thread; only its per-face
// once-only cells and the coverage cache change later, both safe to use from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/fonts/face.h"
#include "text/fonts/font_db.h"

namespace pelm::text::fonts {

using WghtRange = std::pair<uint16_t, uint16_t>;

// The embedded Inter faces, in face-index order, with their registered weights.
struct BundledFace {
  std::span<const uint8_t> bytes;
  uint16_t weight;
};
std::span<const BundledFace> bundled_faces();
inline constexpr size_t BUNDLED_COUNT = 3;

// What the system index reads and which families play the special roles. Tests point the roots
// at fixture folders.
struct IndexOptions {
  // Walked in order, depth first, each canonical file once.
  std::vector<std::filesystem::path> roots;
  // Display name of the colour emoji family (matched ignoring letter case).
  std::string emoji_family = "Noto Color Emoji";
  // The family whose glyphs show a missing character. Debian ships none, so by default the
  // last-resort split finds nothing and does nothing.
  std::string last_resort_family = ".LastResort";
  // At most this many loader threads (at least 1).
  size_t max_loaders = 8;

  // The Linux font folders: /usr/share/fonts, /usr/local/share/fonts and, when HOME is set,
  // $HOME/.local/share/fonts and $HOME/.fonts.
  static IndexOptions defaults();
};

// One face of the library (its position in `entries` is its face index).
struct Entry {
  FaceId id = 0;
  std::shared_ptr<const std::string> family;
  uint16_t weight = 400;
  bool italic = false;

  // Once-only cells, filled on first use by whichever thread asks first.
  mutable std::once_flag face_once;
  mutable std::optional<Face> face;
  mutable std::once_flag wght_once;
  mutable std::optional<WghtRange> wght;

  Entry(FaceId id_, std::shared_ptr<const std::string> family_, uint16_t weight_, bool italic_)
      : id(id_), family(std::move(family_)), weight(weight_), italic(italic_) {}
};

struct FamilyEntry {
  std::vector<size_t> faces;
  std::shared_ptr<const std::string> name;
  bool hidden = false;   // the name begins with "." (".LastResort")
  bool bundled = false;  // the family's first face is a bundled face
};

// One face as the catalogue shows it; ordered field by field.
struct FaceStyle {
  uint16_t weight = 400;
  bool italic = false;
  std::optional<WghtRange> wght;
  friend auto operator<=>(const FaceStyle&, const FaceStyle&) = default;
  friend bool operator==(const FaceStyle&, const FaceStyle&) = default;
};

struct FamilyInfo {
  std::string name;
  std::vector<FaceStyle> styles;  // ascending, exact duplicates removed
  bool bundled = false;

  // The weights the family offers, ascending without duplicates: each style's weight, or for a
  // variable style every multiple of 100 from 100 to 900 within its range.
  std::vector<uint16_t> weights() const;
  friend bool operator==(const FamilyInfo&, const FamilyInfo&) = default;
};

class Library {
 public:
  // The embedded faces only.
  static std::shared_ptr<const Library> bundled();
  // The embedded faces plus every face under the roots (walk, parallel load, merge, index).
  static std::shared_ptr<const Library> system(const IndexOptions& options);
  // The embedded faces, flagged as a system library: what the index publishes when it fails.
  static std::shared_ptr<const Library> system_fallback(const IndexOptions& options);

  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The parsed face of a face index (loaded on first use); none past the end or when the face
  // cannot be loaded.
  const Face* face(size_t index) const;
  // The variable weight range of a face, computed once.
  std::optional<WghtRange> wght(size_t index) const;
  // The family of a name: trimmed, lower-cased, any family name or alias of the library.
  std::optional<size_t> family_index(std::string_view name) const;
  FamilyInfo family_info(size_t family) const;
  // `family_info` of every family that is not hidden, sorted by lower-cased name (ties by name).
  std::vector<FamilyInfo> visible_families() const;
  // The face index of a database identifier.
  std::optional<size_t> face_of(FaceId id) const;

  const FontDb& db() const { return db_; }
  const std::deque<Entry>& entries() const { return entries_; }
  const std::vector<FamilyEntry>& families() const { return families_; }
  const std::optional<std::string>& emoji() const { return emoji_; }
  const std::optional<std::string>& last_resort() const { return last_resort_; }
  bool is_system() const { return system_; }
  // The number of embedded faces that parsed (normally 3: faces 0, 1 and 2).
  size_t bundled_count() const { return bundled_.size(); }

  // The shared coverage cache of `Fonts::covers`: a lookup or an insert holds the lock, never a
  // scan.
  std::optional<bool> cached_coverage(char32_t c) const;
  void store_coverage(char32_t c, bool covered) const;

 private:
  Library() = default;
  static std::unique_ptr<Library> assemble(bool system);
  void index(const IndexOptions* roles);

  FontDb db_;
  std::vector<Face> bundled_;  // faces 0..2 parsed up front
  std::deque<Entry> entries_;
  std::vector<FamilyEntry> families_;
  std::vector<std::optional<size_t>> by_id_;
  std::unordered_map<std::string, size_t> by_name_;
  std::optional<std::string> emoji_;
  std::optional<std::string> last_resort_;
  bool system_ = false;
  mutable std::mutex coverage_mutex_;
  mutable std::unordered_map<char32_t, bool> coverage_;
};

// Appends the font files under `folder` to `files` (depth first, sorted within each folder,
// canonical paths, each at most once across calls sharing `visited`): extensions ttf, ttc, otf,
// otc in any letter case; folders down to 12 levels below the root (the root is level 0).
void walk_fonts(const std::filesystem::path& folder, std::unordered_set<std::string>& visited,
                std::vector<std::filesystem::path>& files, int depth = 0);

// Full Unicode lower-casing of a family name (ICU root locale).
std::string lower_name(std::string_view name);

}  // namespace pelm::text::fonts
