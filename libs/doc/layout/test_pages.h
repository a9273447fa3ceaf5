// Small builders and a predictable text measurer for layout tests.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/layout/measure.h"
#include "doc/model/document.h"

namespace pelm::doc::layout::testing {

// Text is 8 units per byte on one 16-unit line; given a narrower width it wraps at that width.
struct FakeMeasurer : TextMeasurer {
  // Stays equal to widths.size(), since each call to measure adds one to both.
  int calls = 0;
  std::vector<std::optional<double>> widths;

  // A wrapped text reports the offered width, not its longest line. Five bytes are 40 units wide:
  // offered 16, they give {16, 48}, because 40 / 16 = 2.5 rounds up to three lines. A zero or
  // negative width does not wrap and gives the natural {40, 16}.
  std::pair<double, double> measure(const Element& el, std::optional<double> width) override {
    // Counting comes before the kind check, so a call for an element that is not text is recorded
    // too.
    ++calls;
    widths.push_back(width);
    auto* t = el.kind.get_if<ElementKind::Text>();
    if (!t) return {0, 0};
    const double natural = 8.0 * static_cast<double>(t->style->content.size());
    if (width && natural > *width && *width > 0) return {*width, 16.0 * std::ceil(natural / *width)};
    return {natural, 16};
  }
  // Only the plain value is read; NaN and infinities come back as absent.
  std::optional<double> token_number(const Bound<double>& v) override {
    return std::isfinite(v.value) ? std::optional(v.value) : std::nullopt;
  }
  std::optional<uint16_t> token_weight(std::string_view) override { return std::nullopt; }
  std::optional<double> auto_line_height(const Element&) override { return std::nullopt; }
};

inline Size fixed(double w, double h) { return Size{.w = Dim::Fixed{w}, .h = Dim::Fixed{h}}; }

inline Element make(uint64_t id, ElementKind kind, std::optional<Size> size = std::nullopt,
                    std::optional<std::pair<double, double>> pos = std::nullopt) {
  Element e(Id{id}, std::move(kind));
  e.size = std::move(size);
  // Without a pos the element keeps its default position, which a test can tell from a written 0,
  // 0.
  if (pos) e.position = Position{Coord::Value{pos->first}, Coord::Value{pos->second}};
  return e;
}

inline Element rect(uint64_t id, double w, double h, std::optional<std::pair<double, double>> pos = std::nullopt) {
  return make(id, ElementKind::Rect{}, fixed(w, h), pos);
}

inline Element text(uint64_t id, std::string content, std::optional<Size> size = std::nullopt) {
  return make(id, ElementKind::Text{TextStyle{.content = std::move(content)}}, std::move(size));
}

inline Element flow(uint64_t id, AutoLayout al, std::optional<Size> size, std::vector<Element> children) {
  Element e = make(id, ElementKind::AutoLayout{std::move(al)}, std::move(size));
  e.children = std::move(children);
  return e;
}

// Replaces the children the element already has; it does not append.
inline Element with_children(Element e, std::vector<Element> children) {
  e.children = std::move(children);
  return e;
}

inline Bound<double> num(double v) { return Bound<double>{v, std::nullopt}; }
// Arguments run clockwise from the top, in the order of Padding's members.
inline Padding pad(double t, double r, double b, double l) { return Padding{num(t), num(r), num(b), num(l)}; }

inline Document page_of(std::vector<Element> roots) {
  Document d;
  d.roots = std::move(roots);
  return d;
}

}  // namespace pelm::doc::layout::testing
