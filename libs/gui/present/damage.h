// Damage between two display lists: the device pixels whose colour may differ between a render
// of the old list and a render of the new one at the same scale. The two lists are paired item
// by item in paint order (an item that appears or disappears shifts nothing after it): a pair
// paints the same pixels in the same clip inside paired opacity
// groups. A pixel that no unpaired item touches sees the same items in the same order and the
// same groups, so it comes out the same; the damage is the union of the unpaired items' reach.
//
//   std::vector<raster::IntRect> rects =
//       display_list_damage(previous, current, 2.0f, {0, 0, 3024, 1964});
//   for (const raster::IntRect& r : rects) repaint_display_list_region(current, ui, 2, ...);
#pragma once

#include <vector>

#include "gui/paint/display_list.h"
#include "raster/geometry.h"

namespace pelm::gui {

// Rectangles (inside `bounds`, not overlapping each other's interior need not hold) that cover
// every pixel that may change. Many small rectangles are merged; empty when nothing changed.
std::vector<raster::IntRect> display_list_damage(const DisplayList& before,
                                                 const DisplayList& after, float scale,
                                                 raster::IntRect bounds);

// The device pixels item `item` may touch at `scale` (before any clip), with a margin for
// anti-aliasing, blur and glyph overhang. Clip and group items touch nothing.
raster::IntRect item_device_bounds(const DisplayItem& item, float scale);

// Merges rectangles that overlap or nearly touch, and folds everything into the bounding box
// when more than `max_rects` remain.
std::vector<raster::IntRect> merge_damage(std::vector<raster::IntRect> rects, size_t max_rects);

}  // namespace pelm::gui
