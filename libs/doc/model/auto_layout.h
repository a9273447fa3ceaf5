// Auto-layout and sizing records: how big an element is (`Size` of two `Dim`s), where it sits
// (`Position` of two `Coord`s), how it follows its parent's resizes (`Pin`), and how an
// auto-layout frame arranges its children (`AutoLayout`, and the partial `AutoLayoutPatch` of an
// edit row).
//
//   Size s{.w = Dim::Fixed{120}, .h = Dim::Hug{}};
//   AutoLayout al{.direction = Axis::Horizontal, .gap = Bound<double>{8, std::nullopt}};
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "doc/model/paint.h"
#include "doc/model/record.h"

namespace pelm::doc {

enum class Axis : uint8_t { Horizontal, Vertical };
std::span<const std::string_view> case_names(Axis);

// Alignment along one axis; the Blueprint letters are s, c, e, sb, sa, se.
enum class Align : uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
std::span<const std::string_view> case_names(Align);

struct Padding {
  Bound<double> top;
  Bound<double> right;
  Bound<double> bottom;
  Bound<double> left;

  static constexpr std::string_view NAME = "Padding";
  static constexpr std::array<std::string_view, 4> FIELDS{"top", "right", "bottom", "left"};
  auto fields() const { return std::tie(top, right, bottom, left); }
};

// The arrangement of an auto-layout frame. Absent parts differ from written zeros or `Start`.
struct AutoLayout {
  Axis direction = Axis::Vertical;
  std::optional<Align> align_x;
  std::optional<Align> align_y;
  std::optional<Bound<double>> gap;
  std::optional<Bound<double>> cross_gap;
  std::optional<Padding> padding;
  bool wrap = false;

  static constexpr std::string_view NAME = "AutoLayout";
  static constexpr std::array<std::string_view, 7> FIELDS{"direction", "align_x", "align_y", "gap",
                                                          "cross_gap", "padding", "wrap"};
  auto fields() const { return std::tie(direction, align_x, align_y, gap, cross_gap, padding, wrap); }
};

// The auto-layout parts an edit row writes against an existing element; only written parts change.
struct AutoLayoutPatch {
  std::optional<Axis> direction;
  std::optional<Align> align_x;
  std::optional<Align> align_y;
  std::optional<Bound<double>> gap;
  std::optional<Bound<double>> cross_gap;
  std::optional<Padding> padding;
  bool wrap = false;  // can switch wrapping on, never off
  bool al_written = false;

  static constexpr std::string_view NAME = "AutoLayoutPatch";
  static constexpr std::array<std::string_view, 8> FIELDS{"direction", "align_x", "align_y", "gap",
                                                          "cross_gap", "padding", "wrap",    "al_written"};
  auto fields() const { return std::tie(direction, align_x, align_y, gap, cross_gap, padding, wrap, al_written); }

  // Replaces each present part of `al`; a patch with `wrap` switches wrapping on.
  void apply_to(AutoLayout& al) const;
};

struct DimCases {
  struct Fixed {
    double value = 0;
    static constexpr std::string_view NAME = "Fixed";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(value); }
  };
  // As big as the content; the number is the size at the last layout.
  struct Hug {
    OptF64 last;
    static constexpr std::string_view NAME = "Hug";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(last); }
  };
  // As big as the room the parent leaves; the number is the weight of the share.
  struct Fill {
    OptF64 weight;
    static constexpr std::string_view NAME = "Fill";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(weight); }
  };
};
// Sixteen bytes: the hug and fill numbers are `OptF64`s, so no case is larger than eight bytes and
// the tag fits beside them.
struct Dim : DimCases, Tagged<DimCases::Fixed, DimCases::Hug, DimCases::Fill> {
  using Tagged::Tagged;
};

struct Size {
  Dim w;
  Dim h;
  OptBox<std::pair<double, double>> ext;  // the size at the last layout (few elements keep one)

  static constexpr std::string_view NAME = "Size";
  static constexpr std::array<std::string_view, 3> FIELDS{"w", "h", "ext"};
  auto fields() const { return std::tie(w, h, ext); }
};

struct CoordCases {
  struct Value {
    double value = 0;
    static constexpr std::string_view NAME = "Value";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(value); }
  };
  struct Center : Unit<"Center"> {};
};
struct Coord : CoordCases, Tagged<CoordCases::Value, CoordCases::Center> {
  using Tagged::Tagged;
};

struct Position {
  Coord x;
  Coord y;

  static constexpr std::string_view NAME = "Position";
  static constexpr std::array<std::string_view, 2> FIELDS{"x", "y"};
  auto fields() const { return std::tie(x, y); }
};

// How an element follows its container on one axis when the container is resized.
enum class Pin : uint8_t { Leading, Trailing, Center, Both, Scale };
std::span<const std::string_view> case_names(Pin);

}  // namespace pelm::doc
