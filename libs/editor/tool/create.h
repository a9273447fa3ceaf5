// Element creation: what a creation tool or a finished pen or pencil path asks for (`Shape`),
// the element a creation command inserts for it (`build`), the default layer name of a new
// element (`next_name`) and the style of a new text (`text_style`).
//
//   session::Mint mint(seed, index);
//   doc::Element r = create::build(create::Shape{create::Shape::Rectangle{}}, id,
//                                  {100, 100, -60, -40}, /*in_flow=*/false, "Rectangle 1", mint);
//   // r.position (40, 60), r.size Fixed 60 × Fixed 40, one #D9D9D9 fill with a fresh layer id
//   std::string n = create::next_name(page, "Rectangle");   // "Rectangle 3" after "Rectangle 2"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "doc/model/document.h"
#include "editor/session/ids.h"

namespace pelm::editor::create {

struct Shape {
  struct Frame {
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  struct Rectangle {
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };
  struct Ellipse {
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
  };
  struct Line {
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Arrow {
    friend bool operator==(const Arrow&, const Arrow&) = default;
  };
  // A text sized to its content (Text tool click, plain-text paste).
  struct Text {
    std::string content;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // A text of fixed width (Text tool drag).
  struct TextBox {
    std::string content;
    friend bool operator==(const TextBox&, const TextBox&) = default;
  };
  struct Vector {
    doc::VectorNetwork network;
    friend bool operator==(const Vector& a, const Vector& b);
  };
  std::variant<Frame, Rectangle, Ellipse, Line, Arrow, Text, TextBox, Vector> v;

  bool is_text() const {
    return std::holds_alternative<Text>(v) || std::holds_alternative<TextBox>(v);
  }
  friend bool operator==(const Shape&, const Shape&) = default;
};

// A box in the parent's coordinates; w and h may be negative (a drag up or to the left).
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// The kind word of a shape's default name: "Frame", "Rectangle", "Ellipse", "Line", "Arrow",
// "Vector"; empty for the two text shapes.
std::string_view kind_word(const Shape& shape);

// The element for `shape`: its kind, placement, size and at most one paint layer (its id from
// `mint`). Coordinates and sizes are rounded to 4 decimals; an element in flow gets no position.
// Never fails: the caller has checked the box.
doc::Element build(const Shape& shape, doc::Id id, const Box& box, bool in_flow,
                   std::optional<std::string> name, session::Mint& mint);

// The kind word, one space and one more than the largest number of any name "<word> <digits>"
// on the page (gaps are not reused; digits that overflow 64 bits do not count).
std::string next_name(const doc::Document& page, std::string_view word);

// The style of a new text: the content, family "Inter", size 16, everything else unset.
doc::TextStyle text_style(std::string content);

}  // namespace pelm::editor::create
