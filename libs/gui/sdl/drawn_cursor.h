// The cursors the window draws itself: a double-headed resize arrow (12 orientations, half a
// turn) and a curved rotate arrow (24 orientations, a full turn), each turned in 15° steps, and
// the open and closed hands of grabbing and dragging, which the system's cursor set lacks. All
// are drawn white-rimmed black at the display's scale, 32 points square with the hot spot at the
// centre.
//
//   auto pixels = draw_custom_cursor({CustomCursorKind::Rotate, 6}, 2.0f);   // 64 × 64
//   auto grab = draw_hand_cursor(/*closed*/ true, 1.0f);                     // 32 × 32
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

// An open hand (four fingers up, the thumb out) or a closed one (fingers curled into knuckles),
// at the same size and scale rule.
std::optional<raster::Pixmap> draw_hand_cursor(bool closed, float scale);

}  // namespace pelm::gui
