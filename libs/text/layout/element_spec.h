// The text spec of a text element: its case applied, its numbers (with their design-token
// bindings) and named weights resolved through the caller's callbacks, and each of its spans
// placed in the text. Everything that lays out a text element builds its spec here first.
//
//   TextSpec spec = text_spec(element, style,
//       [&](const doc::Bound<double>& b) { return scope.number(b); },
//       [&](std::string_view name) { return scope.weight(name); });
//   TextLayout l = layout(fonts, spec, true, width);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "doc/model/element.h"
#include "text/edit/case_map.h"
#include "text/edit/segment.h"
#include "text/layout/text_spec.h"

namespace pelm::text {

// Resolves a bound number (its token in the element's design-system scope, or its plain value).
using NumberFn = std::function<std::optional<double>(const doc::Bound<double>&)>;
// Resolves the name of a named weight.
using WeightFn = std::function<std::optional<uint16_t>(std::string_view)>;

// Callbacks that take bound values as they are stored and know no named weights.
std::optional<double> plain_number(const doc::Bound<double>& b);
std::optional<uint16_t> no_named_weight(std::string_view);

// Where the spans of one element lie in its display text (the content after the case
// transform). One locator serves all spans of one spec, so two spans with the same text and
// occurrences 0 and 1 take the first and second match, and matches never overlap.
class SpanMatches {
 public:
  // The display byte range a span styles, or none: a UTF-16 `range` of the source content
  // (mapped across the case transform), or the `occurrence`-th match of the span's case-
  // transformed text (exact bytes).
  std::optional<ByteRange> locate(std::string_view display, std::string_view source,
                                  const doc::Span& span, doc::TextCase kase);

 private:
  struct Found {
    std::vector<ByteRange> ranges;
    std::optional<size_t> next = 0;
  };
  std::optional<CaseMap> map_;
  std::unordered_map<std::string, Found> matches_;
  // Byte offset of each UTF-16 unit of the source, made on the first ranged span, so that a text
  // with many ranged spans is read once rather than once per span.
  std::optional<std::vector<size_t>> unit_bytes_;
};

// The text spec of a text element (`element` supplies the spans, `style` is its text payload).
// Never fails: unresolvable values take the defaults (size 16, weight 400, automatic line
// height, no letter spacing) and spans that cannot be placed are listed in `unmatched`.
TextSpec text_spec(const doc::Element& element, const doc::TextStyle& style, const NumberFn& number,
                   const WeightFn& weight);

}  // namespace pelm::text
