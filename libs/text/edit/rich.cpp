/*
 * Holds text as styled runs and converts it from and to an element's spans. from_element() locates
 * the spans and cuts the text into runs; the edits work on a copy and return it; spans() writes
 * runs back through emit(). Edits share one pattern: split_at() makes run borders at the range's
 * ends, whole runs are changed, and normalize() joins equal neighbours again. run_after() searches
 * by halves, so runs must stay sorted by position.
 */
#include "text/edit/rich.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/edit/utf8.h"
#include "text/layout/element_spec.h"
#include "text/layout/layout.h"

namespace pelm::text {
namespace {

uint32_t saturate_u32(size_t v) {
  return static_cast<uint32_t>(std::min<size_t>(v, std::numeric_limits<uint32_t>::max()));
}

// When `piece` is found at [ds, de) of the display text by counting non-overlapping matches from
// the start: the number of matches before it. None when a match starts after ds first, or
// none is there, or the lengths differ.
std::optional<uint32_t> earlier_matches(std::string_view display, std::string_view piece, size_t ds,
                                        size_t de) {
  // find() matches an empty piece at any position, so the loop below could not advance.
  if (piece.empty()) return std::nullopt;
  size_t pos = 0;
  uint32_t earlier = 0;
  while (true) {
    size_t p = display.find(piece, pos);
    if (p == std::string_view::npos || p > ds) return std::nullopt;
    if (p == ds) return de - ds == piece.size() ? std::optional<uint32_t>(earlier) : std::nullopt;
    ++earlier;
    // Continues after the whole match, so overlaps are not counted: "aa" at 1 in "aaa" is not
    // found, as the match at 0 moves the search to 2. "ab" at 3 in "ab ab" has one earlier match.
    pos = p + piece.size();
  }
}

template <class T>
doc::Bound<T> unbound(T v) {
  return doc::Bound<T>{std::move(v), std::nullopt};
}

// Sets a number field when the value is given and finite, else clears it.
void set_finite(std::optional<doc::Bound<double>>& field, const std::optional<double>& v) {
  if (v && std::isfinite(*v)) {
    field = unbound(*v);
  } else {
    field.reset();
  }
}

}  // namespace

// ---- RunStyle -------------------------------------------------------------------------------

RunStyle RunStyle::from_span(const doc::Span& s) {
  // The values are matched to members by position, so this list must follow the declaration order
  // of RunStyle. The span's text, occurrence and range are left behind.
  return RunStyle{s.bold,   s.italic, s.underline, s.strike,         s.weight, s.size,
                  s.family, s.paint,  s.opacity,   s.letter_spacing, s.link,   s.extra};
}

doc::Span RunStyle::to_span(std::string text, std::optional<uint32_t> occurrence) const {
  doc::Span s;
  s.text = std::move(text);
  s.occurrence = occurrence;
  s.bold = bold;
  s.italic = italic;
  s.underline = underline;
  s.strike = strike;
  s.weight = weight;
  s.size = size;
  s.family = family;
  s.paint = paint;
  s.opacity = opacity;
  s.letter_spacing = letter_spacing;
  s.link = link;
  s.extra = extra;
  return s;
}

bool RunStyle::is_default() const {
  return *this == RunStyle{};
}

// ---- StyleChange ----------------------------------------------------------------------------

RunStyle StyleChange::apply(const RunStyle& style, const BaseStyle& base) const {
  // Changes a copy and stores as little as possible: a weight or size equal to the base is cleared
  // rather than written, so that the run can become default again and need no span.
  RunStyle s = style;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Bold>) {
          // From 600 up the base counts as bold already. Turning bold on then needs no flag, and
          // turning it off needs an explicit weight of 400; below 600 the flag alone is enough.
          if (c.on) {
            s.weight.reset();
            s.bold = base.weight < 600;
          } else {
            s.bold = false;
            if (base.weight < 600) {
              s.weight.reset();
            } else {
              s.weight = doc::Weight{doc::Weight::Numeric{unbound<uint16_t>(400)}};
            }
          }
        } else if constexpr (std::is_same_v<C, Weight>) {
          s.bold = false;
          if (c.weight && *c.weight != base.weight) {
            s.weight = doc::Weight{doc::Weight::Numeric{unbound(*c.weight)}};
          } else {
            s.weight.reset();
          }
        } else if constexpr (std::is_same_v<C, Italic>) {
          s.italic = c.on;
        } else if constexpr (std::is_same_v<C, Underline>) {
          s.underline = c.on;
        } else if constexpr (std::is_same_v<C, Strike>) {
          s.strike = c.on;
        } else if constexpr (std::is_same_v<C, Size>) {
          // Missing, non-finite, zero and negative sizes all fall back to the base size, as does
          // one within 1e-9 of it.
          if (c.size && std::isfinite(*c.size) && *c.size > 0 &&
              std::abs(*c.size - base.size) > 1e-9) {
            s.size = unbound(*c.size);
          } else {
            s.size.reset();
          }
        } else if constexpr (std::is_same_v<C, Paint>) {
          s.paint = c.paint;
        } else if constexpr (std::is_same_v<C, Opacity>) {
          set_finite(s.opacity, c.opacity);
        } else if constexpr (std::is_same_v<C, Family>) {
          if (c.family && !c.family->empty()) {
            s.family = unbound(*c.family);
          } else {
            s.family.reset();
          }
        } else if constexpr (std::is_same_v<C, LetterSpacing>) {
          set_finite(s.letter_spacing, c.spacing);
        } else if constexpr (std::is_same_v<C, Link>) {
          if (c.link && !c.link->empty()) {
            s.link = *c.link;
          } else {
            s.link.reset();
          }
        } else {
          // The remaining kind of change removes all styling.
          s = RunStyle{};
        }
      },
      v);
  return s;
}

