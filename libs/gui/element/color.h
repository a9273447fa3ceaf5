// Colours of the interface: hue, saturation, lightness and alpha as 32-bit floats in 0..1, the
// form every view and theme of the application hands to elements.
//
//   Hsla text = Hsla::from_rgb(0x262626);            // opaque
//   Hsla border = Hsla::from_rgb(0x000000, 0.07f);   // black at 7 %
//   Hsla faded = text.opacity(0.6f);                 // alpha multiplied, clamped to 0..1
//   Rgba straight = text.to_rgba();                  // straight (not premultiplied) channels
#pragma once

#include <cstdint>

namespace pelm::gui {

// Straight red, green, blue and alpha in 0..1.
struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  bool operator==(const Rgba&) const = default;
};

struct Hsla {
  float h = 0;
  float s = 0;
  float l = 0;
  float a = 0;

  // A 24-bit 0xRRGGBB value (each byte divided by 255) converted to hue, saturation and
  // lightness, with the given alpha (clamped to 0..1; NaN counts as 0).
  static Hsla from_rgb(uint32_t rgb, float alpha = 1.0f);
  static Hsla from_rgba(Rgba c);
  static Hsla transparent() { return {}; }
  static Hsla white() { return {0, 0, 1, 1}; }
  static Hsla black() { return {0, 0, 0, 1}; }

  // The same colour with its alpha multiplied by `f`, clamped to 0..1.
  Hsla opacity(float f) const;
  // Straight channels; components outside 0..1 or not finite are clamped first.
  Rgba to_rgba() const;
  bool is_transparent() const { return !(a > 0); }

  bool operator==(const Hsla&) const = default;
};

}  // namespace pelm::gui
