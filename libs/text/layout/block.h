// Text blocks: a text element inside its box. Decides whether the text wraps at the box width
// (`wrap_width`), lays it out in the box with horizontal and vertical alignment
// (`layout_in_box`), measures a text for the layout engine (`measure`), and turns what the text
// engine had to do differently from what the page asked for into warning sentences
// (`spec_warnings`).
//
//   TextSpec spec = text_spec(element, style, plain_number, no_named_weight);
//   TextLayout l = layout_in_box(fonts, element, spec, 200, 100);   // box coordinates
//   auto [w, h] = measure(fonts, spec, /*wrap=*/true, 200);
//   for (const std::string& w : spec_warnings(fonts, style, spec)) log(w);
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "text/fonts/fonts.h"
#include "text/layout/layout.h"
#include "text/layout/text_spec.h"

namespace pelm::text {

// Whether the element's text wraps at `width`: always when its width sizing is not hugging;
// a hugging (or size-less) text only when it has a maximum width m (finite, >= 0) and the
// offered width is at least m - 1e-9 (the layout engine clamped it there).
bool wrap_width(const doc::Element& element, double width);

// The element's layout in its box of width x height (box coordinates, top left at the origin):
// wrapped as `wrap_width` says, unwrapped lines aligned in the box, then placed vertically by
// the text spec's valign (a text taller than its box overflows). The layout's height is kept.
TextLayout layout_in_box(fonts::Fonts& fonts, const doc::Element& element, const TextSpec& spec,
                         double width, double height);

// (width, height) of the text spec's layout with the optional wrap width.
std::pair<double, double> measure(fonts::Fonts& fonts, const TextSpec& spec, bool wrap,
                                  double width);

// The user-facing warnings about a text, in a fixed order: missing or look-alike families,
// heavy weights rendered with the 600 face, synthesized italics, unapplied typography tokens,
// spans not found in their text. Empty when all is as asked.
std::vector<std::string> spec_warnings(fonts::Fonts& fonts, const doc::TextStyle& style,
                                       const TextSpec& spec);

// A text as a quoted literal: between double quotes, with quotes and backslashes escaped by a
// backslash and control characters written as backslash escapes ("\n", "\u{1b}").
std::string quoted_literal(std::string_view text);

}  // namespace pelm::text
