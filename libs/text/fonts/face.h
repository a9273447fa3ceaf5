// A parsed font face: the HarfBuzz face and font (shared, thread-safe once built) with the
// vertical and decoration metrics the text engine needs, the colour flag, glyph ink boxes and
// character coverage.
//
//   auto face = Face::parse(bytes, 0, 400, false, std::make_shared<const std::string>("Inter"));
//   if (face) { double a = face->ascent; auto ink = face->glyph_ink(36); }
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct hb_face_t;
struct hb_font_t;

namespace pelm::text::fonts {

// Ink box of a glyph in font units, y up: x min, y min, x max, y max.
using GlyphBox = std::array<int16_t, 4>;

class Face {
 public:
  // Reads face number `index` of `bytes`; none when the parser rejects it. The bytes must outlive
  // the face (library sources live until the process ends).
  static std::optional<Face> parse(std::span<const uint8_t> bytes, uint32_t index, uint16_t weight,
                                   bool italic, std::shared_ptr<const std::string> family);

  Face(Face&&) noexcept;
  Face& operator=(Face&&) noexcept;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();

  std::shared_ptr<const std::string> family;
  std::span<const uint8_t> data;
  double units_per_em = 2048;
  double ascent = 0;   // ascender / units per em (positive, above the baseline)
  double descent = 0;  // -descender / units per em (positive, below the baseline)
  double underline_position = -0.1;
  double underline_thickness = 0.05;
  double strikeout_position = 0.3;
  double strikeout_thickness = 0.05;
  uint16_t weight = 400;
  bool italic = false;
  bool color = false;  // has CBDT, COLR or sbix data

  // The ink box of a glyph: its outline's bounds, else (colour faces) its bitmap's placement
  // scaled to font units; none for a glyph with neither (a space).
  std::optional<GlyphBox> glyph_ink(uint16_t glyph) const;
  // The glyph a character maps to through the face's Unicode character maps (platform 0, 3/1,
  // 3/10); none when the face has no Unicode map or does not map the character.
  std::optional<uint16_t> glyph_for(char32_t c) const;
  bool covers(char32_t c) const { return glyph_for(c).has_value(); }
  // A colour glyph: a COLR layer glyph, or one with a bitmap image.
  bool is_color_glyph(uint16_t glyph) const;
  bool is_color_layer_glyph(uint16_t glyph) const;
  // The weight axis range (min, max) of a variable face, rounded and limited to 1..1000.
  std::optional<std::pair<uint16_t, uint16_t>> wght_range() const;

  hb_face_t* hb_face() const { return face_; }
  // A font at the face's own scale (units per em), without variations.
  hb_font_t* hb_font() const { return font_; }

 private:
  Face() = default;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  bool unicode_cmap_ = false;
};

// The RGBA bytes of a colour glyph image, premultiplied for drawing: a COLR layer glyph's bytes
// unchanged; otherwise every complete pixel with alpha below 255 gets (c * a + 127) / 255.
// Only for straight-alpha images: the glyph rasteriser's colour images (text/shape/
// glyph_raster.h) come premultiplied from FreeType and must not pass through here again.
std::vector<uint8_t> premultiplied_color(const Face& face, uint16_t glyph,
                                         std::span<const uint8_t> pixels);

}  // namespace pelm::text::fonts
