// Drawing of text elements on the CPU: glyph coverage gathered per paint key into masks bounded
// by the text's device box, each mask painted once with the span's or the text's paints, colour
// glyphs composited after, and the outline route for transforms that do not keep glyphs on the
// device grid (or when the masks do not fit the render's memory limit). Text strokes follow the
// glyph outlines in both routes.
//
//   TextJob job{&cx, warnings, glyphs, fonts, surface, m, clip, w, h, opacity, &tokens, &images};
//   draw_text(job, element);                    // the Text branch of element drawing
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/element.h"
#include "geom/path/path.h"
#include "media/cache/image_cache.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/warnings.h"
#include "render_soft/styles/tokens.h"
#include "render_soft/surface/affine.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"
#include "render_soft/text/glyphs.h"
#include "text/fonts/fonts.h"
#include "text/layout/layout.h"

namespace pelm::soft {

// Added once when a drawn text holds a character no face of the font set has: it shows as the
// face's missing-glyph box (and may break lines differently from a canvas with more fonts).
inline constexpr const char* MISSING_GLYPH_WARNING = "some characters have no font: drawn as boxes";

// Whether a laid-out text shows a missing-glyph box (glyph 0 of its face).
bool shows_missing_glyph(const text::TextLayout& layout);

// Which way glyphs reach the surface: by device coverage when placement allows it, or always by
// outlines (used by tests and as the fallback).
enum class TextRoute : uint8_t { Auto, Outlines };

struct TextJob {
  Cx* cx = nullptr;  // the render whose memory limit the span masks count against
  Warnings& warnings;
  Glyphs& glyphs;
  text::fonts::Fonts& fonts;
  Surface& surface;
  Affine m;  // element-local to device
  const Clip* clip = nullptr;
  double w = 0;
  double h = 0;
  double opacity = 1;
  const Tokens* tokens = nullptr;
  const media::ImageCache* images = nullptr;
  TextRoute route = TextRoute::Auto;
  // Test hook: rows per band of span masks (0: chosen from the text's width).
  int32_t mask_rows = 0;
  // Test hook: false sends the glyphs of one plain-colour key through the span mask too, rather
  // than compositing them straight onto the surface.
  bool direct = true;
};

// Draws a text element's glyphs, decorations, colour glyphs and strokes onto the surface; other
// kinds draw nothing.
void draw_text(const TextJob& job, const doc::Element& element);

// The glyph and decoration outlines of a text element laid out in w × h, one non-zero path per
// span paint key, mapped by `m` (element-local to the caller's space): the text's shape as a
// boolean or mask operand. With `strokes`, the outlines of the text's stroke layers along those
// glyph outlines follow. Empty for other kinds or when the render has no font set.
std::vector<geom::Path> text_outlines(Cx& cx, Warnings& warnings, const doc::Element& element,
                                      double w, double h, const Affine& m, bool strokes = false);

}  // namespace pelm::soft
