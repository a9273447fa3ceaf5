// The two cursors the canvas draws itself: a double-headed resize arrow (12 orientations, half a
// turn) and a curved rotate arrow (24 orientations, a full turn), each turned in 15° steps and
// drawn white-rimmed black at the display's scale, 32 points square with the hot spot at the
// centre.
//
//   auto pixels = draw_custom_cursor({CustomCursorKind::Rotate, 6}, 2.0f);   // 64 × 64
//   SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels->data(), ...);
#pragma once

#include <cstdint>
#include <optional>

#include "raster/pixmap.h"

namespace pelm::gui {

enum class CustomCursorKind : uint8_t { Resize, Rotate };

struct CustomCursor {
  CustomCursorKind kind = CustomCursorKind::Resize;
  uint16_t step = 0;  // 15° turns: 0 … 11 for Resize, 0 … 23 for Rotate (others wrap)
  bool operator==(const CustomCursor&) const = default;
};

// The scale a cursor is drawn at: the given one when finite and at least 1, capped at 4;
// otherwise 2.
float custom_cursor_scale(float scale);

// The cursor's picture, premultiplied RGBA, round(32 × scale) pixels square.
std::optional<raster::Pixmap> draw_custom_cursor(CustomCursor cursor, float scale);

}  // namespace pelm::gui
