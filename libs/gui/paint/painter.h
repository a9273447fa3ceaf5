// The reference painter: a display list drawn into a premultiplied RGBA pixmap at any scale.
// Shapes go through the rasteriser of "raster/fill.h" (exact-area coverage), glyphs through the
// FreeType rasteriser of the text library, icons through an `IconSource`. On this platform the
// screenshots of the self-checks are these offscreen renders.
//
//   auto pixels = render_display_list(window.display_list(), window.size(), 2.0f, app.texts(),
//                                     icons.get());
//   if (!pixels) log(pixels.error().message);       // too large: refused, nothing allocated
//
// Drawing rules: boxes fill their rounded outline with the background, then the border ring
// (outline minus the inner outline whose radii shrink by the adjacent border widths) on top.
// Shadows are the box moved by the offset and grown by the spread (radii grown alike), blurred
// with a Gaussian of standard deviation blur / 2, and drawn whole under the box. Clips are
// rectangles snapped to device pixels. Opacity groups are drawn into a layer and composited.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gui/element/geometry.h"
#include "gui/paint/display_list.h"
#include "gui/paint/icon_source.h"
#include "raster/pixmap.h"

namespace pelm::gui {

class TextSystem;

// Offscreen renders larger than this on a side, or than MAX_RENDER_BYTES in all, are refused.
inline constexpr int32_t MAX_RENDER_SIDE = 16384;
inline constexpr int64_t MAX_RENDER_BYTES = int64_t{256} << 20;

struct RenderError {
  std::string message;
};

std::expected<raster::Pixmap, RenderError> render_display_list(const DisplayList& list, Size size,
                                                               float scale, TextSystem& texts,
                                                               IconSource* icons);

// Clears `region` (device pixels) of `target` and paints the whole list again inside it only:
// the pixels of the region come out as a full render of the list at `scale` would give them,
// and nothing outside it is touched. The damage-tracked presenter repaints changed areas so.
void repaint_display_list_region(const DisplayList& list, raster::Pixmap& target, float scale,
                                 TextSystem& texts, IconSource* icons, raster::IntRect region);

}  // namespace pelm::gui
