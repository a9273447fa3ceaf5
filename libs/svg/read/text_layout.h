// The text layout the reader calls for each text node. Laying out needs fonts, which this
// library does not have, so the caller supplies an implementation (the SVG import builds one
// on the text engine; icons need none).
//
//   class MyLayout : public pelm::svg::TextLayout {
//     std::vector<pelm::svg::LaidOutSpan> lay_out(const pelm::svg::Text& text) const override;
//   };
//   options.text_layout = std::make_shared<MyLayout>();
//
// The reader fills `Text::laid_out` with the result and builds the text's outline group from
// it: one path per laid-out span (its glyph outlines placed by their transforms, plus its
// decorations), painted and shown like the span.
#pragma once

#include <vector>

#include "svg/tree/tree.h"

namespace pelm::svg {

class TextLayout {
 public:
  virtual ~TextLayout() = default;
  // Lays out a resolved text node (chunks, spans, per-character shifts and rotations; the
  // node's `laid_out` and `outline` are not yet set). Must not throw.
  virtual std::vector<LaidOutSpan> lay_out(const Text& text) const = 0;
};

}  // namespace pelm::svg
