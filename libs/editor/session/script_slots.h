// The token-bindable slots of an element, as the script-row stamping sees them: each slot refers
// into the element being visited, so a visitor can read the bound token and fill in the value.
// The design-system editing area enumerates the slots (`Hooks::visit_slots`); the session only
// reads and fills them.
//
//   hooks.visit_slots(el, [&](Slot& s) {
//     if (auto* n = std::get_if<Slot::Number>(&s.v)) n->value->value = hold(n->kind, 8.0);
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "doc/ds/token_value.h"
#include "doc/model/element.h"

namespace pelm::editor::session {

// The kind of a number slot, with the clamp `hold` applies.
enum class NumKind : uint8_t { Unit = 0, NonNegative = 1, Positive = 2, Free = 3 };

// x clamped to the slot kind: Unit to [0, 1] (NaN stays NaN), NonNegative to at least 0 and
// Positive to at least 0.0001 (NaN becomes the bound), Free unchanged.
double hold(NumKind kind, double x);

struct Slot {
  // A number bound to a token.
  struct Number {
    NumKind kind;
    doc::Bound<double>* value;
  };
  // A paint's or gradient stop's colour with the opacity that belongs with it.
  struct PaintColor {
    doc::ColorSpec* color;
    std::optional<doc::Bound<double>>* opacity;
  };
  // A shadow's or glow's colour (its `color`) with its `opacity`.
  struct EffectColor {
    doc::EffectParams* params;
  };
  struct FontFamily {
    std::optional<doc::Bound<std::string>>* family;
  };
  // Every present weight is a slot; a `Named` weight starting with "$" is a token reference.
  struct FontWeight {
    std::optional<doc::Weight>* weight;
  };
  // An image fill's `opacity` with its `opacity_token`.
  struct ImageOpacity {
    doc::ImageFill* fill;
  };
  // A text style whose `typography` is the bound token.
  struct Typography {
    doc::TextStyle* style;
  };

  std::variant<Number, PaintColor, EffectColor, FontFamily, FontWeight, ImageOpacity, Typography>
      v;
};

// Token names, each once, in the order first added.
struct TokenNames {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  void add(const std::string& name) {
    if (seen.insert(name).second) list.push_back(name);
  }
};

// A token's current value in the scope in force, or nothing.
using TokenLookup = std::function<std::optional<doc::ds::TokenValue>(const std::string&)>;
// A typography token's value applied to a text style.
using ApplyTypography = std::function<doc::TextStyle(doc::TextStyle, const doc::ds::TokenValue&)>;

// Fills one slot that is bound to a token and has no value of its own yet with the token's value;
// slots that hold a value are left alone. A name that does not resolve, or (except for the
// typography slot) resolves to the wrong kind of value or to a number that is not finite, goes
// into `unresolved`. Returns whether the slot changed.
//
//   number slot (kind Unit) bound to "o" with no value, o = 1.5   -> value 1
//   colour "brand" = #FF000080 on a paint of opacity 0.5           -> #FF0000, opacity 0.25
//   weight "$heavy", heavy = 950.6                                  -> 951 bound to heavy
bool stamp_own(Slot& slot, const TokenLookup& resolve, const ApplyTypography& apply,
               TokenNames& unresolved);

}  // namespace pelm::editor::session
