// Fill and stroke stacks ("f[...]", "st[...]"), their layers and stack edits, element effects
// ("shadow(...)", "outerglow(...)", "eblur(...)"), the effect parameter list shared with the inner
// shadow and inner glow paints, and the blend-mode words.
//
//   auto fills = parse_fill_stack("(#0F172A),(bg,linear(#000000,#FFFFFF),off)");   // two layers
//   fmt_fills(std::get<0>(*fills));          // "f[(#0F172A),(bg,linear(180,#000000,#FFFFFF),off)]"
//   parse_stroke_stack("+(#22C55E,w(2))");   // one Add edit
//   parse_effect("shadow(#0F172A,o(0.08),y(2),blur(6))");
//   parse_blend("Color-Dodge");              // BlendMode::ColorDodge
//
// Public functions:
//   parse_fill_stack, parse_stroke_stack, parse_fills, parse_fill_layer, parse_stroke_layer,
//   fmt_fills, fmt_strokes, fmt_fill_layer, fmt_stroke_layer, fmt_fill_edits, fmt_stroke_edits,
//   fmt_layer_key, parse_effect, fmt_effect, parse_effect_params, fmt_effect_params, parse_blend,
//   fmt_blend.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "doc/model/authoring.h"
#include "doc/model/paint.h"

namespace pelm::doc::bl {

// What a stack reads as: a list of layers that replaces the whole stack (index 0), or a list of
// edits of single layers (index 1). The layers come in the element's own kind of list, so that
// taking them moves one pointer rather than every layer into a fresh block.
template <class Layer>
using StackList = std::variant<List<Layer>, std::vector<StackEdit<Layer>>>;

// The text between "f[" and "]" / "st[" and "]"; nothing when any item does not read.
std::optional<StackList<FillLayer>> parse_fill_stack(std::string_view text);
std::optional<StackList<StrokeLayer>> parse_stroke_stack(std::string_view text);
// The layers of a plain fill list; nothing for an edit list or unreadable text.
std::optional<std::vector<FillLayer>> parse_fills(std::string_view text);

// The text inside one layer's parentheses: "[key,]paint[,off][,blend(word)]".
std::optional<FillLayer> parse_fill_layer(std::string_view text);
// "[key,]paint[,options]"; options that do not read are kept in `extra`.
std::optional<StrokeLayer> parse_stroke_layer(std::string_view text);

//   fmt_fills({}) -> "f[]"
std::string fmt_fills(std::span<const FillLayer> layers);
std::string fmt_strokes(std::span<const StrokeLayer> layers);
// "(" items ")"; a stroke layer always writes its width.
std::string fmt_fill_layer(const FillLayer& layer);
std::string fmt_stroke_layer(const StrokeLayer& layer);
// "f[+(...),-(...),(...)->(...)]".
std::string fmt_fill_edits(const std::vector<StackEdit<FillLayer>>& edits);
std::string fmt_stroke_edits(const std::vector<StackEdit<StrokeLayer>>& edits);
// The id as 16 lower-case digits, else the alias, else nothing.
std::optional<std::string> fmt_layer_key(const std::optional<Id>& id,
                                         const std::optional<std::string>& alias);

// One effect property.
std::optional<Effect> parse_effect(std::string_view text);
std::string fmt_effect(const Effect& effect);

// Effect parameters from trimmed argument texts; never fails (unread arguments go to `extra`).
EffectParams parse_effect_params(std::span<const std::string_view> args);
// The items joined with "," in a fixed order; empty when nothing is set.
std::string fmt_effect_params(const EffectParams& params);

// Trimmed, "-" and "_" removed, compared without ASCII case.
std::optional<BlendMode> parse_blend(std::string_view word);
std::string_view fmt_blend(BlendMode mode);

}  // namespace pelm::doc::bl
