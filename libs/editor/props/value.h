// The value written to or read from a property path: no value, a number, a flag, a text, a
// colour, a list of numbers or one of the small choices. Choices hold the position of the choice
// in the lists below; a value built from numbers that come from outside goes through
// `Value::choice`, which refuses a position past its list, and `in_range` tells whether a value
// holds a position its list has.
//
//   Value v = Value::Number{0.5};
//   if (const auto* n = std::get_if<Value::Number>(&v.v)) use(n->value);
//   Value s = Sizing::Hug;
//   Value::choice(10, 3);    // the Overlay blend mode
//   Value::choice(10, 16);   // none: there are 16 blend modes
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doc/model/color.h"
#include "doc/model/paint.h"

namespace pelm::editor::props {

enum class Sizing : uint8_t { Fixed, Hug, Fill };
enum class PinChoice : uint8_t { Leading, Trailing, Center, Both, Scale };
enum class Axis : uint8_t { Horizontal, Vertical };
enum class AlignChoice : uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
enum class TextAlignChoice : uint8_t { Left, Center, Right, Justify };
enum class VAlignChoice : uint8_t { Top, Center, Bottom };
enum class CaseChoice : uint8_t { Upper, Lower, Title, Unchanged };
enum class Resize : uint8_t { AutoWidth, AutoHeight, Fixed };
enum class StrokePosChoice : uint8_t { Center, Inside, Outside };
enum class StrokeJoinChoice : uint8_t { Miter, Round, Bevel };
enum class CapChoice : uint8_t { Round, None, Square, Arrow, Circle };
enum class ImageModeChoice : uint8_t { Fill, Fit, Crop, Repeat };

// Tags 0-18 in this order. Numbers compare as floats (NaN never equal).
struct Value {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Flag {
    bool value = false;
    friend bool operator==(const Flag&, const Flag&) = default;
  };
  struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Color {
    doc::Color value;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Numbers {
    std::vector<double> value;
    friend bool operator==(const Numbers&, const Numbers&) = default;
  };

  std::variant<None, Number, Flag, Text, Color, Numbers, Sizing, PinChoice, Axis, AlignChoice,
               doc::BlendMode, TextAlignChoice, VAlignChoice, CaseChoice, Resize, StrokePosChoice,
               StrokeJoinChoice, CapChoice, ImageModeChoice>
      v;

  Value() = default;
  template <class C>
  requires requires(C c) { decltype(v)(std::move(c)); }
  Value(C c) : v(std::move(c)) {}

  uint8_t tag() const { return static_cast<uint8_t>(v.index()); }
  friend bool operator==(const Value&, const Value&) = default;

  // The choice at `position` of the list of `tag` (6 Sizing through 18 ImageMode); none when the
  // tag holds no choice or the list has no such position.
  static std::optional<Value> choice(uint64_t tag, uint64_t position);
};

// The number of choices in the list of `tag`; 0 for the tags that hold no choice.
uint8_t choice_count(uint64_t tag);
// False when a choice holds a position past the end of its list (a value cast from a stray
// byte); true for every other value.
bool in_range(const Value& value);

}  // namespace pelm::editor::props
