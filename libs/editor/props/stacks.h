// Paint and effect stacks as the inspector shows them: the fill, stroke and effect rows of an
// element, whether two elements share a stack, row positions against stored fill indices, the
// default of each effect kind, conversions between paint kinds and between effect kinds, and
// clearing a stack.
//
// The fill list holds ordinary paints and four effect-like paints (background blur, inner shadow,
// inner glow, glass). The fill rows skip the effect-like ones; they show in the effect rows after
// the element's own effects. A text without fills and without the "f" key shows one implied
// black fill row.
//
//   auto rows = stacks::fill_items(element, [](const std::string& t) { return TokenRef{t}; });
//   if (!stacks::same_fills(a, b)) show_mixed();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/token_value.h"
#include "doc/model/element.h"
#include "editor/props/path.h"

namespace pelm::editor::props {

// A token as the inspector shows it: its name and, when it resolves, its value.
struct TokenRef {
  std::string name;
  std::optional<doc::ds::TokenValue> value;
  bool found = false;
};

// Answers every token name; `found` tells whether it resolves.
using TokenResolver = std::function<TokenRef(const std::string&)>;

}  // namespace pelm::editor::props

namespace pelm::editor::props::stacks {

enum class PaintClass : uint8_t { Solid, Linear, Radial, Angular, Diamond, Image, Motion, Shader, Other };

PaintClass paint_class(const doc::Paint& paint);
// Background blur, inner shadow, inner glow and glass: paints shown among the effects.
bool is_effect_like(const doc::Paint& paint);

struct PaintParts {
  std::optional<double> opacity;
  std::optional<doc::Color> color;
  std::optional<TokenRef> color_token;
  std::optional<TokenRef> opacity_token;
};

struct FillItem {
  PaintParts parts;
  doc::Paint paint;
  uint64_t index = 0;
  bool visible = true;
  bool implied = false;
  PaintClass cls = PaintClass::Solid;
  doc::BlendMode blend = doc::BlendMode::Normal;
};

struct StrokeItem {
  PaintParts parts;
  doc::Paint paint;
  bool uniform = true;
  std::array<double, 4> widths{};
  std::optional<TokenRef> width_token;
  std::optional<double> miter;
  std::optional<std::vector<double>> dash;
  std::optional<std::string> dashcap;
  uint64_t index = 0;
  bool visible = true;
  doc::StrokePos pos = doc::StrokePos::Center;
  doc::StrokeJoin join = doc::StrokeJoin::Round;
  PaintClass cls = PaintClass::Solid;
  doc::BlendMode blend = doc::BlendMode::Normal;
};

enum class EffectSource : uint16_t { Effects, Fills };

struct EffectItem {
  EffectSource source = EffectSource::Effects;
  uint16_t index = 0;
  EffectKind kind = EffectKind::DropShadow;
  bool visible = true;
  bool behind = false;
  std::optional<double> x, y, blur, spread;
  std::optional<double> opacity;
  std::optional<doc::Color> color;
  std::optional<TokenRef> color_token, opacity_token;
  std::optional<doc::Paint> paint;  // glass rows only
  doc::BlendMode blend = doc::BlendMode::Normal;
};

// The rows of a stack shared by a selection, or `Mixed` when they differ.
struct Mixed {};
template <class Item>
using Stack = std::variant<Mixed, std::vector<Item>>;

// What a new or converted effect becomes: a fill layer or an entry of the effect list.
using EffectEntry = std::variant<doc::FillLayer, doc::Effect>;

PaintParts paint_parts(const doc::Paint& paint, const TokenResolver& resolve);

// The (fill index, layer) pairs of the fill rows, the implied text fill included.
std::vector<std::pair<uint64_t, const doc::FillLayer*>> paint_fills(const doc::Element& element);
std::vector<FillItem> fill_items(const doc::Element& element, const TokenResolver& resolve);
std::vector<FillItem> region_items(const std::vector<doc::FillLayer>& fills,
                                   const TokenResolver& resolve);
std::vector<StrokeItem> stroke_items(const doc::Element& element, const TokenResolver& resolve);
std::vector<EffectItem> effect_items(const doc::Element& element, const TokenResolver& resolve);
EffectItem params_item(EffectSource source, uint16_t index, EffectKind kind,
                       const doc::EffectParams& params, bool extra_off, const TokenResolver& resolve);

// Equalities. Floating-point values compare with plain equality; ids and aliases never count.
bool params_eq(const doc::EffectParams& a, const doc::EffectParams& b);
bool fill_eq(const doc::FillLayer& a, const doc::FillLayer& b);
bool stroke_eq(const doc::StrokeLayer& a, const doc::StrokeLayer& b);
bool effect_eq(const doc::Effect& a, const doc::Effect& b);
bool same_fills(const doc::Element& a, const doc::Element& b);
bool same_strokes(const doc::Element& a, const doc::Element& b);
bool same_effects(const doc::Element& a, const doc::Element& b);

// Fill row position of a stored fill index, and back; none out of range or for effect-like paints.
std::optional<uint64_t> paint_row(const doc::Element& element, uint64_t fill_index);
std::optional<uint64_t> paint_index(const doc::Element& element, uint64_t row);

EffectEntry default_effect(EffectKind kind, doc::Id effect_id, doc::Id layer_id);
// The paint as another kind, keeping colours and stops; none for a kind that needs a source.
std::optional<doc::Paint> convert_paint(const doc::Paint& paint, PaintClass cls);
EffectEntry convert_effect(const std::optional<doc::EffectParams>& old_params,
                           std::optional<double> radius, EffectKind kind, doc::Id effect_id,
                           doc::Id layer_id);

// Empties one stack of the element. A text keeps an explicitly empty fill (its "f" key listed).
void clear_stack(doc::Element& element, const PaintStack& stack);
// Lists `key` in the element's key order at its canonical place.
void ensure_key(doc::Element& element, std::string_view key);

}  // namespace pelm::editor::props::stacks