// ---- Building and writing back --------------------------------------------------------------

std::optional<RichText> RichText::from_element(const doc::Element& element) {
  const auto* text = element.kind.get_if<doc::ElementKind::Text>();
  if (!text) return std::nullopt;
  const doc::TextStyle& style = *text->style;
  doc::TextCase kase = style.case_.value_or(doc::TextCase::Unchanged);
  const std::string& source = style.content;
  std::string display = apply_case(source, kase);
  CaseMap map = CaseMap::make(source, kase);

  RichText out;
  out.text = source;
  std::vector<size_t> located;  // element span index of each located range
  std::vector<std::pair<size_t, size_t>> ranges;
  SpanMatches matches;
  for (size_t i = 0; i < element.spans.size(); ++i) {
    if (auto r = matches.locate(display, source, element.spans[i], kase)) {
      located.push_back(i);
      ranges.push_back(*r);
    } else {
      // A span that cannot be located is kept apart, so that spans() can write it back instead of
      // losing it.
      out.loose.push_back(element.spans[i]);
    }
  }
  // Between two neighbouring cuts the set of covering spans does not change, so each piece needs
  // one style. Ranges 2-6 and 4-8 in a display text of 10 bytes give cuts 0, 2, 4, 6, 8, 10 and
  // five pieces.
  std::vector<size_t> cuts{0, display.size()};
  for (const auto& [s, e] : ranges) {
    cuts.push_back(s);
    cuts.push_back(e);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  auto cover = last_covering(ranges, cuts);
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    // Cuts are display offsets while runs use source offsets. Two cuts that map into the same
    // source character give an empty run, which normalize() drops.
    size_t s = floor_char(source, map.source_offset(cuts[k]));
    size_t e = floor_char(source, map.source_offset(cuts[k + 1]));
    RunStyle st = cover[k] ? RunStyle::from_span(element.spans[located[*cover[k]]]) : RunStyle{};
    out.runs.push_back(Run{std::move(st), s, e});
  }
  out.normalize();
  return out;
}

RichText RichText::plain(std::string text) {
  RichText r;
  r.text = std::move(text);
  if (!r.text.empty()) r.runs.push_back(Run{RunStyle{}, 0, r.text.size()});
  return r;
}

RichText RichText::from_runs(std::string_view text, std::vector<Run> runs) {
  RichText r;
  r.text = std::string(text);
  r.runs = std::move(runs);
  r.normalize();
  return r;
}

std::vector<doc::Span> RichText::spans(doc::TextCase kase) const {
  std::string display = apply_case(text, kase);
  CaseMap map = CaseMap::make(text, kase);
  std::vector<doc::Span> out;
  for (const Run& run : runs) {
    // Default runs need no span, as unstyled text is what remains between spans.
    if (!run.style.is_default()) emit(display, map, kase, run.start, run.end, run.style, out);
  }
  // A loose span that can now be located would style text it did not style before: drop it.
  SpanMatches matches;
  for (const doc::Span& s : loose) {
    if (!matches.locate(display, text, s, kase)) out.push_back(s);
  }
  return out;
}

