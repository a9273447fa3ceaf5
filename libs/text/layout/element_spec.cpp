/*
 * Turns a text element and its style into a TextSpec, then places the element's spans in the
 * case-transformed text. text_spec settles the text and the base size first, because line height,
 * em letter spacing and span offsets are derived from them. One SpanMatches then serves the whole
 * span loop and keeps its offset table, case map and found matches between calls. Spans with a
 * range become SpanRuns, and the others are reported in unmatched.
 */
#include "text/layout/element_spec.h"

#include <cmath>

#include "text/edit/utf8.h"
#include "text/internal/strings.h"

namespace pelm::text {
namespace {

// Rejects an absent value as well as NaN, infinity, zero and negative numbers, so a caller may
// dereference v after a true result.
bool finite_positive(const std::optional<double>& v) {
  return v && std::isfinite(*v) && *v > 0;
}

}  // namespace

std::optional<double> plain_number(const doc::Bound<double>& b) {
  if (!std::isfinite(b.value)) return std::nullopt;
  return b.value;
}

std::optional<uint16_t> no_named_weight(std::string_view) {
  return std::nullopt;
}

// The caches are not keyed by text or case, so one object must see the same display, source and
// kase in each call. A range takes priority over the span's text, and an empty or reversed one
// such as (5,2) gives none.
std::optional<ByteRange> SpanMatches::locate(std::string_view display, std::string_view source,
                                             const doc::Span& span, doc::TextCase kase) {
  if (span.range) {
    auto [a, b] = *span.range;
    if (a >= b) return std::nullopt;
    if (!unit_bytes_) {
      unit_bytes_.emplace();
      for (size_t i = 0; i < source.size();) {
        auto [c, n] = utf8::decode(source, i);
        // A code point above 0xFFFF takes two UTF-16 units, and both map to its first byte. A
        // range covering just the first half therefore starts and ends on the same byte and is
        // rejected below.
        unit_bytes_->insert(unit_bytes_->end(), c > 0xFFFF ? 2 : 1, i);
        i += n;
      }
    }
    auto to_byte = [&](size_t unit) {
      // Units past the end clamp to the source size, so a range that runs too far is cut at the
      // end of the text.
      return unit < unit_bytes_->size() ? (*unit_bytes_)[unit] : source.size();
    };
    size_t s = to_byte(a), e = to_byte(b);
    if (s >= e) return std::nullopt;
    if (!map_) map_ = CaseMap::make(source, kase);
    if (!map_->empty()) {
      s = map_->display_offset(s);
      e = map_->display_offset(e);
    }
    if (s < e && e <= display.size()) return ByteRange{s, e};
    return std::nullopt;
  }
  std::string needle = apply_case(span.text, kase);
  if (needle.empty()) return std::nullopt;
  size_t n = span.occurrence.value_or(0);
  Found& f = matches_[needle];
  // Matches are found lazily and kept, so spans may ask for occurrences in any order. An empty
  // next means the search is exhausted, and later requests for a higher occurrence fail at once.
  while (f.ranges.size() <= n) {
    if (!f.next) return std::nullopt;
    size_t pos = *f.next;
    if (pos > display.size() || floor_char(display, pos) != pos) {
      f.next.reset();
      continue;
    }
    size_t p = display.find(needle, pos);
    if (p == std::string_view::npos) {
      f.next.reset();
      continue;
    }
    f.ranges.emplace_back(p, p + needle.size());
    // Resuming after the whole match keeps matches apart: "aa" in "aaaa" is found at 0 and 2, not
    // at 1.
    f.next = p + needle.size();
  }
  return f.ranges[n];
}

TextSpec text_spec(const doc::Element& element, const doc::TextStyle& style, const NumberFn& number,
                   const WeightFn& weight) {
  TextSpec spec;
  doc::TextCase kase = style.case_.value_or(doc::TextCase::Unchanged);
  spec.text = apply_case(style.content, kase);

  if (style.size) {
    auto v = number(*style.size);
    // Size must be settled before line height and letter spacing, which divide or multiply by it.
    spec.size = finite_positive(v) ? *v : 16;
  }
  if (style.line_height) {
    if (const auto* m = style.line_height->get_if<doc::LineHeight::Multiplier>()) {
      if (auto v = number(m->value)) {
        // A value above 3 is read as an absolute height and divided by the size: 24 at size 16
        // gives 1.5, while 3 itself stays a multiplier.
        double f = *v > 3 ? *v / spec.size : *v;
        spec.line_height = std::isfinite(f) && f > 0 ? f : 0;
      }
    } else {
      spec.snap_line_height = true;
    }
  }
  if (style.letter_spacing) {
    auto v = number(*style.letter_spacing);
    spec.letter_spacing =
        v && std::isfinite(*v) ? *v * (style.letter_spacing_em ? spec.size : 1.0) : 0;
  }
  if (style.weight) {
    if (const auto* n = style.weight->get_if<doc::Weight::Numeric>()) {
      spec.weight = n->weight.value;
    } else if (const auto* nm = style.weight->get_if<doc::Weight::Named>()) {
      spec.weight = weight(nm->name).value_or(400);
    }
  }
  spec.italic = style.italic;
  spec.underline = style.underline;
  spec.strike = style.strike;
  spec.valign = style.valign ? static_cast<uint8_t>(*style.valign) : 0;
  spec.align = style.align ? static_cast<uint8_t>(*style.align) : 0;
  if (style.clamp && *style.clamp > 0) spec.clamp = style.clamp;
  if (style.family && !style.family->value.empty()) spec.family = style.family->value;

  SpanMatches matches;
  for (size_t i = 0; i < element.spans.size(); ++i) {
    const doc::Span& s = element.spans[i];
    auto range = matches.locate(spec.text, style.content, s, kase);
    if (!range) {
      if (s.range) {
        spec.unmatched.push_back("(" + std::to_string(s.range->first) + "," +
                                 std::to_string(s.range->second) + ")");
      } else {
        spec.unmatched.push_back(s.text);
      }
      continue;
    }
    SpanRun run;
    run.start = range->first;
    run.end = range->second;
    run.span = i;
    if (s.size) {
      auto v = number(*s.size);
      if (finite_positive(v)) run.size = v;
    }
    if (s.weight) {
      if (const auto* n = s.weight->get_if<doc::Weight::Numeric>()) {
        run.weight = n->weight.value;
      } else if (const auto* nm = s.weight->get_if<doc::Weight::Named>()) {
        // An unresolved name leaves the run's weight empty here, unlike the base weight, which
        // falls back to 400.
        run.weight = weight(nm->name);
      }
    }
    // Bold is only a fallback: an explicit weight of 300 on a bold span stays 300.
    if (!run.weight && s.bold) run.weight = 700;
    if (s.letter_spacing) {
      auto v = number(*s.letter_spacing);
      if (v && std::isfinite(*v))
        *v *= style.letter_spacing_em ? run.size.value_or(spec.size) : 1.0;
      // Checked again after the multiplication, since two finite factors can overflow to infinity.
      if (v && std::isfinite(*v)) run.letter_spacing = v;
    }
    if (s.family) {
      std::string f(internal::trim_white_space(s.family->value));
      if (!f.empty()) run.family = std::move(f);
    }
    run.italic = s.italic;
    run.underline = s.underline;
    run.strike = s.strike;
    spec.spans.push_back(std::move(run));
  }
  return spec;
}

}  // namespace pelm::text
