// Rich text: the editing form of a text element. The element stores its characters as one
// string and its local styling as spans that name their text by content and occurrence (or by a
// UTF-16 range); `RichText` holds the same string with an ordered list of `Run`s, each a byte
// range with one complete `RunStyle`, so that it can be edited character by character and then
// written back as spans.
//
//   RichText rich = *RichText::from_element(element);          // spans -> runs
//   rich = rich.replace(5, 5, ", dear", rich.style_for_insert(5));
//   rich = rich.restyle(0, 5, StyleChange{StyleChange::Bold{true}}, base);
//   std::vector<doc::Span> spans = rich.spans(doc::TextCase::Unchanged);   // runs -> spans
//
// Positions are byte offsets into `text`. Range operations accept their ends in either order
// and clamp each to the text and down to a character boundary; no operation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "doc/model/element.h"
#include "text/edit/case_map.h"
#include "text/edit/segment.h"

namespace pelm::text {

// The style a run adds to the element's own text style; all-absent is the default (no local
// styling). Exactly the style fields of `doc::Span`.
struct RunStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::optional<doc::Weight> weight;
  std::optional<doc::Bound<double>> size;
  std::optional<doc::Bound<std::string>> family;
  std::optional<doc::Paint> paint;
  std::optional<doc::Bound<double>> opacity;
  std::optional<doc::Bound<double>> letter_spacing;
  std::optional<std::string> link;
  std::vector<doc::RawArg> extra;

  // The style fields of a span.
  static RunStyle from_span(const doc::Span& span);
  // A span with the given text and occurrence, no range, and this style.
  doc::Span to_span(std::string text, std::optional<uint32_t> occurrence) const;
  bool is_default() const;

  auto fields() const {
    return std::tie(bold, italic, underline, strike, weight, size, family, paint, opacity,
                    letter_spacing, link, extra);
  }
  // Field by field, numbers by bit pattern (as the document model compares them).
  friend bool operator==(const RunStyle& a, const RunStyle& b) {
    return doc::same(a.fields(), b.fields());
  }
};

struct Run {
  RunStyle style;
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Run&, const Run&) = default;
};

// The element's own style as far as style changes compare against it.
struct BaseStyle {
  double size = 16;
  uint16_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  friend bool operator==(const BaseStyle&, const BaseStyle&) = default;
};

// One change to a style, applied against the element's base style.
struct StyleChange {
  struct Bold {
    bool on = true;
  };
  struct Weight {
    std::optional<uint16_t> weight;
  };
  struct Italic {
    bool on = true;
  };
  struct Underline {
    bool on = true;
  };
  struct Strike {
    bool on = true;
  };
  struct Size {
    std::optional<double> size;
  };
  struct Paint {
    std::optional<doc::Paint> paint;
  };
  struct Opacity {
    std::optional<double> opacity;
  };
  struct Family {
    std::optional<std::string> family;
  };
  struct LetterSpacing {
    std::optional<double> spacing;
  };
  struct Link {
    std::optional<std::string> link;
  };
  struct Clear {};
  std::variant<Bold, Weight, Italic, Underline, Strike, Size, Paint, Opacity, Family, LetterSpacing,
               Link, Clear>
      v;

  // The changed copy of `style`. Bold on clears the weight and sets `bold` unless the base is
  // already at least 600; Bold off over a heavy base writes an explicit weight 400. Sizes equal
  // to the base size (within 1e-9), zero or negative clear the size; empty names clear.
  RunStyle apply(const RunStyle& style, const BaseStyle& base) const;
};

struct RichText {
  std::string text;              // the element's content (not case-transformed)
  std::vector<Run> runs;         // ascending, disjoint
  std::vector<doc::Span> loose;  // element spans that could not be located, kept as they are

  // The rich text of a text element; none for any other element. Overlapping spans do not mix:
  // the later span's whole style wins.
  static std::optional<RichText> from_element(const doc::Element& element);
  // One default-style run over the whole text (none for empty text).
  static RichText plain(std::string text);
  // A copy of `text` with the given runs, normalised.
  static RichText from_runs(std::string_view text, std::vector<Run> runs);

  // The spans that represent this rich text for an element with the case transform `kase`:
  // each styled run addressed by its text and occurrence where its text is found at its own
  // place, else cut into pieces down to single characters written as merged UTF-16 ranges;
  // then the loose spans that still cannot be located (one that now can is dropped).
  std::vector<doc::Span> spans(doc::TextCase kase) const;
  // Appends the span(s) for the source byte range [start, end) with one style.
  void emit(std::string_view display, const CaseMap& map, doc::TextCase kase, size_t start,
            size_t end, const RunStyle& style, std::vector<doc::Span>& out) const;

  // The range replaced by `inserted` in one run of `style`; loose spans carried.
  RichText replace(size_t start, size_t end, std::string_view inserted,
                   const RunStyle& style) const;
  // The range replaced by `other`'s text and styled runs; `other`'s loose spans are dropped.
  RichText replace_rich(size_t start, size_t end, const RichText& other) const;
  // `change` applied to every run inside the range.
  RichText restyle(size_t start, size_t end, const StyleChange& change,
                   const BaseStyle& base) const;
  // The rich text of a range (no loose spans).
  RichText slice(size_t start, size_t end) const;
  // Splits the run that strictly contains `position` in two.
  void split_at(size_t position);
  // Drops empty runs and merges touching runs of equal style.
  void normalize();

  // The style of the run containing `position` (the last run's past the end; the default
  // without runs).
  RunStyle style_at(size_t position) const;
  // The style that text typed at `position` takes: the preceding character's, except at the
  // start of a paragraph, where the paragraph's first character's.
  RunStyle style_for_insert(size_t position) const;
  // The distinct styles of a range in run order; for an empty range, the insertion style.
  std::vector<RunStyle> styles_in(size_t start, size_t end) const;

  friend bool operator==(const RichText& a, const RichText& b) {
    return a.text == b.text && a.runs == b.runs && doc::same(a.loose, b.loose);
  }

 private:
  // Index of the first run whose end lies after `position` (runs.size() when none).
  size_t run_after(size_t position) const;
  ByteRange ordered(size_t a, size_t b) const;
};

}  // namespace pelm::text
