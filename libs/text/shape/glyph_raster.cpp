/*
 * Turns glyph keys into pixel images and keeps them. `make_glyph_key` moves the whole-pixel part
 * of an origin out of the key, so glyphs that differ only by whole pixels share one image. On a
 * cache miss `image` calls `render`, which takes a FreeType face from `face`, sets it up, loads
 * the glyph and copies the pixels out as coverage or RGBA, passing bitmap strikes through
 * `resample` when their size differs. An FT_Face holds its weight, size and transform between
 * calls, so `render` must set them before each load.
 */
#include "text/shape/glyph_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "text/fonts/library.h"

namespace pelm::text::shape {
namespace {

// Whole pixel and quarter index of one coordinate.
std::pair<int32_t, uint8_t> quantise(float v) {
  // Rounding comes before the split so that it can carry: 16.9 is 67.6 quarters, rounds to 68 and
  // gives pixel 17, bin 0. Infinities count as 0, like NaN.
  double q = std::isfinite(v) ? std::round(static_cast<double>(v) * 4.0) : 0.0;
  constexpr double LIMIT = 4.0 * 2147483647.0;
  // The bounds are four times INT32_MIN and INT32_MAX, so the cast below can't overflow and a
  // clamped coordinate gets bin 0.
  q = std::clamp(q, -LIMIT - 4.0, LIMIT);
  auto quarters = static_cast<int64_t>(q);
  // Division rounds towards zero, so negatives need their own form to round down: -1 quarter gives
  // pixel -1 and bin 3, -4 gives -1 and bin 0.
  int64_t whole = quarters >= 0 ? quarters / 4 : -((-quarters + 3) / 4);
  auto bin = static_cast<uint8_t>(quarters - whole * 4);
  return {static_cast<int32_t>(std::clamp<int64_t>(whole, INT32_MIN, INT32_MAX)), bin};
}

FT_Library as_library(void* p) {
  return static_cast<FT_Library>(p);
}

}  // namespace

float GlyphKey::size() const {
  // Keys compare the size by its bits, so even a NaN size equals itself and is found again in the
  // cache.
  return std::bit_cast<float>(size_bits);
}

size_t GlyphKeyHash::operator()(const GlyphKey& k) const {
  // Glyph and weight fill the low 32 bits below the face id; the second word holds size, bins and
  // flags without overlap.
  uint64_t a = (uint64_t{k.font_id} << 32) | (uint64_t{k.glyph_id} << 16) | k.weight;
  uint64_t b = (uint64_t{k.size_bits} << 32) | (uint64_t{k.x_bin} << 16) |
               (uint64_t{k.y_bin} << 8) | k.flags;
  uint64_t h = a * 0x9E3779B97F4A7C15ULL;
  h ^= (b + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2));
  h *= 0xBF58476D1CE4E5B9ULL;
  // Folds the high bits into the low ones, which the multiplications mix least.
  return static_cast<size_t>(h ^ (h >> 31));
}

KeyedGlyph make_glyph_key(fonts::FaceId font_id, uint16_t glyph_id, float size, float x, float y,
                          uint16_t weight, uint8_t flags) {
  auto [px, xb] = quantise(x);
  auto [py, yb] = quantise(y);
  KeyedGlyph out;
  out.key = GlyphKey{.font_id = font_id,
                     .glyph_id = glyph_id,
                     .weight = weight,
                     .size_bits = std::bit_cast<uint32_t>(size),
                     .x_bin = xb,
                     .y_bin = yb,
                     .flags = flags};
  out.x = px;
  out.y = py;
  return out;
}

// One FreeType face over the library's bytes, with what is needed to set its weight axis.
struct GlyphRasterizer::FtFace {
  FT_Face face = nullptr;
  std::shared_ptr<const fonts::Source> source;  // keeps the bytes alive
  bool color = false;
  std::optional<FT_UInt> wght_axis;
  // One design coordinate per axis in the font's order, since FreeType takes them as a full list.
  std::vector<FT_Fixed> defaults;
  FT_Fixed wght_min = 0, wght_max = 0;

  // The body runs before the members are destroyed, so `source` still holds the bytes while
  // FreeType closes the face.
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
};

