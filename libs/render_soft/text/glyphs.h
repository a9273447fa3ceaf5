// Glyph coverage and outlines for drawing text: the renderer's glyph caches (`Glyphs`: the
// FreeType image cache and an outline cache per face and glyph), the coverage merge that adds
// one glyph's coverage to a span mask, the softening filter of large glyphs, the device boxes of
// glyphs, coverage windows of glyphs too large for the image cache, the per-span outline paths
// of a laid-out text and colour glyph images.
//
//   Glyphs glyphs(fonts.lib_ptr());
//   auto k = text::shape::make_glyph_key(id, glyph, 600, x, y, 400, text::shape::GLYPH_NO_HINTING);
//   if (auto win = glyph_window(glyphs, fonts, k, true, band_rect))   // only the visible pixels
//     for (int32_t r = 0; r < win->height; ++r) merge_row(mask_row(win->y + r), win->row(r));
//   for (SpanPath& sp : glyph_paths(glyphs, fonts, layout, element, to_device))
//     paint(sp.key, sp.path);                                       // element-local units
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "doc/model/element.h"
#include "raster/geometry.h"
#include "raster/path.h"
#include "text/fonts/fonts.h"
#include "text/layout/device_text.h"
#include "text/shape/glyph_raster.h"

namespace pelm::soft {

// Colour glyph images are made at most this many pixels per em and scaled up beyond.
inline constexpr double COLOR_RASTER_CAP = 512;

// Adds glyph coverage g to mask coverage m: m + g - floor((m g + 127) / 255), the union of two
// independent coverages (128 over 128 gives 192).
constexpr uint8_t merge_coverage(uint8_t m, uint8_t g) {
  unsigned mg = (unsigned{m} * g + 127u) / 255u;
  return static_cast<uint8_t>(unsigned{m} + g - mg);
}

// `merge_coverage` over a row: dst[i] = merge(dst[i], src[i]) for the common length.
void merge_row(std::span<uint8_t> dst, std::span<const uint8_t> src);

// Softened coverage of a w × h coverage image: (w + 2) × (h + 2) bytes, the image placed one
// pixel in, then a horizontal and a vertical pass of 0.86 × itself + 0.07 × each neighbour
// (32-bit floats, outside counts 0), rounded half away from zero and clamped. Values past the
// end of `coverage` count as 0; sizes that are not positive give an empty result.
std::vector<uint8_t> soften(std::span<const uint8_t> coverage, int32_t width, int32_t height);

// A glyph's outline placed for its cache key: the path in device orientation (y down) relative
// to the key's whole pixel, sub-pixel offset, size, slant and weight applied, and its box of
// whole pixels (control points included) in the same coordinates.
struct GlyphOutline {
  raster::Path path;
  raster::IntRect box;
};

// A rectangle of coverage at a device position.
struct CoverageWindow {
  std::vector<uint8_t> coverage;  // rows top to bottom, no padding
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;  // device position of the top-left pixel
  int32_t y = 0;

  std::span<const uint8_t> row(int32_t r) const {
    return std::span<const uint8_t>(coverage).subspan(static_cast<size_t>(r) * width,
                                                      static_cast<size_t>(width));
  }
};

// A colour glyph's image, premultiplied RGBA.
struct ColorGlyph {
  std::vector<uint8_t> rgba;  // width × height × 4
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;  // the whole device pixel of the glyph origin (sub-pixel bins in the key)
  int32_t y = 0;
  uint8_t x_bin = 0;
  uint8_t y_bin = 0;
  double raster_scale = 1;  // device pixels per image pixel
  int32_t left = 0;         // image placement from the origin, at raster size
  int32_t top = 0;
};

// The renderer's glyph caches: images by glyph-cache key and outlines by (face index, glyph),
// both kept for the renderer's life. One thread at a time.
class Glyphs {
 public:
  explicit Glyphs(std::shared_ptr<const text::fonts::Library> library)
      : images_(std::move(library)) {}

  text::shape::GlyphRasterizer& images() { return images_; }

  // The glyph's outline in font units (y up, the face's weight), read once per (face, glyph);
  // null for a glyph without one (a space) or a face outside the font set. The pointer stays
  // valid for the cache's life.
  const raster::Path* outline(text::fonts::Fonts& fonts, size_t face, uint16_t glyph);
  size_t outline_count() const { return outlines_.size(); }

 private:
  text::shape::GlyphRasterizer images_;
  std::unordered_map<uint64_t, std::optional<raster::Path>> outlines_;
};

// A renderer's glyph caches, made for its font set's library on first use and made anew when
// the library changes (a renderer's fonts can be replaced).
class GlyphsSlot {
 public:
  Glyphs& get(text::fonts::Fonts& fonts) {
    std::shared_ptr<const text::fonts::Library> lib = fonts.lib_ptr();
    if (!glyphs_ || lib != library_) {
      glyphs_ = std::make_unique<Glyphs>(lib);
      library_ = std::move(lib);
    }
    return *glyphs_;
  }

 private:
  std::shared_ptr<const text::fonts::Library> library_;
  std::unique_ptr<Glyphs> glyphs_;
};

// The glyph's outline for a cache key with its box; none for a glyph without outline, a face
// outside the set, a size that is not finite and positive, or a box that is empty, not finite,
// beyond 1e8 or wider or taller than 2^24 pixels.
std::optional<GlyphOutline> outline_box(text::fonts::Fonts& fonts,
                                        const text::shape::GlyphKey& key);

// The glyph's device box (the key's whole pixel added) grown by `soften` (0 or 1) pixels.
std::optional<raster::IntRect> glyph_box(text::fonts::Fonts& fonts,
                                         const text::shape::KeyedGlyph& glyph, int32_t soften);

// For a softened glyph drawn from its coverage image: the image's device box grown by one pixel;
// none unless `soften` is set and the cache has a coverage image for the key.
std::optional<raster::IntRect> blank_box(Glyphs& glyphs, const text::shape::KeyedGlyph& glyph,
                                         bool soften);

// The glyph's coverage inside `window` (device pixels), rasterised from its outline only there;
// with `soften` 1 softened as `soften` would the whole glyph, so the window's pixels equal the
// same pixels of the whole glyph. None when nothing of the glyph lies in the window.
std::optional<CoverageWindow> glyph_window(text::fonts::Fonts& fonts,
                                           const text::shape::KeyedGlyph& glyph, int32_t soften,
                                           const raster::IntRect& window);

// One path per paint key of a laid-out text.
struct SpanPath {
  std::optional<size_t> key;
  raster::Path path;  // element-local units
};

// Every glyph outline and decoration rectangle of the text, one path per span paint key in
// ascending key order (no key first); keys without anything to draw are left out.
std::vector<SpanPath> glyph_paths(Glyphs& glyphs, text::fonts::Fonts& fonts,
                                  const text::TextLayout& layout, const doc::Element& element,
                                  const text::Transform& to_device);

// A colour glyph's image for face index `face` at device position (x, y) and `size` pixels per
// em, made at min(size, COLOR_RASTER_CAP) with raster scale `scale` × size / that; none for a
// size that is not finite and positive, a face outside the set, or no colour image.
std::optional<ColorGlyph> color_glyph(Glyphs& glyphs, text::fonts::Fonts& fonts, size_t face,
                                      uint16_t glyph, uint8_t flags, double x, double y,
                                      double size, double scale);

}  // namespace pelm::soft
