// Test support: writes small but valid TrueType files with a chosen family, weight, style,
// character coverage, metrics and weight axis, so tests and benches can build fixture font
// folders without shipping font files. Every mapped character gets an empty glyph with the given
// advance.
//
//   TestFont f{.family = "Fixture Sans", .weight = 700, .chars = {'A', 'B'}};
//   write_font(dir / "fixture.ttf", f);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelm::text::testing {

struct TestFont {
  std::string family = "Fixture Sans";
  // More family names (name id 1) in other languages: (name, Windows language id).
  std::vector<std::pair<std::string, uint16_t>> localized;
  uint16_t weight = 400;
  bool italic = false;
  std::vector<char32_t> chars = {'A', 'B', 'C', ' '};
  uint16_t units_per_em = 1000;
  uint16_t advance = 500;
  int16_t ascender = 800;
  int16_t descender = -200;
  bool use_typo_metrics = false;
  int16_t typo_ascender = 700;
  int16_t typo_descender = -300;
  std::optional<std::pair<float, float>> wght;  // a weight axis (min, max); default = weight
  bool color = false;                           // adds an (empty) COLR table
};

std::vector<uint8_t> build_font(const TestFont& font);
// Writes the font file, creating folders as needed; false on failure.
bool write_font(const std::filesystem::path& path, const TestFont& font);

// A private (0700) temporary folder, removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pelm::text::testing
