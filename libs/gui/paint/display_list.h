// The display list of a frame: what the window draws, in paint order (later items above
// earlier ones), in window points. Clips and opacity groups are bracketed by push and pop items.
// `dump` gives a stable text form, one item per line, for tests.
//
//   DisplayList list;
//   list.push(Quad{.bounds = {0, 0, 100, 40}, .background = Hsla::white()});
//   list.push(PushClip{{0, 0, 100, 40}});
//   list.push(GlyphRun{...});
//   list.push(PopClip{});
//   std::string text = list.dump();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gui/element/color.h"
#include "gui/element/geometry.h"
#include "gui/element/style.h"
#include "text/fonts/font_db.h"

namespace pelm::raster {
class Pixmap;
}

namespace pelm::gui {

// A box: a background colour inside its rounded outline and a border along its edges.
struct Quad {
  Bounds bounds;
  Corners radii;
  Hsla background;
  Edges border_widths;
  Hsla border_color;
  uint32_t node = 0;  // the element it belongs to (index in the frame's node list)
};

struct Shadow {
  Bounds bounds;  // the element's box; the shadow's own shape is this moved and grown
  Corners radii;
  BoxShadow shadow;
};

struct Checker {
  Bounds bounds;
  Corners radii;
  Checkerboard pattern;
  uint32_t node = 0;
};

// One glyph of a run: a face, a glyph id and its pen position relative to the run's origin.
struct PlacedGlyph {
  text::fonts::FaceId face = 0;
  uint16_t glyph = 0;
  uint16_t weight = 400;
  float x = 0;
  float y = 0;
};

// Glyphs of one colour and size on one baseline.
struct GlyphRun {
  Point origin;  // left end of the baseline
  float font_size = 14;
  Hsla color;
  std::vector<PlacedGlyph> glyphs;
};

struct Icon {
  Bounds bounds;
  std::string asset;
  Hsla color;
  uint8_t quarter_turns = 0;
};

struct Image {
  Bounds bounds;
  Corners radii;
  std::shared_ptr<const raster::Pixmap> pixmap;
};

// Everything up to the matching PopClip is cut to `bounds`.
struct PushClip {
  Bounds bounds;
};
struct PopClip {};

// Everything up to the matching PopOpacity is drawn as one layer at `opacity`.
struct PushOpacity {
  float opacity = 1;
};
struct PopOpacity {};

using DisplayItem = std::variant<Quad, Shadow, Checker, GlyphRun, Icon, Image, PushClip, PopClip,
                                 PushOpacity, PopOpacity>;

class DisplayList {
 public:
  void push(DisplayItem item) { items_.push_back(std::move(item)); }
  void clear() { items_.clear(); }
  const std::vector<DisplayItem>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  // One line per item: its kind and its values, numbers in their shortest exact form.
  std::string dump() const;

 private:
  std::vector<DisplayItem> items_;
};

}  // namespace pelm::gui
