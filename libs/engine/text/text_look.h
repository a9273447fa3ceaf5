// The look of a text element: its text laid out in the element's box, the placed glyphs grouped
// by the paint that fills them (sorted by paint key, element paints first), each glyph's ink box,
// the underline and strikethrough rectangles, and, for groups filled by a lens (glass or a
// filter), one shape of all their glyph outlines. Built on the render thread for short texts and
// on a worker, with the worker's own font set and log, for long ones.
//
//   Log log;
//   TextLook look = TextLook::create(payload, *payload.kind.get_if<doc::ElementKind::Text>()->style,
//                                    fonts, log);
//   for (const TextLook::Group& g : look.groups)
//     for (size_t i = 0; i < g.glyphs.size(); ++i) draw(look.layout->glyphs[g.glyphs[i]], g.fills);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/paint/gradients.h"

namespace pelm::doc {
class Element;
struct TextStyle;
namespace delta {
struct ElementPayload;
}
}  // namespace pelm::doc
namespace pelm::text {
struct TextLayout;
namespace fonts {
class Fonts;
}
}  // namespace pelm::text

namespace pelm::engine {

class Log;
class PathShape;

// Whether the glyphs take their paint from a span, and that span's index (0 when they do not).
// Keys without a span sort first, then by span index.
using PaintKey = std::pair<bool, size_t>;

struct TextLook {
  struct Group {
    PaintKey key{false, 0};
    std::optional<std::array<double, 4>> bounds;  // x0, y0, x1, y1 of ink and decorations
    std::vector<Fill> fills;                      // stack order
    std::vector<uint32_t> glyphs;                 // indices into the layout's glyphs
    std::vector<std::array<float, 4>> glyph_boxes;  // dx, dy, w, h from the pen position
    std::vector<uint32_t> color_glyphs;
    std::vector<std::array<float, 4>> color_boxes;
    std::vector<std::array<double, 4>> decorations;  // x, y, w, h
    std::shared_ptr<const PathShape> shape;          // only when a fill is a lens
    float opacity = 1;
  };

  std::vector<Group> groups;  // one per distinct paint key, sorted by key
  std::shared_ptr<const doc::Element> element;
  std::shared_ptr<const text::TextLayout> layout;
  double max_size = 0;
  bool decorated = false;
  bool has_color = false;

  // Lays out the payload's text (`style` is its text kind) and groups its glyphs. Never fails:
  // unsupported features are logged once each and left out.
  static TextLook create(const doc::delta::ElementPayload& payload, const doc::TextStyle& style,
                         text::fonts::Fonts& fonts, Log& log);
};

// The transient element a text look lays out: the payload's text kind, spans and fills, sized
// by its text box when it has one, else fixed to the width and height of its box.
doc::Element text_element(const doc::delta::ElementPayload& payload, const doc::TextStyle& style);

}  // namespace pelm::engine
