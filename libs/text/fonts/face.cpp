/*
 * Turns the bytes of one font face into a HarfBuzz face and font plus metrics expressed as
 * fractions of the em, then answers glyph questions from them. Parsing does all the setup: it
 * rejects unusable input, fixes the font's scale and records whether the face has a Unicode
 * character map and colour tables. The glyph queries use those two flags to return early. The
 * HarfBuzz handles have one owning object at a time, and a move hands them over.
 */
#include "text/fonts/face.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "text/fonts/sfnt.h"

namespace pelm::text::fonts {
namespace {

// True when the cmap table has a Unicode subtable: platform 0, Windows 3/1, or 3/10 in format
// 12 or 13. A face with only a symbol map covers no character.
bool has_unicode_cmap(hb_face_t* face) {
  Table cmap(face, "cmap");
  auto b = cmap.bytes();
  if (b.size() < 4) return false;
  uint16_t n = be16(b, 2);
  for (uint16_t i = 0; i < n; ++i) {
    // Encoding records follow the 4-byte header at 8 bytes each, so record 2 starts at byte 20; a
    // count larger than the table holds ends the loop after the last complete record.
    size_t rec = 4 + size_t{i} * 8;
    if (rec + 8 > b.size()) break;
    uint16_t platform = be16(b, rec), encoding = be16(b, rec + 2);
    uint32_t offset = be32(b, rec + 4);
    if (platform == 0) return true;
    if (platform == 3 && encoding == 1) return true;
    if (platform == 3 && encoding == 10 && offset + 2 <= b.size()) {
      uint16_t format = be16(b, offset);
      if (format == 12 || format == 13) return true;
    }
  }
  return false;
}

}  // namespace

Face::Face(Face&& o) noexcept {
  *this = std::move(o);
}

Face& Face::operator=(Face&& o) noexcept {
  if (this == &o) return *this;
  if (font_) hb_font_destroy(font_);
  if (face_) hb_face_destroy(face_);
  family = std::move(o.family);
  data = o.data;
  units_per_em = o.units_per_em;
  ascent = o.ascent;
  descent = o.descent;
  underline_position = o.underline_position;
  underline_thickness = o.underline_thickness;
  strikeout_position = o.strikeout_position;
  strikeout_thickness = o.strikeout_thickness;
  weight = o.weight;
  italic = o.italic;
  color = o.color;
  // Nulling the source's handles leaves its destructor nothing to release; a plain copy would drop
  // the same references twice.
  face_ = std::exchange(o.face_, nullptr);
  font_ = std::exchange(o.font_, nullptr);
  unicode_cmap_ = o.unicode_cmap_;
  return *this;
}

Face::~Face() {
  if (font_) hb_font_destroy(font_);
  if (face_) hb_face_destroy(face_);
}

std::optional<Face> Face::parse(std::span<const uint8_t> bytes, uint32_t index, uint16_t weight,
                                bool italic, std::shared_ptr<const std::string> family) {
  // HarfBuzz takes the length as an unsigned int, so larger input is refused before the cast could
  // cut it short.
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  if (index >= hb_face_count(blob)) {
    hb_blob_destroy(blob);
    return std::nullopt;
  }
  hb_face_t* hb = hb_face_create(blob, index);
  hb_blob_destroy(blob);
  Face f;
  // From here f owns the handle, so the early return below releases it through the destructor.
  f.face_ = hb;
  unsigned upem = hb_face_get_upem(hb);
  Table head(hb, "head");
  if (head.bytes().size() < 54 || upem == 0) return std::nullopt;
  hb_face_make_immutable(hb);
  f.font_ = hb_font_create(hb);
  // With the scale equal to units per em, HarfBuzz reports lengths in font units. It must be set
  // before the font becomes immutable, since later changes are ignored.
  hb_font_set_scale(f.font_, static_cast<int>(upem), static_cast<int>(upem));
  hb_font_make_immutable(f.font_);

  f.family = std::move(family);
  f.data = bytes;
  f.units_per_em = upem;
  f.weight = weight;
  f.italic = italic;
  f.unicode_cmap_ = has_unicode_cmap(hb);

  // Ascender and descender: OS/2 typographic values when USE_TYPO_METRICS is set (version 4 or
  // later), else hhea, falling back to OS/2 typographic and then Windows values when hhea gives 0.
  Table os2(hb, "OS/2"), hhea(hb, "hhea"), post(hb, "post");
  auto o = os2.bytes();
  auto h = hhea.bytes();
  bool has_os2 = o.size() >= 78;
  int asc = 0, desc = 0;
  bool typo = has_os2 && be16(o, 0) >= 4 && (be16(o, 62) & (1 << 7)) != 0;
  if (typo) {
    asc = s16(o, 68);
    desc = s16(o, 70);
  } else {
    if (h.size() >= 36) {
      asc = s16(h, 4);
      desc = s16(h, 6);
    }
    if (asc == 0 && desc == 0 && has_os2) {
      asc = s16(o, 68);
      desc = s16(o, 70);
      if (asc == 0 && desc == 0) {
        asc = be16(o, 74);
        // The Windows descent is stored as a positive distance below the baseline, so it is
        // negated to match the sign of the other two sources.
        desc = -static_cast<int>(be16(o, 76));
      }
    }
  }
  // units_per_em is a double, so these divisions keep the fraction: with 2048 units, an ascender
  // of 1536 gives 0.75 and a descender of -512 gives 0.25.
  f.ascent = asc / f.units_per_em;
  f.descent = -desc / f.units_per_em;
  auto p = post.bytes();
  if (p.size() >= 12) {
    f.underline_position = s16(p, 8) / f.units_per_em;
    f.underline_thickness = s16(p, 10) / f.units_per_em;
  }
  // Strikeout needs only the first 30 bytes, so a table too short for the vertical metrics can
  // still supply it; otherwise the defaults stay.
  if (o.size() >= 30) {
    f.strikeout_thickness = s16(o, 26) / f.units_per_em;
    f.strikeout_position = s16(o, 28) / f.units_per_em;
  }
  f.color =
      Table(hb, "CBDT").present() || Table(hb, "COLR").present() || Table(hb, "sbix").present();
  return f;
}

std::optional<GlyphBox> Face::glyph_ink(uint16_t glyph) const {
  auto clamp16 = [](double v) {
    return static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
  };
  bool outline = Table(face_, "glyf").present() || Table(face_, "CFF ").present() ||
                 Table(face_, "CFF2").present();
  hb_glyph_extents_t e{};
  if (outline) {
    // Outline bounds in font units (the font's scale is units per em).
    if (hb_font_get_glyph_extents(font_, glyph, &e) && (e.width != 0 || e.height != 0)) {
      // HarfBuzz measures height from the top edge, so with y up it is normally negative: a y
      // bearing of 700 with height -710 gives y from -10 to 700.
      return GlyphBox{clamp16(e.x_bearing), clamp16(e.y_bearing + e.height),
                      clamp16(e.x_bearing + e.width), clamp16(e.y_bearing)};
    }
    if (!color) return std::nullopt;
  }
  if (!color) return std::nullopt;
  // Bitmap glyphs: HarfBuzz reports the strike's placement already scaled to the font's scale.
  if (hb_font_get_glyph_extents(font_, glyph, &e) && (e.width != 0 || e.height != 0)) {
    return GlyphBox{clamp16(e.x_bearing), clamp16(e.y_bearing + e.height),
                    clamp16(e.x_bearing + e.width), clamp16(e.y_bearing)};
  }
  return std::nullopt;
}

std::optional<uint16_t> Face::glyph_for(char32_t c) const {
  if (!unicode_cmap_) return std::nullopt;
  hb_codepoint_t g = 0;
  // Glyph 0 is the missing-glyph shape and counts as unmapped; an id wider than 16 bits is refused
  // rather than truncated.
  if (!hb_font_get_nominal_glyph(font_, c, &g) || g == 0 || g > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(g);
}

bool Face::is_color_layer_glyph(uint16_t glyph) const {
  if (!color) return false;
  return hb_ot_color_glyph_get_layers(face_, glyph, 0, nullptr, nullptr) > 0;
}

bool Face::is_color_glyph(uint16_t glyph) const {
  if (!color) return false;
  if (is_color_layer_glyph(glyph)) return true;
  hb_blob_t* png = hb_ot_color_glyph_reference_png(font_, glyph);
  bool has = hb_blob_get_length(png) > 0;
  hb_blob_destroy(png);
  return has;
}

std::optional<std::pair<uint16_t, uint16_t>> Face::wght_range() const {
  hb_ot_var_axis_info_t axis{};
  if (!hb_ot_var_find_axis_info(face_, HB_TAG('w', 'g', 'h', 't'), &axis)) return std::nullopt;
  auto limit = [](float v) {
    return static_cast<uint16_t>(std::clamp(std::round(double{v}), 1.0, 1000.0));
  };
  return std::pair{limit(axis.min_value), limit(axis.max_value)};
}

std::vector<uint8_t> premultiplied_color(const Face& face, uint16_t glyph,
                                         std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out(pixels.begin(), pixels.end());
  if (face.is_color_layer_glyph(glyph)) return out;
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    unsigned a = out[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value: a channel of 200 at alpha 128 gives 25727 / 255 =
    // 100, and alpha 0 gives 0.
    for (size_t k = 0; k < 3; ++k) out[i + k] = static_cast<uint8_t>((out[i + k] * a + 127) / 255);
  }
  return out;
}

}  // namespace pelm::text::fonts
