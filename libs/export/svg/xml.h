// The markup primitives of the SVG writer: numbers, colours, escaping, path data, transforms,
// ordered attribute lists with a merged CSS style, and the numbered, deduplicated definitions of
// a document. Every byte of an exported document passes through these, and definitions are
// shared by their text, so equal inputs always give equal text.
//
//   num(1.23456, 3)                         // "1.235"
//   Attrs a; a.set("fill", "#ff0000"); a.css("mix-blend-mode", "multiply");
//   std::string tag = "<rect" + a.display() + "/>";
//   std::string id = defs.def("k", "clipPath", "", "<path d=\"M0 0L1 0L1 1Z\"/>");   // "k1"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/color.h"
#include "export/matrix/matrix.h"
#include "geom/path/path.h"

namespace pelm::exporter::svg {

using matrix::Affine;
using matrix::Box;

// x in fixed notation with `decimals` fraction digits, correctly rounded (exact halves to even),
// trailing zeros and a trailing "." removed, "-0" written "0"; "0" when x is not finite.
std::string num(double x, int decimals);
void num_into(std::string& out, double x, int decimals);

// "#rrggbb" in lower case; alpha is not written.
std::string hex(const doc::Color& c);

// Text for element content: & < > " ' as entities; tab, line feed and carriage return kept;
// every other C0 control, U+FFFE and U+FFFF dropped; bytes that are not UTF-8 become U+FFFD.
std::string esc(std::string_view text);
void esc_into(std::string& out, std::string_view text);
// The same for attribute values, with tab, line feed and carriage return as "&#9;", "&#10;" and
// "&#13;".
std::string esc_attr(std::string_view text);
void esc_attr_into(std::string& out, std::string_view text);
// True when `esc_attr` returns the text unchanged (no copy needed).
bool attr_clean(std::string_view text);

// "M x y", "L x y", "Q …", "C …", "Z" per segment, coordinates at 3 decimals.
std::string path_d(const geom::Path& path);
void path_d_into(std::string& out, const geom::Path& path);

// None for the identity; "translate(e f)" when the linear part is the identity; else
// "matrix(a b c d e f)" with the linear part at 6 decimals.
std::optional<std::string> transform(const Affine& m);

// "matrix(a b c d e f)": a to d at 6 decimals, e and f at 3.
std::string matrix_text(const Affine& m);

// An ordered attribute list. The attribute "style" holds CSS pairs once a property was added
// with `css`; names are unique and replacing a value keeps its position.
class Attrs {
 public:
  using Css = std::vector<std::pair<std::string, std::string>>;
  using Value = std::variant<std::string, Css>;

  // "style" is parsed as CSS declarations ("a: b; c:d"); pieces without ":" are ignored.
  void set(std::string_view name, std::string text);
  Attrs&& with(std::string_view name, std::string text) && {
    set(name, std::move(text));
    return std::move(*this);
  }
  void css(std::string_view property, std::string value);
  Attrs&& with_css(std::string_view property, std::string value) && {
    css(property, std::move(value));
    return std::move(*this);
  }
  // `other`'s values win; names new to this list come last.
  void merge(const Attrs& other);

  // Each attribute as ` name="value"` (values escaped); an empty style writes nothing.
  std::string display() const;
  void display_into(std::string& out) const;

  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, Value>> items_;
};

// The definitions of one document: their markup in definition order, the ids by definition
// text, and the counter every id of the document takes its number from.
class Defs {
 public:
  // The id of the definition `<tag id="…"{attrs}>{content}</tag>`; an identical earlier one
  // keeps its id and nothing new is written. `attrs` starts with a space when not empty.
  std::string def(std::string_view prefix, std::string_view tag, std::string_view attrs,
                  std::string_view content);
  // The next value of the shared counter.
  uint64_t next() { return ++count_; }
  uint64_t count() const { return count_; }
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::unordered_map<std::string, std::string> ids_;
  uint64_t count_ = 0;
};

// Consecutive `<path d="…"/>` elements, with clip-rule="evenodd" where flagged.
std::string clip_body(const std::vector<std::pair<std::string, bool>>& items);

// ` name="value"` with `num` at `decimals`.
void attr_num(std::string& out, std::string_view name, double v, int decimals = 3);

}  // namespace pelm::exporter::svg
