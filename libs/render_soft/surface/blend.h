// The sixteen blend modes on premultiplied colour, and the 8-bit masks made from a pixmap's
// alpha or luminance.
//
//   using namespace pelm::soft;
//   BlendMode m = blend_mode_from_index(2);                       // screen
//   Rgba out = blend(m, {0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f});
//   raster::Mask lm = *luminance_mask(pixmap);                    // ceil(luma × 255 − 0.001)
//
// Modes 0 to 11 work per colour channel, 12 to 15 on the colour as a whole; the result alpha
// is always sa + da − sa·da. All arithmetic is f32, evaluated in the order the formulas are
// written, without fused multiply-adds: the GPU passes reproduce it step for step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "raster/mask.h"
#include "raster/pixmap.h"

namespace pelm::soft {

enum class BlendMode : uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

inline constexpr int BLEND_MODE_COUNT = 16;

// The mode of a stored index; 15 and above mean luminosity.
BlendMode blend_mode_from_index(uint32_t index);

// The document keyword of a mode ("normal", "color-dodge", …).
std::string_view blend_mode_keyword(BlendMode mode);

// True for the twelve modes that work per channel (normal to exclusion).
inline bool is_separable(BlendMode mode) {
  return static_cast<int>(mode) < 12;
}

// A premultiplied colour in [0, 1].
struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The blend of source `s` over destination `d`.
Rgba blend(BlendMode mode, const Rgba& s, const Rgba& d);

// Blends a row in place: `src` holds n premultiplied f32 pixels (opacity already applied),
// `dst` n RGBA8 pixels. Each channel becomes d + (blend(s, d) − d) × k, k the coverage byte /
// 255 (1 when `coverage` is null), clamped to [0, 1] and stored as floor(v × 255 + 0.5).
void blend_row(BlendMode mode, const float* src, uint8_t* dst, const uint8_t* coverage, size_t n);

// The same with the source given as n premultiplied RGBA8 pixels: s = byte / 255 × opacity,
// exactly the values a sampler gives for pixels read as they are.
void blend_row_bytes(BlendMode mode, const uint8_t* src, float opacity, uint8_t* dst,
                     const uint8_t* coverage, size_t n);

// The byte of a luminance mask for a premultiplied pixel: ceil(luma × 255 − 0.001) clamped to
// 0 … 255, luma = 0.2126·r + 0.7152·g + 0.0722·b of the premultiplied value in f32.
uint8_t luminance_byte(uint8_t r, uint8_t g, uint8_t b);

// Masks the size of a pixmap from its alpha bytes or its luminance; none when memory runs out.
std::optional<raster::Mask> alpha_mask(const raster::Pixmap& pixmap);
std::optional<raster::Mask> luminance_mask(const raster::Pixmap& pixmap);

}  // namespace pelm::soft