GlyphRasterizer::GlyphRasterizer(std::shared_ptr<const fonts::Library> library)
    : library_(std::move(library)) {
  FT_Library lib = nullptr;
  // If FreeType fails to start, `ft_` stays null, `face` finds nothing and `image` returns null
  // for every key.
  if (FT_Init_FreeType(&lib) == 0) ft_ = lib;
}

GlyphRasterizer::~GlyphRasterizer() {
  cache_.clear();
  faces_.clear();  // faces go before their library
  if (ft_) FT_Done_FreeType(as_library(ft_));
}

GlyphRasterizer::FtFace* GlyphRasterizer::face(fonts::FaceId id) {
  auto it = faces_.find(id);
  if (it != faces_.end()) return it->second.get();
  std::unique_ptr<FtFace> f;
  const fonts::FaceRecord* rec = library_->db().get(id);
  // FreeType takes the length as FT_Long, which is 32 bits wide on some platforms, so larger fonts
  // are turned down before the cast.
  if (ft_ && rec && rec->source && !rec->source->bytes().empty() &&
      rec->source->bytes().size() <= static_cast<size_t>(std::numeric_limits<FT_Long>::max())) {
    auto bytes = rec->source->bytes();
    FT_Face ft = nullptr;
    // FreeType reads from this memory for as long as the face is open and makes no copy.
    if (FT_New_Memory_Face(as_library(ft_), bytes.data(), static_cast<FT_Long>(bytes.size()),
                           static_cast<FT_Long>(rec->index), &ft) == 0) {
      f = std::make_unique<FtFace>();
      f->face = ft;
      f->source = rec->source;
      f->color = FT_HAS_COLOR(ft);
      FT_MM_Var* mm = nullptr;
      if (FT_HAS_MULTIPLE_MASTERS(ft) && FT_Get_MM_Var(ft, &mm) == 0) {
        for (FT_UInt a = 0; a < mm->num_axis; ++a) {
          f->defaults.push_back(mm->axis[a].def);
          if (mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
            f->wght_axis = a;
            f->wght_min = mm->axis[a].minimum;
            f->wght_max = mm->axis[a].maximum;
          }
        }
        FT_Done_MM_Var(as_library(ft_), mm);
      }
    }
  }
  FtFace* raw = f.get();
  // A failed face is stored as null too, so it isn't opened again for each glyph. The raw pointer
  // survives rehashing because the map owns the face through a pointer.
  faces_.emplace(id, std::move(f));
  return raw;
}

const GlyphImage* GlyphRasterizer::image(const GlyphKey& key) {
  auto it = cache_.find(key);
  // Failures are cached as empty optionals and not retried. Map nodes don't move on rehash, so
  // pointers handed out earlier stay good as the cache grows.
  if (it == cache_.end()) it = cache_.emplace(key, render(key)).first;
  return it->second ? &*it->second : nullptr;
}

