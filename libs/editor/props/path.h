// Property paths: the address of one editable property of an element (its position, a flag, one
// corner's radius, one field of one fill layer, ...) with the metadata every editor of that
// property needs: the undo label, whether it holds a number, the design-token type it takes and
// how the inspector shows its number.
//
//   PropPath p = PropPath::fill(0, PaintField::stop(1, 2));   // first fill, third stop's opacity
//   label(p);                 // "Edit fill"
//   is_numeric(p);            // true
//   token_type(p);            // TokenType::Opacity (the "number" type)
//   to_display(PropPath{PathCase::Opacity}, 0.5);   // 50
//
// Paths built from numbers that come from outside (the agent's tools, a wire format) go through
// the checked constructors, which refuse a code or byte past its list:
//
//   PropPath::from(17, 2);              // the bottom-right corner's radius
//   PropPath::from(17, 9);              // none: there are four corners
//   PaintField::from(5, 3, 0);          // none: a stop has three parts
//
// `known` and `in_range` check a path however it was built; the readers and writers treat a path
// that is not known as one the element does not have and refuse one with a byte out of range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "doc/ds/token_type.h"

namespace pelm::editor::props {

// The four corners in the order the per-corner radii list them.
enum class Corner : uint8_t { TopLeft, TopRight, BottomRight, BottomLeft };
// The four sides in the order of padding and per-side stroke widths.
enum class Side : uint8_t { Top, Right, Bottom, Left };

// Which part of a paint layer a path addresses.
enum class PaintCode : uint8_t {
  Visible,
  Blend,
  Opacity,
  Color,
  Angle,
  Stop,
  ImageMode,
  ImageScale,
  Param,
  Flag,
};

// A paint field with its payload: `part` (0 colour, 1 opacity, 2 position) and `index` (the stop
// number) for Stop; `index` (the row) for Param and Flag. Unused payload is ignored by `==`.
struct PaintField {
  PaintCode code = PaintCode::Visible;
  uint8_t part = 0;
  uint16_t index = 0;

  static PaintField of(PaintCode c) { return PaintField{c, 0, 0}; }
  static PaintField stop(uint16_t stop_index, uint8_t stop_part) {
    return PaintField{PaintCode::Stop, stop_part, stop_index};
  }
  static PaintField param(uint16_t row) { return PaintField{PaintCode::Param, 0, row}; }
  static PaintField flag(uint16_t row) { return PaintField{PaintCode::Flag, 0, row}; }
  // Checked: a code 0-9, a stop part 0-2 and a 16-bit index, else none.
  static std::optional<PaintField> from(uint64_t code, uint64_t part = 0, uint64_t index = 0);

  friend bool operator==(const PaintField& a, const PaintField& b);
};

// Stroke fields: codes 0-9 are the paint fields of the stroke's paint, then the stroke's own.
enum class StrokeCode : uint8_t {
  Visible,
  Blend,
  Opacity,
  Color,
  Angle,
  Stop,
  ImageMode,
  ImageScale,
  Param,
  Flag,
  Width,
  SideWidth,
  Position,
  Join,
  Miter,
  Dash,
  DashCap,
};

struct StrokeField {
  StrokeCode code = StrokeCode::Visible;
  uint8_t part = 0;       // Stop: 0 colour, 1 opacity, 2 position
  uint16_t index = 0;     // Stop: the stop; Param, Flag: the row
  Side side = Side::Top;  // SideWidth

  static StrokeField of(StrokeCode c) { return StrokeField{c, 0, 0, Side::Top}; }
  static StrokeField paint(PaintField f) {
    return StrokeField{static_cast<StrokeCode>(f.code), f.part, f.index, Side::Top};
  }
  static StrokeField side_width(Side s) { return StrokeField{StrokeCode::SideWidth, 0, 0, s}; }
  // Checked: a code 0-16, a stop part 0-2, a 16-bit index and a side 0-3, else none.
  static std::optional<StrokeField> from(uint64_t code, uint64_t part = 0, uint64_t index = 0,
                                         uint64_t side = 0);
  // The paint field for codes 0-9, none for the stroke's own fields.
  std::optional<PaintField> as_paint() const;

  friend bool operator==(const StrokeField& a, const StrokeField& b);
};

enum class EffectCode : uint16_t {
  Visible,
  Color,
  Opacity,
  X,
  Y,
  Blur,
  Spread,
  Blend,
  Behind,
  Param,
};

struct EffectField {
  EffectCode code = EffectCode::Visible;
  uint16_t row = 0;  // Param only

  static EffectField of(EffectCode c) { return EffectField{c, 0}; }
  static EffectField param(uint16_t r) { return EffectField{EffectCode::Param, r}; }
  // Checked: a code 0-9 and a 16-bit row, else none.
  static std::optional<EffectField> from(uint64_t code, uint64_t row = 0);

