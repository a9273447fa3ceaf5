// Glyph images for raster output: the glyph-cache key (face, glyph, size, quarter-pixel offset,
// weight, flags) and a FreeType rasteriser that turns a key into a coverage mask or a colour
// image, cached per key. FreeType faces are not thread-safe, so a rasteriser belongs to one
// thread at a time (each font set's shaping context owns one).
//
//   auto [key, px, py] = make_glyph_key(font_id, glyph_id, 32.0f, 17.0f, 45.25f, 400,
//                                       GLYPH_NO_HINTING);      // py 45, key.y_bin 1
//   GlyphRasterizer raster(library);
//   if (const GlyphImage* img = raster.image(key))
//     blit(*img, px + img->left, py - img->top);    // rows top to bottom
//
// Colour images (emoji bitmaps, COLR layers) come out of FreeType already premultiplied by
// alpha; they are only reordered to RGBA and scaled, never premultiplied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "text/fonts/font_db.h"

namespace pelm::text::fonts {
class Library;
}

namespace pelm::text::shape {

// Key flags.
inline constexpr uint8_t GLYPH_FAKE_ITALIC = 1;  // shear by 0.249328 per unit of height
inline constexpr uint8_t GLYPH_NO_HINTING = 2;   // outlines are never hinted (always set here)

// The synthetic italic's shear: tan(14 degrees), rounded as the text engine uses it everywhere.
inline constexpr double SYNTHETIC_SLANT = 0.249328;

struct GlyphKey {
  fonts::FaceId font_id = 0;
  uint16_t glyph_id = 0;
  uint16_t weight = 400;
  uint32_t size_bits = 0;  // the size in pixels per em, as the bits of a 32-bit float
  uint8_t x_bin = 0;       // quarter-pixel offsets 0..3 from the whole pixel
  uint8_t y_bin = 0;
  uint8_t flags = 0;

  float size() const;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const;
};

// A key and the whole device pixel the glyph's origin falls on.
struct KeyedGlyph {
  GlyphKey key;
  int32_t x = 0;
  int32_t y = 0;
};

// Quantises a glyph origin to the nearest quarter pixel (halves away from zero) and splits each
// coordinate into a whole pixel and a quarter index 0..3: 17.0 gives (17, 0), 45.25 (45, 1),
// -0.25 (-1, 3). Coordinates beyond the 32-bit pixel range are clamped; NaN counts as 0.
KeyedGlyph make_glyph_key(fonts::FaceId font_id, uint16_t glyph_id, float size, float x, float y,
                          uint16_t weight, uint8_t flags);

struct GlyphImage {
  enum class Content : uint8_t { Mask, Color };
  Content content = Content::Mask;
  int32_t left = 0;  // the image's left column, relative to the key's whole-pixel x
  int32_t top = 0;   // the image's top row, in pixels above the key's whole-pixel y
  uint32_t width = 0;
  uint32_t height = 0;
  // Mask: one coverage byte per pixel; Color: RGBA, premultiplied by alpha. Rows top to bottom,
  // no padding. Empty for a glyph with nothing to draw (a space).
  std::vector<uint8_t> data;
};

class GlyphRasterizer {
 public:
  // Sizes above this many pixels per em are not rasterised (large text draws its outlines).
  static constexpr float MAX_SIZE = 2048.0f;

  explicit GlyphRasterizer(std::shared_ptr<const fonts::Library> library);
  ~GlyphRasterizer();
  GlyphRasterizer(const GlyphRasterizer&) = delete;
  GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

  // The image of a glyph, rendered on first use and cached by key. None when the face cannot be
  // had, the size is not finite, not positive or above MAX_SIZE, or FreeType rejects the glyph.
  // The pointer stays valid until `clear_cache` or the rasteriser's end.
  const GlyphImage* image(const GlyphKey& key);

  size_t cache_size() const { return cache_.size(); }
  void clear_cache() { cache_.clear(); }

 private:
  struct FtFace;
  FtFace* face(fonts::FaceId id);
  std::optional<GlyphImage> render(const GlyphKey& key);

  std::shared_ptr<const fonts::Library> library_;
  void* ft_ = nullptr;  // FT_Library
  std::unordered_map<fonts::FaceId, std::unique_ptr<FtFace>> faces_;
  std::unordered_map<GlyphKey, std::optional<GlyphImage>, GlyphKeyHash> cache_;
};

}  // namespace pelm::text::shape

namespace pelm::text::internal {
// FreeType's colour pixels (BGRA, premultiplied) as RGBA, premultiplied: a reorder only.
std::vector<uint8_t> bgra_to_rgba(std::span<const uint8_t> bgra, uint32_t width, uint32_t height,
                                  int32_t pitch);
// Area-averaged resampling of an image with `channels` bytes per pixel (premultiplied colour
// stays premultiplied).
std::vector<uint8_t> resample(std::span<const uint8_t> src, uint32_t sw, uint32_t sh,
                              uint32_t channels, uint32_t dw, uint32_t dh);
}  // namespace pelm::text::internal