std::optional<GlyphImage> GlyphRasterizer::render(const GlyphKey& key) {
  float size = key.size();
  if (!std::isfinite(size) || size <= 0 || size > MAX_SIZE) return std::nullopt;
  FtFace* f = face(key.font_id);
  if (!f) return std::nullopt;
  FT_Face ft = f->face;
  if (f->wght_axis) {
    // Starts from the defaults so that only the weight axis moves. A weight of 900 on an axis that
    // ends at 700 becomes 700, in 16.16 fixed point.
    std::vector<FT_Fixed> coords = f->defaults;
    coords[*f->wght_axis] =
        std::clamp<FT_Fixed>(static_cast<FT_Fixed>(key.weight) << 16, f->wght_min, f->wght_max);
    FT_Set_Var_Design_Coordinates(ft, static_cast<FT_UInt>(coords.size()), coords.data());
  }

  double scale = 1.0;  // bitmap strikes are scaled from their own size to the asked one
  if (FT_IS_SCALABLE(ft)) {
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so 32 becomes 2048. The lower
    // bound keeps tiny sizes from rounding to 0.
    FT_F26Dot6 sz = std::max<FT_F26Dot6>(1, std::lround(double{size} * 64.0));
    if (FT_Set_Char_Size(ft, 0, sz, 72, 72) != 0) return std::nullopt;
    // In 16.16 the slant is 16340, and x grows by that share of y, which leaves the baseline in
    // place.
    FT_Matrix shear{0x10000, static_cast<FT_Fixed>(std::lround(SYNTHETIC_SLANT * 0x10000)), 0,
                    0x10000};
    // Device y grows downwards, FreeType's upwards.
    FT_Vector delta{FT_Pos{key.x_bin} * 16, -FT_Pos{key.y_bin} * 16};
    // One bin is 16/64 of a pixel. FreeType applies the transform while loading, so it has to be
    // set before FT_Load_Glyph.
    FT_Set_Transform(ft, (key.flags & GLYPH_FAKE_ITALIC) ? &shear : nullptr, &delta);
    FT_Int32 load = FT_LOAD_NO_HINTING | (f->color ? FT_LOAD_COLOR : FT_LOAD_NO_BITMAP);
    if (FT_Load_Glyph(ft, key.glyph_id, load) != 0) return std::nullopt;
  } else if (ft->num_fixed_sizes > 0) {
    // The smallest strike at least as large as the size, else the largest.
    int best = -1;
    // With strikes of 20, 40 and 80, a size of 32 moves from 20 to 40 and stays there; a size of
    // 100 ends at 80.
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
      double ppem = ft->available_sizes[i].y_ppem / 64.0;
      if (best < 0) {
        best = i;
        continue;
      }
      double have = ft->available_sizes[best].y_ppem / 64.0;
      bool have_fits = have >= size, fits = ppem >= size;
      if ((fits && (!have_fits || ppem < have)) || (!fits && !have_fits && ppem > have)) best = i;
    }
    if (FT_Select_Size(ft, best) != 0) return std::nullopt;
    // Strikes ignore the key's quarter offset and slant.
    FT_Set_Transform(ft, nullptr, nullptr);
    if (FT_Load_Glyph(ft, key.glyph_id, FT_LOAD_COLOR) != 0) return std::nullopt;
    double ppem = ft->available_sizes[best].y_ppem / 64.0;
    // A strike of 109 asked for at 32 gives about 0.294, so a bitmap 136 wide comes out 40 wide.
    if (ppem > 0) scale = size / ppem;
  } else {
    return std::nullopt;
  }

  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    return std::nullopt;
  const FT_Bitmap& bm = slot->bitmap;
  GlyphImage img;
  img.left = slot->bitmap_left;
  img.top = slot->bitmap_top;
  uint32_t w = bm.width, h = bm.rows;
  // A blank glyph is a success with an empty image, which callers can tell from the null of a
  // failure.
  if (w == 0 || h == 0 || !bm.buffer) return img;
  int32_t pitch = bm.pitch;
  // With a negative pitch the top row is stored last, so row y is read from place h - 1 - y.
  auto row_ptr = [&](uint32_t y) {
    return pitch >= 0 ? bm.buffer + static_cast<size_t>(y) * static_cast<size_t>(pitch)
                      : bm.buffer + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(-pitch);
  };
  uint32_t channels = 1;
  switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_GRAY: {
      img.data.resize(size_t{w} * h);
      // The highest grey level, at least 1 so that the division is defined. With 5 levels it is 4,
      // and a value of 2 becomes 127.
      uint32_t grays = std::max<uint32_t>(bm.num_grays, 2) - 1;
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = row_ptr(y);
        for (uint32_t x = 0; x < w; ++x)
          img.data[size_t{y} * w + x] =
              grays == 255 ? row[x] : static_cast<uint8_t>(std::min(255u, row[x] * 255u / grays));
      }
      break;
    }
    case FT_PIXEL_MODE_MONO:
      img.data.resize(size_t{w} * h);
      // Eight pixels share a byte, leftmost in the high bit: x = 10 is byte 1, mask 0x20.
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = row_ptr(y);
        for (uint32_t x = 0; x < w; ++x)
          img.data[size_t{y} * w + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      }
      break;
    case FT_PIXEL_MODE_BGRA: {
      size_t bytes = static_cast<size_t>(std::abs(pitch)) * h;
      // Converts the rows in stored order, hence the absolute pitch; the flip follows.
      img.data = internal::bgra_to_rgba({bm.buffer, bytes}, w, h, std::abs(pitch));
      if (pitch < 0) {  // rows stored bottom up
        std::vector<uint8_t> flipped(img.data.size());
        for (uint32_t y = 0; y < h; ++y)
          std::memcpy(flipped.data() + size_t{y} * w * 4,
                      img.data.data() + size_t{h - 1 - y} * w * 4, size_t{w} * 4);
        img.data = std::move(flipped);
      }
      img.content = GlyphImage::Content::Color;
      channels = 4;
      break;
    }
    default:
      return std::nullopt;
  }
  img.width = w;
  img.height = h;
  if (std::abs(scale - 1.0) > 1e-9) {
    // At least one pixel remains, however small the scale.
    auto dw = static_cast<uint32_t>(std::clamp(std::lround(w * scale), 1L, 65535L));
    auto dh = static_cast<uint32_t>(std::clamp(std::lround(h * scale), 1L, 65535L));
    img.data = internal::resample(img.data, w, h, channels, dw, dh);
    img.width = dw;
    img.height = dh;
    // The offsets shrink with the image, otherwise it would sit away from the baseline and origin.
    img.left = static_cast<int32_t>(std::lround(img.left * scale));
    img.top = static_cast<int32_t>(std::lround(img.top * scale));
  }
  return img;
}

}  // namespace pelm::text::shape

