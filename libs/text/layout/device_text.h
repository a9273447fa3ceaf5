// Device forms of a `TextLayout`: glyphs placed on the device pixel grid for raster output
// (`DeviceText`, with glyph-cache keys and decoration rectangles, grouped by line and by paint),
// and glyphs as positioned, scaled and slanted outlines for vector and large-scale output
// (`OutlineGlyph`). Both decide which glyphs paint together: a span with a paint or an opacity
// of its own gets its own paint group (`paint_key`).
//
//   Transform t{.a = 2, .d = 2, .e = 10.4, .f = 20.6};            // scale 2, then translate
//   if (auto dt = device_text(layout, fonts, element, t)) {
//     for (const DeviceLine& line : dt->lines)
//       for (const GlyphRun& run : line.runs)
//         for (const DeviceGlyph& g : run.glyphs)
//           if (auto k = g.cache_key()) draw(rasterizer.image(k->key), k->x, k->y);
//   }
//   for (const OutlineGlyph& g : outline_glyphs(layout, fonts, element, t))
//     if (auto path = outline_path(fonts, g)) fill(*path);          // design units
//
// Placement needs a uniform positive scale with a translation; outlines accept any transform
// and snap the glyph origin and baseline to whole device pixels when the transform is axis-
// aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/element.h"
#include "raster/path.h"
#include "text/fonts/fonts.h"
#include "text/layout/layout.h"
#include "text/shape/glyph_raster.h"

namespace pelm::text {

// An affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  friend bool operator==(const Transform&, const Transform&) = default;
};

// Device pixels outside which glyphs and lines are dropped; `margin` is added around each.
struct Clip {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  double margin = 0;
};

// A filled rectangle: an underline (kind 0) or a strikethrough (kind 1).
struct Decoration {
  double x = 0;
  double y = 0;  // top edge
  double width = 0;
  double thickness = 0.5;  // at least 0.5
  uint8_t kind = 0;
  friend bool operator==(const Decoration&, const Decoration&) = default;
};

inline constexpr uint8_t DECORATION_UNDERLINE = 0;
inline constexpr uint8_t DECORATION_STRIKE = 1;
// Device glyphs at least this many pixels per em get a softened mask (colour glyphs never).
inline constexpr double SOFTEN_SIZE = 40;

struct DeviceGlyph {
  std::optional<size_t> span;
  // The decoration segments that start at this glyph, underlines before strikethroughs: one per
  // run of equal decoration on the line, reaching over the run's later glyphs, which hold none.
  std::vector<Decoration> decorations;
  size_t face = 0;                       // the face that shaped the glyph
  std::optional<fonts::FaceId> font_id;  // absent when `face` is outside the library
  double size = 0;                       // device pixels per em
  double x = 0;                          // a whole device pixel
  double y = 0;
  double baseline = 0;  // a whole device pixel
  uint16_t weight = 400;
  uint16_t glyph_id = 0;
  bool slant = false;
  bool color = false;
  bool soften = false;

  // The glyph-cache key with the whole pixels the image is placed at; none without a font id.
  std::optional<shape::KeyedGlyph> cache_key() const;
  friend bool operator==(const DeviceGlyph&, const DeviceGlyph&) = default;
};

struct GlyphRun {
  std::optional<size_t> paint;  // the paint key shared by the run's glyphs
  std::vector<DeviceGlyph> glyphs;
  friend bool operator==(const GlyphRun&, const GlyphRun&) = default;
};

struct DeviceLine {
  std::vector<GlyphRun> runs;
  double top = 0;
  double height = 0;
  double baseline = 0;  // a whole device pixel
  double width = 0;
  friend bool operator==(const DeviceLine&, const DeviceLine&) = default;
};

struct DeviceText {
  std::vector<DeviceLine> lines;
  double scale = 1;
  friend bool operator==(const DeviceText&, const DeviceText&) = default;
};

// A glyph for drawing its outline, in design units: a font-unit point (p, q) of the outline (y
// up) is drawn at (x + scale * (p + slant * q), y - scale * q).
struct OutlineGlyph {
  std::optional<size_t> paint;
  std::vector<Decoration> decorations;  // as DeviceGlyph::decorations, in design units
  size_t face = 0;
  double size = 0;
  double scale = 0;  // size / units per em (2048 when the face cannot be had)
  double slant = 0;  // SYNTHETIC_SLANT for a synthetic italic, else 0
  double x = 0;
  double y = 0;
  uint16_t glyph_id = 0;
  uint16_t weight = 400;
  bool color = false;
  friend bool operator==(const OutlineGlyph&, const OutlineGlyph&) = default;
};

// The span index when it lies within the element's spans and that span has a paint or an
// opacity of its own; otherwise none (glyphs of plain spans share the absent key).
std::optional<size_t> paint_key(const doc::Element& element, std::optional<size_t> span);

// Glyphs placed on device pixels for a uniform positive scale with translation (a = d > 0 within
// 1e-9, b = c = 0); none for any other transform. With a clip, lines and glyphs outside it (plus
// its margin) are dropped, and lines left without glyphs too.
std::optional<DeviceText> device_text_in(const TextLayout& layout, const fonts::Fonts& fonts,
                                         const doc::Element& element, const Transform& t,
                                         const std::optional<Clip>& clip);
std::optional<DeviceText> device_text(const TextLayout& layout, const fonts::Fonts& fonts,
                                      const doc::Element& element, const Transform& t);

// One outline glyph per layout glyph, in layout order; any transform.
std::vector<OutlineGlyph> outline_glyphs(const TextLayout& layout, const fonts::Fonts& fonts,
                                         const doc::Element& element, const Transform& t);

// The outline of a glyph as a path in design units (slant and weight applied); none for a glyph
// without an outline (a space, a bitmap emoji) or a face that cannot be had.
std::optional<raster::Path> outline_path(fonts::Fonts& fonts, const OutlineGlyph& glyph);

// The outline of glyph `glyph_id` of face index `face` in font units, y up, unslanted, at
// `weight` (the face's own weight when absent; it moves a variable face's weight axis): the
// form a per-(face, glyph) outline cache keeps. None as for `outline_path`.
std::optional<raster::Path> font_outline(fonts::Fonts& fonts, size_t face, uint16_t glyph_id,
                                         std::optional<uint16_t> weight = std::nullopt);

}  // namespace pelm::text
