/*
 * Answers what an editor needs to know about a property path: its label, whether it is numeric,
 * which token type fits, how it is displayed, which number rule applies and whether it can be
 * cleared. Plain cases are looked up in one table by case number, while fill, stroke, effect and
 * region fill paths take their metadata from the field in the payload and just the label from the
 * table. The public queries go through meta(), which first checks with known() that case and
 * payload belong together. The from() functions turn raw integers into fields and paths, and
 * in_range() applies the same limits to values that already exist.
 */
#include "editor/props/path.h"

#include <array>

namespace pelm::editor::props {
namespace {

using doc::ds::TokenType;

// The metadata of one path case or one field.
struct Meta {
  // Stays empty in the metadata built per field; meta() fills it in from the case's row.
  std::string_view label;
  bool numeric = false;
  // Independent of `numeric`: colours, the font family and the text style have a token type
  // without being numbers.
  std::optional<TokenType> token;
  DisplayClass display = DisplayClass::Pixels;
  // Non-numeric rows mostly leave this at the default, so the rule says something about a path
  // only together with `numeric`.
  NumberRule rule = NumberRule::Length;
  bool clearable = false;
};

// Short names keep each table row on one line, so the columns can be compared by eye.
constexpr auto P = DisplayClass::Pixels;
constexpr auto PC = DisplayClass::Percent;
constexpr auto DG = DisplayClass::Degrees;
constexpr auto PL = DisplayClass::Plain;
constexpr auto NONE = std::nullopt;

// Indexed by PathCase; the four layered cases take their numbers from the field.
const std::array<Meta, PATH_CASES> CASES{{
    {"Set X", true, NONE, P, NumberRule::Signed},
    {"Set Y", true, NONE, P, NumberRule::Signed},
    {"Set width", true, NONE, P, NumberRule::Length},
    {"Set height", true, NONE, P, NumberRule::Length},
    {"Set rotation", true, NONE, DG, NumberRule::Angle},
    {"Flip", false, NONE, P},
    {"Flip", false, NONE, P},
    {"Set skew", true, NONE, DG, NumberRule::Skew},
    {"Set skew", true, NONE, DG, NumberRule::Skew},
    {"Set opacity", true, TokenType::Opacity, PC, NumberRule::Unit},
    {"Set blend mode", false, NONE, P},
    {"Set visibility", false, NONE, P},
    {"Set lock", false, NONE, P},
    {"Set clip content", false, NONE, P},
    {"Set isolation", false, NONE, P},
    {"Set constrain proportions", false, NONE, P},
    {"Set radius", true, TokenType::Radius, P, NumberRule::Length},
    {"Set radius", true, TokenType::Radius, P, NumberRule::Length},
    {"Set corner smoothing", true, NONE, PC, NumberRule::Unit},
    {"Set arc", true, NONE, DG, NumberRule::Angle},
    {"Set arc", true, NONE, PC, NumberRule::Sweep},
    {"Set arc", true, NONE, PC, NumberRule::Unit},
    {"Set cap", false, NONE, P},
    {"Set cap", false, NONE, P},
    {"Set sizing", false, NONE, P},
    {"Set sizing", false, NONE, P},
    {"Set min / max", true, NONE, P, NumberRule::Length, true},
    {"Set min / max", true, NONE, P, NumberRule::Length, true},
    {"Set min / max", true, NONE, P, NumberRule::Length, true},
    {"Set min / max", true, NONE, P, NumberRule::Length, true},
    {"Set absolute position", false, NONE, P},
    {"Set constraints", false, NONE, P},
    {"Set constraints", false, NONE, P},
    {"Set direction", false, NONE, P},
    {"Set wrap", false, NONE, P},
    {"Set gap", true, TokenType::Spacing, P, NumberRule::Signed},
    {"Set gap", true, TokenType::Spacing, P, NumberRule::Signed},
    {"Set padding", true, TokenType::Spacing, P, NumberRule::Length},
    {"Set alignment", false, NONE, P},
    {"Set alignment", false, NONE, P},
    {"Set font", false, TokenType::FontFamily, P},
    {"Set font weight", true, TokenType::FontWeight, PL, NumberRule::Weight},
    {"Set font size", true, TokenType::FontSize, P, NumberRule::Length},
    {"Set italic", false, NONE, P},
    {"Set decoration", false, NONE, P},
    {"Set decoration", false, NONE, P},
    {"Set line height", true, TokenType::LineHeight, PC, NumberRule::LineHeight, true},
    {"Set letter spacing", true, TokenType::LetterSpacing, P, NumberRule::Signed},
    {"Set paragraph spacing", true, NONE, P, NumberRule::Length},
    {"Set paragraph spacing", true, NONE, P, NumberRule::Length},
    {"Set paragraph spacing", true, NONE, P, NumberRule::Length},
    {"Set text alignment", false, NONE, P},
    {"Set text alignment", false, NONE, P},
    {"Set case", false, NONE, P},
    {"Set text resizing", false, NONE, P},
    {"Set max lines", true, NONE, PL, NumberRule::Count, true},
    {"Set text style", false, TokenType::Typography, P},
    {"Edit fill"},
    {"Edit stroke"},
    {"Edit effect"},
    {"Edit fill"},
}};

// Returns metadata with an empty label, because the same field serves fills, strokes and region
// fills, whose labels differ.
Meta paint_meta(const PaintField& f) {
  switch (f.code) {
    case PaintCode::Opacity:
      return {{}, true, TokenType::Opacity, PC, NumberRule::Unit};
    case PaintCode::Color:
      return {{}, false, TokenType::Color, P, NumberRule::Refused};
    case PaintCode::Angle:
      return {{}, true, NONE, DG, NumberRule::Signed};
    // A gradient stop has three parts with separate metadata: part 0 is the colour, part 1 the
    // opacity, and the remaining part is a percentage without a token type.
    case PaintCode::Stop:
      if (f.part == 0) return {{}, false, TokenType::Color, P, NumberRule::Refused};
      if (f.part == 1) return {{}, true, TokenType::Opacity, PC, NumberRule::Unit};
      return {{}, true, NONE, PC, NumberRule::Unit};
    case PaintCode::ImageScale:
      return {{}, true, NONE, PL, NumberRule::Scale};
    // The field carries a row index but not the paint, so the row's kind and range cannot be
    // looked up here. Each parameter therefore gets the widest rule, any finite number.
    case PaintCode::Param:
      return {{}, true, NONE, PL, NumberRule::AnyFinite, true};
    // These are listed instead of using a default label, so a compiler that warns about unhandled
    // enum values points here when a PaintCode is added.
    case PaintCode::Visible:
    case PaintCode::Blend:
    case PaintCode::ImageMode:
    case PaintCode::Flag:
      break;
  }
  return {{}, false, NONE, P, NumberRule::Refused};
}

Meta stroke_meta(const StrokeField& f) {
  // Codes shared with paints are answered first, so the switch below sees just the codes that
  // strokes add.
  if (auto paint = f.as_paint()) return paint_meta(*paint);
  switch (f.code) {
    case StrokeCode::Width:
    case StrokeCode::SideWidth:
      return {{}, true, TokenType::StrokeWidth, P, NumberRule::Length};
    case StrokeCode::Miter:
      return {{}, true, NONE, PL, NumberRule::Miter, true};
    // The remaining stroke codes are not numbers: the defaults give no token type and no clearing.
    default:
      return {};
  }
}

Meta effect_meta(const EffectField& f) {
  switch (f.code) {
    case EffectCode::Color:
      return {{}, false, TokenType::Color, P};
    case EffectCode::Opacity:
      return {{}, true, TokenType::Opacity, PC, NumberRule::Unit};
    case EffectCode::X:
    case EffectCode::Y:
    case EffectCode::Spread:
      return {{}, true, NONE, P, NumberRule::Signed};
    case EffectCode::Blur:
      return {{}, true, NONE, P, NumberRule::Length};
    case EffectCode::Param:
      return {{}, true, NONE, PL, NumberRule::AnyFinite, true};
    default:
      return {};
  }
}

constexpr std::string_view UNKNOWN_LABEL = "Set property";
// Largest index or row that fits the uint16_t members. It is compared as uint64_t, before any
// narrowing.
constexpr uint64_t U16 = 0xffff;

Meta meta(const PropPath& p) {
  // A case paired with the wrong payload, or a case number past the table, gets plain defaults:
  // not numeric, no token type, not clearable.
  if (!known(p)) return Meta{UNKNOWN_LABEL};
  Meta m;
  // Testing the payload type is enough to choose the branch, since known() has already tied it to
  // the case.
  if (const auto* f = std::get_if<FillAt>(&p.payload)) {
    m = paint_meta(f->field);
  } else if (const auto* s = std::get_if<StrokeAt>(&p.payload)) {
    m = stroke_meta(s->field);
  } else if (const auto* e = std::get_if<EffectAt>(&p.payload)) {
    m = effect_meta(e->field);
  } else if (const auto* r = std::get_if<RegionFillAt>(&p.payload)) {
    m = paint_meta(r->field);
  } else {
    // known() also keeps this index within the table. Rows are matched by position alone, so a new
    // PathCase needs its row at the same place. A std::array accepts too few initialisers and
    // leaves the last rows empty, so a forgotten row is no compile error.
    return CASES[static_cast<size_t>(p.kind)];
  }
  // The label names the layer and not the field, so changing a fill's opacity is still "Edit
  // fill".
  m.label = CASES[static_cast<size_t>(p.kind)].label;
  return m;
}

}  // namespace

// Members that the code does not use are ignored: two Opacity fields with index 0 and 3 are equal,
// while two Param fields with those indices are not. A new code that uses `part` or `index` must
// be added here, or its fields will compare equal too early.
bool operator==(const PaintField& a, const PaintField& b) {
  if (a.code != b.code) return false;
  if (a.code == PaintCode::Stop) return a.part == b.part && a.index == b.index;
  if (a.code == PaintCode::Param || a.code == PaintCode::Flag) return a.index == b.index;
  return true;
}

std::optional<PaintField> StrokeField::as_paint() const {
  // The cast below needs the StrokeCode values up to Flag to have the same numbers as their
  // PaintCode counterparts. Codes that belong to strokes alone must come after Flag.
  if (static_cast<uint8_t>(code) > static_cast<uint8_t>(StrokeCode::Flag)) return std::nullopt;
  return PaintField{static_cast<PaintCode>(code), part, index};
}

bool operator==(const StrokeField& a, const StrokeField& b) {
  if (a.code != b.code) return false;
  // Both sides have the same code here, so if `a` converts to a paint field, `b` does too and the
  // dereference has a value.
  if (auto pa = a.as_paint()) return *pa == *b.as_paint();
  if (a.code == StrokeCode::SideWidth) return a.side == b.side;
  return true;
}

// The row counts for Param alone; for other codes a leftover row makes no difference.
bool operator==(const EffectField& a, const EffectField& b) {
  return a.code == b.code && (a.code != EffectCode::Param || a.row == b.row);
}

// Checks the case number but not the payload, so a path with a mismatched payload still gets its
// case's label, where meta() would answer with the unknown one.
std::string_view label(const PropPath& p) {
  const auto i = static_cast<size_t>(p.kind);
  return i < CASES.size() ? CASES[i].label : UNKNOWN_LABEL;
}

std::optional<PaintField> PaintField::from(uint64_t code, uint64_t part, uint64_t index) {
  // The wide arguments are checked before they are narrowed; otherwise an index of 65536 would
  // wrap to 0 and name a different row. `part` must be 0 to 2 even for codes that ignore it. The
  // first test relies on Flag being the last PaintCode.
  if (code > static_cast<uint8_t>(PaintCode::Flag) || part > 2 || index > U16) return std::nullopt;
  return PaintField{static_cast<PaintCode>(code), static_cast<uint8_t>(part), static_cast<uint16_t>(index)};
}

std::optional<StrokeField> StrokeField::from(uint64_t code, uint64_t part, uint64_t index, uint64_t side) {
  // DashCap has to remain the last StrokeCode for this limit to hold. The side is checked for each
  // code, not just for SideWidth.
  if (code > static_cast<uint8_t>(StrokeCode::DashCap) || part > 2 || index > U16 || side > 3) return std::nullopt;
  return StrokeField{static_cast<StrokeCode>(code), static_cast<uint8_t>(part), static_cast<uint16_t>(index),
                     static_cast<Side>(side)};
}

std::optional<EffectField> EffectField::from(uint64_t code, uint64_t row) {
  if (code > static_cast<uint16_t>(EffectCode::Param) || row > U16) return std::nullopt;
  return EffectField{static_cast<EffectCode>(code), static_cast<uint16_t>(row)};
}

std::optional<EffectSlot> EffectSlot::from(uint64_t source, uint64_t index) {
  if (source > 1 || index > U16) return std::nullopt;
  return EffectSlot{static_cast<uint16_t>(source), static_cast<uint16_t>(index)};
}

// `byte` matters for Corner and Pad, where 0 to 3 are accepted and 4 gives nullopt. Other plain
// cases ignore it.
std::optional<PropPath> PropPath::from(uint64_t case_code, uint64_t byte) {
  if (case_code >= PATH_CASES) return std::nullopt;
  const auto c = static_cast<PathCase>(case_code);
  if (c == PathCase::Corner) return byte < 4 ? std::optional(corner(static_cast<Corner>(byte))) : std::nullopt;
  if (c == PathCase::Pad) return byte < 4 ? std::optional(pad(static_cast<Side>(byte))) : std::nullopt;
  // Layered cases need a payload that one byte cannot carry, so they are refused. The comparison
  // requires them to stay at the end of PathCase, starting with Fill.
  if (c >= PathCase::Fill) return std::nullopt;
  return PropPath(c);
}

// Compares the case with the type of the payload, not with the values inside it; in_range() checks
// those too.
bool known(const PropPath& p) {
  switch (p.kind) {
    case PathCase::Corner:
      return std::holds_alternative<Corner>(p.payload);
    case PathCase::Pad:
      return std::holds_alternative<Side>(p.payload);
    case PathCase::Fill:
      return std::holds_alternative<FillAt>(p.payload);
    case PathCase::Stroke:
      return std::holds_alternative<StrokeAt>(p.payload);
    case PathCase::Effect:
      return std::holds_alternative<EffectAt>(p.payload);
    case PathCase::RegionFill:
      return std::holds_alternative<RegionFillAt>(p.payload);
    default:
      return static_cast<size_t>(p.kind) < PATH_CASES && std::holds_alternative<std::monostate>(p.payload);
  }
}

bool in_range(const PropPath& p) {
  if (!known(p)) return false;
  // Sends the field back through from(), so the limits are written down once and cannot drift
  // apart.
  const auto paint = [](const PaintField& f) {
    return PaintField::from(static_cast<uint8_t>(f.code), f.part, f.index).has_value();
  };
  if (const auto* c = std::get_if<Corner>(&p.payload)) return static_cast<uint8_t>(*c) < 4;
  if (const auto* s = std::get_if<Side>(&p.payload)) return static_cast<uint8_t>(*s) < 4;
  if (const auto* f = std::get_if<FillAt>(&p.payload)) return paint(f->field);
  if (const auto* r = std::get_if<RegionFillAt>(&p.payload)) return paint(r->field);
  if (const auto* s = std::get_if<StrokeAt>(&p.payload))
    return StrokeField::from(static_cast<uint8_t>(s->field.code), s->field.part, s->field.index,
                             static_cast<uint8_t>(s->field.side))
        .has_value();
  // An effect path has two parts to check, the field and the slot, and both must pass.
  if (const auto* e = std::get_if<EffectAt>(&p.payload))
    return EffectField::from(static_cast<uint16_t>(e->field.code), e->field.row).has_value() &&
           EffectSlot::from(e->slot.source, e->slot.index).has_value();
  // What is left are plain cases with an empty payload, for which known() has checked everything
  // there is.
  return true;
}
bool is_numeric(const PropPath& p) {
  return meta(p).numeric;
}
std::optional<doc::ds::TokenType> token_type(const PropPath& p) {
  return meta(p).token;
}
DisplayClass display(const PropPath& p) {
  return meta(p).display;
}
// An unknown path answers Length, the default, so ask is_numeric() before relying on the rule.
NumberRule number_rule(const PropPath& p) {
  return meta(p).rule;
}
bool clearable(const PropPath& p) {
  return meta(p).clearable;
}

double to_display(const PropPath& p, double v) {
  // The arc sweep is returned as it is, before the percent test could multiply it. Other percent
  // paths hold fractions, so an opacity of 0.25 becomes 25, while a rotation of 90 stays 90.
  if (p.kind == PathCase::ArcSweep) return v;
  return display(p) == DisplayClass::Percent ? v * 100.0 : v;
}

}  // namespace pelm::editor::props