// Writes one run as spans, trying to address it by its text and match count first. A piece that
// cannot be found that way is halved, then broken into characters, and a single character is
// finally addressed by a UTF-16 range.
void RichText::emit(std::string_view display, const CaseMap& map, doc::TextCase kase, size_t start,
                    size_t end, const RunStyle& style, std::vector<doc::Span>& out) const {
  // Pieces still to write, the next one on top (halves are pushed right first).
  std::vector<ByteRange> todo{{start, end}};
  while (!todo.empty()) {
    auto [s, e] = todo.back();
    todo.pop_back();
    std::string_view source = std::string_view(text).substr(s, e - s);
    // The search runs on the display text, so the piece is compared in its transformed case, while
    // the span stores the source text.
    std::string piece = apply_case(source, kase);
    size_t ds = map.display_offset(s), de = map.display_offset(e);

    if (auto earlier = earlier_matches(display, piece, ds, de)) {
      // The first match is written without an occurrence number; later ones carry the count of
      // matches before them.
      out.push_back(style.to_span(std::string(source),
                                  *earlier ? std::optional<uint32_t>(*earlier) : std::nullopt));
      continue;
    }

    {
      // Split at a grapheme boundary near the middle.
      size_t mid = floor_char(text, std::min(s + (e - s) / 2, text.size()));
      size_t split;
      size_t before = floor_grapheme(text, mid);
      // Prefers the middle, then the boundary before it, then the first one after s, so that a
      // grapheme is not cut while a larger split is possible.
      if (mid > s && before == mid) {
        split = mid;
      } else if (before > s) {
        split = before;
      } else {
        split = std::min(next_grapheme(text, s), e);
      }
      // Only a split strictly inside the piece is taken. Both halves are then shorter, which makes
      // the loop end.
      if (split > s && split < e) {
        todo.push_back({split, e});
        todo.push_back({s, split});
        continue;
      }
    }

    if (utf8::decode(text, s).len < e - s) {
      // One grapheme of several characters: each character on its own.
      std::vector<ByteRange> chars;
      for (size_t i = s; i < e;) {
        size_t n = utf8::decode(text, i).len;
        chars.push_back({i, std::min(i + n, e)});
        i += n;
      }
      // Pushed in reverse, so that the characters are taken off the stack, and their spans
      // written, from left to right.
      for (auto it = chars.rbegin(); it != chars.rend(); ++it) todo.push_back(*it);
      continue;
    }

    {
      // One character that cannot be found by text: address it by its UTF-16 position,
      // merged into the previous span when that one ends here with the same style.
      uint32_t u0 = saturate_u32(byte_to_utf16(text, s));
      uint32_t u1 = saturate_u32(byte_to_utf16(text, e));
      // Joins only ranges that touch: with a last span of 3-4 and the same style, a character at
      // 4-5 extends it to 3-5.
      if (!out.empty() && out.back().range && out.back().range->second == u0 &&
          RunStyle::from_span(out.back()) == style) {
        out.back().range->second = u1;
      } else {
        doc::Span span = style.to_span("", std::nullopt);
        span.range = std::pair{u0, u1};
        out.push_back(std::move(span));
      }
    }
  }
}

// ---- Edits ----------------------------------------------------------------------------------

ByteRange RichText::ordered(size_t a, size_t b) const {
  // Both offsets move back to a character start before they are sorted, so callers may pass them
  // in either order.
  size_t x = floor_char(text, a), y = floor_char(text, b);
  return {std::min(x, y), std::max(x, y)};
}

// Gives the first run ending after the position, or runs.size() when there is none. A position on
// a border belongs to the run that starts there.
size_t RichText::run_after(size_t position) const {
  auto it = std::partition_point(runs.begin(), runs.end(),
                                 [&](const Run& r) { return r.end <= position; });
  return static_cast<size_t>(it - runs.begin());
}

RichText RichText::replace(size_t start, size_t end, std::string_view inserted,
                           const RunStyle& style) const {
  auto [i, j] = ordered(start, end);
  RichText r = *this;
  // After both splits no run crosses i or j, so each can be kept, moved or dropped whole.
  r.split_at(i);
  r.split_at(j);
  std::vector<Run> out;
  out.reserve(r.runs.size() + 1);
  size_t k = 0;
  for (; k < r.runs.size() && r.runs[k].end <= i; ++k) out.push_back(std::move(r.runs[k]));
  if (!inserted.empty()) out.push_back(Run{style, i, i + inserted.size()});
  for (; k < r.runs.size(); ++k) {
    Run& run = r.runs[k];
    if (run.start >= j) {
      // Subtracting j first keeps the unsigned value from wrapping, since start is at least j
      // here. Replacing 2-4 of "abcdef" with three bytes moves the run 4-6 to 5-7.
      run.start = run.start - j + i + inserted.size();
      run.end = run.end - j + i + inserted.size();
      out.push_back(std::move(run));
    } else if (run.end <= i) {
      out.push_back(std::move(run));  // out of order; kept as it is
    }
    // Runs inside [i, j) go.
  }
  r.text.replace(i, j - i, inserted);
  r.runs = std::move(out);
  r.normalize();
  return r;
}

