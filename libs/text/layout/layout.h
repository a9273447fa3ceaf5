// Text layout: a `TextSpec` becomes a `TextLayout`, its visual lines with boxes and baselines and
// its glyphs with faces, positions and decoration flags. Renderers, export, the editor's text
// measurement and caret geometry all read it, so one element breaks into the same lines
// everywhere. Lengths are design units; offsets are bytes of the laid-out text.
//
//   Fonts fonts = Fonts::bundled();
//   TextSpec spec{.text = "Hello world", .size = 16, .snap_line_height = true};
//   TextLayout l = layout(fonts, spec, /*wrap=*/true, 320);
//   for (const LineBox& line : l.lines) draw(l.glyphs, line.first_glyph, line.end_glyph);
//
// Around the shaping facility (text/shape/context.h) layout decides the fonts of each stretch of
// text, the line heights (automatic ones from the base font's ascent + descent), emoji and
// last-resort runs, the clamp with an ellipsis and the alignment anchor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "text/fonts/fonts.h"
#include "text/layout/text_spec.h"

namespace pelm::text {

struct PlacedGlyph {
  std::optional<size_t> span;  // the element span (SpanRun::span) whose run made the glyph
  size_t face = 0;             // face index of the font set that shaped the glyph
  double x = 0;                // pen x plus the x offset
  double y = 0;                // baseline minus the y offset
  double baseline = 0;
  double size = 16;
  double advance = 0;
  size_t run_face = 0;  // the run's resolved face, or `face` when it is of the same family
  size_t start = 0;     // cluster range in the laid-out text
  size_t end = 0;
  double x_offset = 0;
  uint16_t glyph_id = 0;
  uint16_t weight = 400;
  bool slant = false;  // draw with a synthetic slant
  bool underline = false;
  bool strike = false;
  bool color = false;
  bool rtl = false;

  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

struct LineBox {
  double top = 0;
  double height = 0;
  double baseline = 0;
  size_t glyph_end = 0;  // the largest glyph end on the line (paragraph start without glyphs)
  size_t first_glyph = 0;
  size_t end_glyph = 0;
  double width = 0;
  size_t start = 0;  // text of the line, without the separator ending its paragraph
  size_t end = 0;
  double x = 0;  // smallest pen x on the line; anchor_x without glyphs
  bool rtl = false;

  friend bool operator==(const LineBox&, const LineBox&) = default;
};

using InkBox = std::array<double, 4>;  // min x, min y, max x, max y

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  std::vector<LineBox> lines;  // at least one
  double width = 0;            // the widest line
  double height = 0;           // the sum of the line heights
  double anchor_x = 0;         // where a caret on an empty line stands

  // Moves the lines of a layout made without wrapping into a box of `width` by the alignment
  // (0 left, 1 center, 2 right, 3 justify); the box is at least as wide as the layout.
  void align_lines(uint8_t align, double width);
  // A generous ink box of glyphs (outlines are not consulted); none for no glyphs.
  static std::optional<InkBox> ink_bounds(std::span<const PlacedGlyph> glyphs);

  friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// Lays out the text spec, wrapping at `width` when `wrap` is set and the width is finite and positive,
// and applies the clamp (the text shortened until it fits with "…").
TextLayout layout(fonts::Fonts& fonts, const TextSpec& spec, bool wrap, double width);
// The same for `text` (the text spec's text or a shortened copy) without the clamp.
TextLayout layout_raw(fonts::Fonts& fonts, const TextSpec& spec, std::string_view text, bool wrap,
                      double width);
// The automatic line height of the text spec's base font as a multiple of the size, rounded so that it
// is whole in design units; none when it cannot be computed.
std::optional<double> auto_line_height(fonts::Fonts& fonts, const TextSpec& spec);
// For each piece between consecutive boundaries, the last range (in list order) that covers the
// whole piece.
std::vector<std::optional<size_t>> last_covering(std::span<const std::pair<size_t, size_t>> ranges,
                                                 std::span<const size_t> boundaries);

}  // namespace pelm::text