namespace pelm::text::internal {

std::vector<uint8_t> bgra_to_rgba(std::span<const uint8_t> bgra, uint32_t width, uint32_t height,
                                  int32_t pitch) {
  std::vector<uint8_t> out(size_t{width} * height * 4);
  size_t stride = static_cast<size_t>(std::max<int32_t>(pitch, 0));
  for (uint32_t y = 0; y < height; ++y) {
    size_t row = size_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) {
      size_t s = row + size_t{x} * 4, d = (size_t{y} * width + x) * 4;
      // If the input runs out early, the remaining pixels stay zero, which is transparent.
      if (s + 4 > bgra.size()) return out;
      out[d] = bgra[s + 2];
      out[d + 1] = bgra[s + 1];
      out[d + 2] = bgra[s];
      out[d + 3] = bgra[s + 3];
    }
  }
  return out;
}

// Works in two passes, first across each row into `mid`, then down the columns. Values stay float
// in between, so rounding happens once. All channels of a pixel get the same weights, which keeps
// colour in step with alpha.
std::vector<uint8_t> resample(std::span<const uint8_t> src, uint32_t sw, uint32_t sh,
                              uint32_t channels, uint32_t dw, uint32_t dh) {
  struct Tap {
    uint32_t i;
    float w;
  };
  // For each output pixel, the input pixels it covers with the covered fraction of the output.
  auto taps = [](uint32_t s, uint32_t d) {
    std::vector<std::vector<Tap>> out(d);
    // Input pixels per output pixel. From 3 to 2 it is 1.5: output 0 spans 0 to 1.5 and takes 2/3
    // of input 0 and 1/3 of input 1. The weights of an output add up to 1, so flat areas keep
    // their value.
    double scale = static_cast<double>(s) / d;
    for (uint32_t o = 0; o < d; ++o) {
      double a = o * scale, b = (o + 1) * scale;
      auto first = static_cast<uint32_t>(std::floor(a));
      for (uint32_t i = first; i < s && i < b; ++i) {
        double cover = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
        if (cover > 0) out[o].push_back({i, static_cast<float>(cover / scale)});
      }
    }
    return out;
  };
  std::vector<uint8_t> out(size_t{dw} * dh * channels);
  // An empty size or a source that is too short gives a zeroed image of the requested size.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || src.size() < size_t{sw} * sh * channels)
    return out;
  auto tx = taps(sw, dw), ty = taps(sh, dh);
  std::vector<float> mid(size_t{dw} * sh * channels);
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < dw; ++x)
      for (const Tap& t : tx[x])
        for (uint32_t c = 0; c < channels; ++c)
          mid[(size_t{y} * dw + x) * channels + c] +=
              t.w * src[(size_t{y} * sw + t.i) * channels + c];
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x)
      for (uint32_t c = 0; c < channels; ++c) {
        float v = 0;
        for (const Tap& t : ty[y]) v += t.w * mid[(size_t{t.i} * dw + x) * channels + c];
        out[(size_t{y} * dw + x) * channels + c] =
            static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
  return out;
}

}  // namespace pelm::text::internal
