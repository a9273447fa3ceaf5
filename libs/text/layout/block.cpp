/*
 * Fits text into an element's box and words the warnings about how it will render. The box's width
 * rule decides whether lines wrap; the finished layout is then shifted as a whole for vertical
 * alignment. The warnings come from resolving the same fonts and comparing the result with what
 * the spec asked for.
 */
#include "text/layout/block.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "text/edit/utf8.h"
#include "text/internal/strings.h"

namespace pelm::text {

// Any width other than Hug wraps. A hugging or unsized element wraps only once it has reached a
// finite, non-negative maximum: with a maximum of 200, a width of 150 stays unwrapped and 200
// wraps. The 1e-9 absorbs rounding, so a width a hair under 200 still counts as reached.
bool wrap_width(const doc::Element& element, double width) {
  if (element.size && !element.size->w.is<doc::Dim::Hug>()) return true;
  if (!element.rare->max || !element.rare->max->first) return false;
  double m = *element.rare->max->first;
  return std::isfinite(m) && m >= 0 && width >= m - 1e-9;
}

TextLayout layout_in_box(fonts::Fonts& fonts, const doc::Element& element, const TextSpec& spec,
                         double width, double height) {
  bool wrap = wrap_width(element, width);
  TextLayout l = layout(fonts, spec, wrap, width);
  // Unwrapped lines are aligned here against the box width.
  if (!wrap) l.align_lines(spec.align, width);
  double offset = 0;
  // With a height of 100 and text 40 high, the offset is 30 for valign 1 and 60 for valign 2. Text
  // taller than the box gives a negative offset, so it overflows at both ends or only at the top.
  if (spec.valign == 1) offset = (height - l.height) * 0.5;
  if (spec.valign == 2) offset = height - l.height;
  if (offset != 0) {
    // Glyphs and line boxes hold their own absolute positions, so both must move by the same
    // amount to stay in step.
    for (PlacedGlyph& g : l.glyphs) {
      g.y += offset;
      g.baseline += offset;
    }
    for (LineBox& line : l.lines) {
      line.top += offset;
      line.baseline += offset;
    }
  }
  return l;
}

// Gives the layout's own extent, with no box alignment applied.
std::pair<double, double> measure(fonts::Fonts& fonts, const TextSpec& spec, bool wrap,
                                  double width) {
  TextLayout l = layout(fonts, spec, wrap, width);
  return {l.width, l.height};
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = utf8::decode(text, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          // Copies the original bytes of the character instead of encoding it again.
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::vector<std::string> spec_warnings(fonts::Fonts& fonts, const doc::TextStyle& style,
                                       const TextSpec& spec) {
  std::vector<std::string> out;

  // 1. Families that are missing or only look like the built-in one.
  std::vector<std::string_view> names;
  // Skips unset names and repeats that differ only in ASCII case, keeping the first spelling. The
  // stored views point into spec, which outlives them.
  auto list = [&](const std::optional<std::string>& name) {
    if (!name) return;
    for (std::string_view n : names)
      if (internal::ascii_iequal(n, *name)) return;
    names.push_back(*name);
  };
  list(spec.family);
  for (const SpanRun& s : spec.spans) list(s.family);
  for (std::string_view f : names) {
    fonts::Resolved r = fonts.resolve(f, spec.weight, false);
    if (r.missing) {
      out.push_back("font family " + quoted_literal(f) +
                    (fonts.is_system() ? " not installed: rendered with Inter"
                                       : " not bundled: rendered with Inter"));
    } else if (!r.bundled && fonts::Fonts::is_look_alike(f)) {
      out.push_back("font family " + quoted_literal(f) +
                    " is a system face (rendered with the installed one): pin Inter for output "
                    "that renders the same everywhere");
    }
  }

  // 2. Heavy weights on the built-in faces.
  fonts::Resolved base = fonts.resolve(spec.family, spec.weight, spec.italic);
  // Runs parallel to spec.spans, so one index serves both. It must not change once filled, because
  // slanted later keeps pointers to its elements.
  std::vector<fonts::Resolved> span_fonts;
  span_fonts.reserve(spec.spans.size());
  for (const SpanRun& s : spec.spans) {
    // A span inherits the family and weight it does not set, and is italic when either it or the
    // whole text is.
    span_fonts.push_back(fonts.resolve(s.family ? s.family : spec.family,
                                       s.weight.value_or(spec.weight), s.italic || spec.italic));
  }
  bool heavy = spec.weight > 600 && base.bundled;
  // Stops at the first hit, since one warning covers the whole text.
  for (size_t i = 0; i < spec.spans.size() && !heavy; ++i)
    heavy = spec.spans[i].weight && *spec.spans[i].weight > 600 && span_fonts[i].bundled;
  if (heavy)
    out.push_back(
        "weights above 600 render with the Inter 600 face (only 400/500/600 are bundled)");

  // 3. Synthesized italics.
  std::vector<const fonts::Resolved*> slanted;
  if (spec.italic && base.synthetic) slanted.push_back(&base);
  for (size_t i = 0; i < spec.spans.size(); ++i)
    if ((spec.spans[i].italic || spec.italic) && span_fonts[i].synthetic)
      slanted.push_back(&span_fonts[i]);
  // One warning stands for all bundled faces, hence the break.
  for (const fonts::Resolved* r : slanted) {
    if (r->bundled) {
      out.push_back("italic text is synthesized with a 14° slant (no italic faces bundled)");
      break;
    }
  }
  // Neighbouring entries of one family share a warning: families A, A, B give two. The pointer
  // stays valid because base and span_fonts keep the names alive.
  const std::string* previous = nullptr;
  for (const fonts::Resolved* r : slanted) {
    if (r->bundled) continue;
    if (previous && *previous == *r->family) continue;
    previous = r->family.get();
    out.push_back("italic text is synthesized with a 14° slant (font family " +
                  quoted_literal(*r->family) + " has no italic face)");
  }

  // 4. Typography tokens.
  if (style.typography)
    out.push_back(
        "typography composite tokens are not applied; the row's own size/weight are used");

  // 5. Spans that could not be placed.
  for (const std::string& s : spec.unmatched)
    out.push_back("span " + quoted_literal(s) + " not found in its text: ignored");
  return out;
}

}  // namespace pelm::text
