// Token references resolved for drawing and measuring: colours, numbers and named weights in a
// design-system scope, through the renderer's styles (none: nothing resolves). Every failure
// adds its warning and gives the stated substitute.
//
//   Tokens t{&styles, scope};
//   doc::Color c = color(warnings, t, fill.color);          // magenta when unresolved
//   std::optional<double> o = num(warnings, t, *el.opacity); // none when unresolved
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "doc/ds/scope.h"
#include "doc/model/element.h"
#include "render_soft/render/warnings.h"
#include "render_soft/styles/styles.h"
#include "text/fonts/fonts.h"
#include "text/layout/text_spec.h"

namespace pelm::soft {

struct Tokens {
  const Styles* styles = nullptr;
  doc::ds::DsScope scope;
};

// Hex: the colour. A token with a stored colour: that colour. A token alone: its colour value;
// otherwise "unresolved color token ${}: drawn magenta" and opaque magenta.
doc::Color color(Warnings& warnings, const Tokens& tokens, const doc::ColorSpec& spec);

// A finite value as it is; no token: none; a token: its number value, otherwise
// "unresolved number token ${}: ignored" and none.
std::optional<double> num(Warnings& warnings, const Tokens& tokens,
                          const doc::Bound<double>& bound);

// A named weight: a finite number clamped to [1, 1000] and truncated; otherwise
// "unresolved weight {}: using 400" and none.
std::optional<uint16_t> named_weight(Warnings& warnings, const Tokens& tokens,
                                     std::string_view name);

// The text spec of a text element with its tokens resolved; with `collect`, the text engine's
// warnings about the text style (checked against `fonts`) are added too.
text::TextSpec text_spec(Warnings& warnings, const Tokens& tokens, text::fonts::Fonts& fonts,
                         const doc::Element& element, const doc::TextStyle& style, bool collect);

}  // namespace pelm::soft
