// The CPU renderer: draws one element of a page, with everything inside it, onto a
// premultiplied RGBA8 pixmap, and collects what it could not draw as warnings.
//
//   Renderer r;
//   auto px = r.render(page, layout, target_id, 2.0);
//   if (!px) show(message(px.error()));
//   for (const std::string& w : r.take_warnings()) log(w);
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "raster/pixmap.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/render_error.h"
#include "render_soft/render/warnings.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

class Renderer {
 public:
  Warnings warnings;
  // Working-memory budget in bytes: above it a render is drawn in horizontal bands.
  uint64_t budget = 335544320;
  // Test hook: false draws every element whatever its bounds (the pixels must not change).
  bool cull = true;

  std::expected<raster::Pixmap, RenderError> render(const doc::Document& page, const doc::layout::Layout& layout,
                                                    doc::Id id, double scale);

  // Every warning in ascending order; the set is left empty.
  std::vector<std::string> take_warnings() { return warnings.take(); }

  // Estimated working bytes per output pixel of drawing `element` (axis: no rotation above it).
  uint64_t peak_bytes(const doc::layout::Layout& layout, const doc::Element& element, bool axis) const;

  // Draws `element` and its subtree onto `surface` (parent transform, clip, all work on stacks).
  void draw_element(Cx& cx, Surface& surface, const doc::Element& element, const Affine& parent,
                    const Clip* clip);

  // Warnings of the whole page, and a copy without switched-off layers and row directives when
  // the page has any; none when the page can be drawn as it is.
  std::optional<doc::Document> active_only(const doc::Document& page);
};

// The ids of the page's top-level Frame and AutoLayout elements, in page order.
std::vector<doc::Id> top_level_frames(const doc::Document& page);

}  // namespace pelm::soft
