// The font database: one record per face (families with their languages, PostScript name, style,
// weight, stretch, monospace flag, where the bytes are and the face number in the file), read
// from embedded bytes or memory-mapped files, and CSS-style best matching of a family's faces
// for a weight, stretch and style.
//
//   FontDb db;
//   db.load(Source::embedded(bytes));                 // one record per face in the file
//   auto id = db.query("DejaVu Sans", 700, FontStyle::Normal, Stretch::NORMAL);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::text::fonts {

using FaceId = uint32_t;

enum class FontStyle : uint8_t { Normal, Italic, Oblique };

namespace Stretch {
inline constexpr uint16_t NORMAL = 5;  // OpenType width class 1 (ultra-condensed) to 9
}

// Where a face's bytes are. Embedded bytes belong to the program; a mapped file stays mapped for
// as long as any copy of the source lives (libraries keep theirs until the process ends).
class Source {
 public:
  static std::shared_ptr<const Source> embedded(std::span<const uint8_t> bytes);
  // Maps a whole file read-only; none when it cannot be opened, sized or mapped.
  static std::shared_ptr<const Source> map_file(const std::filesystem::path& path);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::span<const uint8_t> bytes() const { return bytes_; }
  bool is_mapped() const { return mapped_; }

 private:
  Source() = default;
  std::span<const uint8_t> bytes_;
  bool mapped_ = false;
};

struct FamilyName {
  std::string name;
  std::string language;  // BCP 47, e.g. "en-us"; English (United States) names come first
};

struct FaceRecord {
  FaceId id = 0;
  std::vector<FamilyName> families;
  std::string post_script_name;
  FontStyle style = FontStyle::Normal;
  uint16_t weight = 400;
  uint16_t stretch = Stretch::NORMAL;
  bool monospaced = false;
  std::shared_ptr<const Source> source;
  uint32_t index = 0;  // face number within its file
};

// Default names of the five generic families; kept with every copy of the database.
struct GenericFamilies {
  std::string serif = "Times New Roman";
  std::string sans_serif = "Arial";
  std::string cursive = "Comic Sans MS";
  std::string fantasy = "Papyrus";
  std::string monospace = "Courier New";
};

class FontDb {
 public:
  // Reads every face of the source into records (a collection yields several); returns their
  // identifiers, none when the bytes hold no usable face.
  std::vector<FaceId> load(const std::shared_ptr<const Source>& source);
  // Adds a copy of a record under a new identifier and returns that identifier.
  FaceId push(FaceRecord record);

  const FaceRecord* get(FaceId id) const;
  const std::vector<FaceRecord>& faces() const { return records_; }
  const GenericFamilies& generic() const { return generic_; }

  // The best face of `family` (any of a record's family names, ASCII case ignored) for the
  // weight, stretch and style, by the CSS font matching rules; none when no face has the family.
  std::optional<FaceId> query(std::string_view family, uint16_t weight, FontStyle style,
                              uint16_t stretch) const;

  // The best of the given candidates (all of one family) by the same rules.
  static std::optional<size_t> best_match(std::span<const FaceRecord* const> candidates,
                                          uint16_t weight, FontStyle style, uint16_t stretch);

 private:
  std::vector<FaceRecord> records_;  // identifiers ascend with position
  GenericFamilies generic_;
  FaceId next_id_ = 0;
};

// Reads the face records of one face of a file (used by `FontDb::load`); none when rejected.
std::optional<FaceRecord> read_face_record(std::span<const uint8_t> bytes, uint32_t index);

}  // namespace pelm::text::fonts
