// `TextSpec`: everything text layout needs to know about one text element, with the element's
// case applied, its numbers and token bindings resolved to plain values, and its spans placed on
// byte ranges (`SpanRun`). Built from an element by `text_spec` (layout/element_spec.h).
//
//   TextSpec spec{.text = "Hello", .size = 16};
//   spec.spans.push_back(SpanRun{.start = 0, .end = 5, .span = 0, .weight = 700});
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelm::text {

// One element span placed in the text.
struct SpanRun {
  std::optional<double> size;
  std::optional<double> letter_spacing;  // design units
  std::optional<std::string> family;
  size_t start = 0;  // byte range in TextSpec::text
  size_t end = 0;
  size_t span = 0;  // position of the span in the element's span list
  std::optional<uint16_t> weight;
  bool italic = false;  // added to the element's switches
  bool underline = false;
  bool strike = false;

  friend bool operator==(const SpanRun&, const SpanRun&) = default;
};

struct TextSpec {
  std::string text;  // after the element's case transform
  std::vector<SpanRun> spans;
  std::vector<std::string> unmatched;  // element spans that could not be placed
  std::optional<std::string> family;   // absent: the font set's default family
  std::optional<uint32_t> clamp;       // maximum line count; absent or 0: none
  double size = 16;
  double line_height = 0;     // a multiple of the size; 0: automatic
  double letter_spacing = 0;  // design units
  uint16_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool snap_line_height = false;  // automatic line height rounded to whole units
  uint8_t valign = 0;             // 0 top, 1 middle, 2 bottom
  uint8_t align = 0;              // 0 left, 1 center, 2 right, 3 justify

  friend bool operator==(const TextSpec&, const TextSpec&) = default;
};

}  // namespace pelm::text
