/*
 * Places each chunk in two passes: the first sums the advances of its characters so that the
 * anchor can shift the pen, the second emits one box glyph per character and steps the pen. The
 * pen and the character index live across chunks, so a chunk without x or y goes on where the last
 * one ended, and `dx` and `dy` are looked up by position in the whole text.
 */
#include "svg/read/test_layout.h"

namespace pelm::svg {

std::vector<LaidOutSpan> FixedAdvanceLayout::lay_out(const Text& text) const {
  std::vector<LaidOutSpan> out;
  float pen_x = 0, pen_y = 0;
  size_t ci = 0;  // character index across chunks
  for (size_t c = 0; c < text.chunks.size(); ++c) {
    const TextChunk& chunk = text.chunks[c];
    pen_x = chunk.x.value_or(pen_x);
    pen_y = chunk.y.value_or(pen_y);
    float width = 0;
    for (const TextSpan& sp : chunk.spans)
      for (size_t i = sp.start; i < sp.end; ++i)
        if ((static_cast<unsigned char>(chunk.text[i]) & 0xc0) != 0x80)
          width += sp.font_size * 0.6f;
    if (chunk.anchor == TextAnchor::Middle) pen_x -= width / 2;
    if (chunk.anchor == TextAnchor::End) pen_x -= width;
    for (size_t s = 0; s < chunk.spans.size(); ++s) {
      const TextSpan& sp = chunk.spans[s];
      LaidOutSpan ls{c, s, {}, {}};
      for (size_t i = sp.start; i < sp.end; ++i) {
        // UTF-8 continuation bytes get no glyph and no step of `ci`, so "ö" counts once, with its
        // cluster at the first byte.
        if ((static_cast<unsigned char>(chunk.text[i]) & 0xc0) == 0x80) continue;
        if (ci < text.dx.size()) pen_x += text.dx[ci];
        if (ci < text.dy.size()) pen_y += text.dy[ci];
        PositionedGlyph g;
        g.face = 1;
        g.glyph = uint16_t(static_cast<unsigned char>(chunk.text[i]));
        g.cluster = i;
        g.transform = Transform::translate(pen_x, pen_y);
        const float w = sp.font_size * 0.5f, h = sp.font_size * 0.7f;
        g.outline.verbs = {Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Close};
        g.outline.points = {{0, 0}, {w, 0}, {w, -h}, {0, -h}};
        ls.glyphs.push_back(std::move(g));
        pen_x += sp.font_size * 0.6f;
        ++ci;
      }
      out.push_back(std::move(ls));
    }
  }
  return out;
}

}  // namespace pelm::svg
