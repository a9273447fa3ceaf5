// Binding properties to design tokens. A bound property stores the token's name next to the value
// the token resolved to; unbinding keeps a plain value. A colour token that carries transparency
// is stored opaque, its transparency moved into the opacity of the same paint, stop or effect
// (unless that opacity is itself bound), and unbinding moves it back.
//
//   if (!token_fits(path, catalog.token_type(name))) refuse();
//   auto r = bind(path, copy, name, *catalog.resolve(name, scope), resolver_for(&catalog, scope), cx);
//   if (!r) status(r.error().message());   // "$brand.500 is not a number token", ...
//   else if (!*r) skip();                  // the path does not apply to this element
//   unbind(path, copy, resolver, here);    // true when a binding was removed
//
// Token names are given without their "$". Finding the token and checking its type are the
// caller's steps; `bind` takes the value already resolved in the element's scope. A refused bind
// changes nothing, across every selected region list too.
#pragma once

#include <optional>
#include <string>

#include "doc/ds/catalog.h"
#include "doc/ds/scope.h"
#include "doc/ds/token_type.h"
#include "doc/ds/token_value.h"
#include "doc/model/element.h"
#include "editor/props/path.h"
#include "editor/props/read.h"
#include "editor/props/stacks.h"
#include "editor/props/write.h"
#include "editor/session/error.h"

namespace pelm::editor::props {

// Answers the current value of token names in one catalog and scope (a null catalog resolves
// nothing). The catalog must outlive the resolver.
TokenResolver resolver_for(const doc::ds::Catalog* catalog, doc::ds::DsScope scope);

// Whether tokens of the type may be bound at the path.
bool token_fits(const PropPath& path, doc::ds::TokenType type);

// Binds the property to the token `name` whose value is `value`. False (nothing changed) when the
// path does not apply, or addresses a fill or stroke past the end (also a text whose row lists
// "f" without fill layers). Errors: "<label> takes no tokens" (also with the labels "paint" and
// "stop position"), "$<name> is not a <kind> token" (number, text, color, typography).
session::EditorResult<bool> bind(const PropPath& path, doc::Element& element, const std::string& name,
                                 const doc::ds::TokenValue& value, const TokenResolver& resolve,
                                 const WriteContext& cx);

// Removes the token binding at the path, keeping the stored value (or, where none is stored, the
// token's current value). True when a binding was removed; false when there was none or the path
// does not apply. `here` gives the element's node and parent kind; `element` is what changes.
bool unbind(const PropPath& path, doc::Element& element, const TokenResolver& resolve, const Here& here);

// Copies a typography token's fields (fontFamily, fontSize, fontWeight, lineHeight,
// letterSpacing) into the style as plain values; missing fields and fields of another kind are
// skipped.
void apply_typography(doc::TextStyle& style, const doc::ds::TokenValue& value);

// The paint parts of `bind` and `unbind`: opacity and colour of solids, opacity of images and
// moving images, tint colour and opacity of glass, colour and opacity of gradient and shader stops.
session::EditorResult<void> bind_paint(doc::Paint& paint, const PaintField& field, const std::string& name,
                                       const doc::ds::TokenValue& value, const TokenResolver& resolve);
bool unbind_paint(doc::Paint& paint, const PaintField& field, const TokenResolver& resolve);

// A colour together with the opacity slot of the same paint, stop or effect (null when there is
// none). Binding a colour whose opacity is unset or plain stores the token's colour opaque and
// multiplies its transparency into the opacity; unbinding moves it back.
session::EditorResult<void> bind_color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>* opacity,
                                       const std::string& name, const doc::ds::TokenValue& value,
                                       const TokenResolver& resolve);
bool unbind_color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>* opacity,
                  const TokenResolver& resolve);
// The opacity the paint has of its own: the stored opacity divided by the transparency the
// current colour token contributed to it, in [0, 1], 4 decimals.
double own_opacity(const doc::ColorSpec& spec, const std::optional<doc::Bound<double>>* opacity,
                   const TokenResolver& resolve);

}  // namespace pelm::editor::props