  friend bool operator==(const EffectField& a, const EffectField& b);
};

// One entry of an element's effects: `source` 0 the effect list, 1 the fill stack (where
// background blur, inner shadow, inner glow and glass paints live).
struct EffectSlot {
  uint16_t source = 0;
  uint16_t index = 0;
  // Checked: a source 0 or 1 and a 16-bit index, else none.
  static std::optional<EffectSlot> from(uint64_t source, uint64_t index);
  friend bool operator==(const EffectSlot&, const EffectSlot&) = default;
};

// Which region fills of a vector: all of them, or those of one region number.
struct Regions {
  struct All {
    friend bool operator==(const All&, const All&) = default;
  };
  struct One {
    uint16_t region = 0;
    friend bool operator==(const One&, const One&) = default;
  };
  std::variant<All, One> v;
  friend bool operator==(const Regions&, const Regions&) = default;
};

// Which paint stack an operation addresses. Only `Strokes` counts as the stroke stack.
struct PaintStack {
  struct Fills {
    friend bool operator==(const Fills&, const Fills&) = default;
  };
  struct Strokes {
    friend bool operator==(const Strokes&, const Strokes&) = default;
  };
  std::variant<Fills, Strokes, Regions> v;
  bool is_strokes() const { return std::holds_alternative<Strokes>(v); }
  friend bool operator==(const PaintStack&, const PaintStack&) = default;
};

enum class EffectKind : uint8_t {
  DropShadow,
  InnerShadow,
  LayerBlur,
  BackgroundBlur,
  OuterGlow,
  InnerGlow,
  Glass,
};

enum class DisplayClass : uint8_t { Pixels, Percent, Degrees, Plain };

// The 61 cases of a property path, in declaration order.
enum class PathCase : uint8_t {
  X,
  Y,
  W,
  H,
  Rotation,
  FlipH,
  FlipV,
  SkewX,
  SkewY,
  Opacity,
  Blend,
  Hidden,
  Locked,
  Clip,
  Isolate,
  Constrain,
  Radius,
  Corner,
  Smoothing,
  ArcStart,
  ArcSweep,
  ArcRatio,
  CapStart,
  CapEnd,
  SizingW,
  SizingH,
  MinW,
  MaxW,
  MinH,
  MaxH,
  Absolute,
  PinH,
  PinV,
  Direction,
  Wrap,
  Gap,
  CrossGap,
  Pad,
  AlignX,
  AlignY,
  FontFamily,
  FontWeight,
  FontSize,
  Italic,
  Underline,
  Strike,
  LineHeight,
  LetterSpacing,
  ParagraphSpacing,
  ParagraphIndent,
  ListSpacing,
  TextAlign,
  VerticalAlign,
  Case,
  TextResize,
  MaxLines,
  Typography,
  Fill,
  Stroke,
  Effect,
  RegionFill,
};
inline constexpr int PATH_CASES = 61;

// Payloads of the cases that carry one.
struct FillAt {
  uint16_t index = 0;
  PaintField field;
  friend bool operator==(const FillAt&, const FillAt&) = default;
};
struct StrokeAt {
  uint16_t index = 0;
  StrokeField field;
  friend bool operator==(const StrokeAt&, const StrokeAt&) = default;
};
struct EffectAt {
  EffectSlot slot;
  EffectField field;
  friend bool operator==(const EffectAt&, const EffectAt&) = default;
};
struct RegionFillAt {
  Regions regions;
  uint16_t index = 0;
  PaintField field;
  friend bool operator==(const RegionFillAt&, const RegionFillAt&) = default;
};

// A property path: the case and, for Corner, Pad, Fill, Stroke, Effect and RegionFill, its
// payload. Build payload cases with the named constructors so the payload matches the case.
struct PropPath {
  PathCase kind = PathCase::X;
  std::variant<std::monostate, Corner, Side, FillAt, StrokeAt, EffectAt, RegionFillAt> payload;

  PropPath() = default;
  PropPath(PathCase c) : kind(c) {}  // a case without payload

  static PropPath corner(Corner c) { return with(PathCase::Corner, c); }
  static PropPath pad(Side s) { return with(PathCase::Pad, s); }
  static PropPath fill(uint16_t index, PaintField f) {
    return with(PathCase::Fill, FillAt{index, f});
  }
  static PropPath stroke(uint16_t index, StrokeField f) {
    return with(PathCase::Stroke, StrokeAt{index, f});
  }
  static PropPath effect(EffectSlot s, EffectField f) {
    return with(PathCase::Effect, EffectAt{s, f});
  }
  static PropPath region_fill(Regions r, uint16_t index, PaintField f) {
    return with(PathCase::RegionFill, RegionFillAt{r, index, f});
  }

  // Checked: a case without payload (`byte` ignored), or Corner and Pad with the corner or side
  // in `byte`; none for a code past the 61 cases, a byte past its list and the layered cases
  // (build those from checked fields with `fill`, `stroke`, `effect` and `region_fill`).
  static std::optional<PropPath> from(uint64_t case_code, uint64_t byte = 0);

  friend bool operator==(const PropPath&, const PropPath&) = default;

 private:
  template <class P>
  static PropPath with(PathCase c, P p) {
    PropPath out(c);
    out.payload = p;
    return out;
  }
};

// How `check_number` treats a number written to a path.
enum class NumberRule : uint8_t {
  Signed,
  Length,
  Unit,
  Angle,
  Skew,
  Sweep,
  Weight,
  LineHeight,
  Count,
  Scale,
  Miter,
  AnyFinite,
  Refused,
};

// Whether the path is one of the 61 cases with the payload its case takes.
bool known(const PropPath& p);
// Whether the path is known and each of its bytes names an entry of its list: the corner, the
// side, the paint, stroke and effect field codes, a stop's part, a stroke's side and an effect's
// source.
bool in_range(const PropPath& p);

// The undo label: "Set X", "Edit fill", ... (cases may share one); "Set property" for a path
// that is not known.
std::string_view label(const PropPath& p);
bool is_numeric(const PropPath& p);
std::optional<doc::ds::TokenType> token_type(const PropPath& p);
DisplayClass display(const PropPath& p);
// The number as the inspector shows it: ×100 for percent paths but ArcSweep, else unchanged.
double to_display(const PropPath& p, double v);
// The number rule and whether `None` clears the property.
NumberRule number_rule(const PropPath& p);
bool clearable(const PropPath& p);

}  // namespace pelm::editor::props