RichText RichText::replace_rich(size_t start, size_t end, const RichText& other) const {
  size_t p = ordered(start, end).first;
  // The text goes in with the default style, so runs of `other` that are default need no further
  // work; the rest are painted over it, shifted by p.
  RichText r = replace(start, end, other.text, RunStyle{});
  for (const Run& run : other.runs) {
    if (run.style.is_default()) continue;
    size_t a = std::min(p + run.start, r.text.size()), b = std::min(p + run.end, r.text.size());
    r.split_at(a);
    r.split_at(b);
    for (Run& x : r.runs)
      if (x.start >= a && x.end <= b) x.style = run.style;
    r.normalize();
  }
  return r;
}

RichText RichText::restyle(size_t start, size_t end, const StyleChange& change,
                           const BaseStyle& base) const {
  auto [p, q] = ordered(start, end);
  RichText r = *this;
  if (p == q) return r;
  // Without the splits, a run reaching over p or q would fail the containment test below and keep
  // its old style.
  r.split_at(p);
  r.split_at(q);
  for (Run& run : r.runs)
    if (run.start >= p && run.end <= q) run.style = change.apply(run.style, base);
  r.normalize();
  return r;
}

RichText RichText::slice(size_t start, size_t end) const {
  auto [p, q] = ordered(start, end);
  std::vector<Run> out;
  for (const Run& run : runs) {
    if (run.end > p && run.start < q) {
      // Offsets become relative to the slice: a run 2-8 sliced by 4-6 becomes 0-2. The result
      // starts without loose spans.
      size_t s = run.start > p ? run.start - p : 0;
      out.push_back(Run{run.style, s, std::min(run.end, q) - p});
    }
  }
  return from_runs(std::string_view(text).substr(p, q - p), std::move(out));
}

void RichText::split_at(size_t position) {
  size_t k = run_after(position);
  // On a run's border, or outside all runs, there is nothing to split, so no empty run arises.
  if (k >= runs.size() || !(runs[k].start < position && position < runs[k].end)) return;
  Run tail{runs[k].style, position, runs[k].end};
  runs[k].end = position;
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(tail));
}

// Drops empty runs and joins touching runs of equal style. It does not sort, and a gap between
// runs keeps them apart.
void RichText::normalize() {
  std::vector<Run> out;
  out.reserve(runs.size());
  for (Run& run : runs) {
    if (run.start >= run.end) continue;
    if (!out.empty() && out.back().end == run.start && out.back().style == run.style) {
      out.back().end = run.end;
    } else {
      out.push_back(std::move(run));
    }
  }
  runs = std::move(out);
}

// ---- Style queries --------------------------------------------------------------------------

RunStyle RichText::style_at(size_t position) const {
  // At or past the end of the last run its style is used, and with no runs the default.
  size_t k = run_after(position);
  if (k < runs.size()) return runs[k].style;
  if (!runs.empty()) return runs.back().style;
  return RunStyle{};
}

RunStyle RichText::style_for_insert(size_t position) const {
  if (runs.empty()) return RunStyle{};
  size_t i = floor_char(text, position);
  // Typed text normally continues the character before it; at the very start there is none, so the
  // first run's style is taken.
  if (i == 0) return style_at(0);
  size_t p = utf8::prev_start(text, i);
  if (!is_paragraph_separator(utf8::decode(text, p).c)) return style_at(p);
  // At the start of a paragraph: its first character's style, unless the paragraph is empty.
  if (i < text.size() && !is_paragraph_separator(utf8::decode(text, i).c)) return style_at(i);
  return style_at(p);
}

std::vector<RunStyle> RichText::styles_in(size_t start, size_t end) const {
  // An empty or reversed range reports the style that typing there would get. Otherwise the
  // distinct styles come in order of first appearance.
  if (start >= end) return {style_for_insert(start)};
  std::vector<RunStyle> out;
  for (size_t k = run_after(start); k < runs.size() && runs[k].start < end; ++k) {
    if (std::find(out.begin(), out.end(), runs[k].style) == out.end()) out.push_back(runs[k].style);
  }
  return out;
}

}  // namespace pelm::text
