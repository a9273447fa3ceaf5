// A text layout for tests: every character advances by 0.6 em along the x axis, glyph outlines
// are boxes of 0.5 em by 0.7 em standing on the baseline, faces are numbered 1, and chunks start
// at their x and y (or where the previous chunk ended) with their anchor applied.
#pragma once

#include "svg/read/text_layout.h"

namespace pelm::svg {

class FixedAdvanceLayout : public TextLayout {
 public:
  std::vector<LaidOutSpan> lay_out(const Text& text) const override;
};

}  // namespace pelm::svg
