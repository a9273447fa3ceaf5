// The token slots of one element: every place a design token can be bound, in a fixed order, and
// the four whole-element operations over them that run when tokens change: list the bound names,
// detach slots while keeping what they show, rename the bound tokens, and restamp slot values
// after token values changed. Each looks at the element alone, never at its children; callers
// walk the tree and apply the operations to a copy through the element edit.
//
//   props::visit(el, [](session::Slot& s) { ... });          // mutable, in visiting order
//   props::tokens_of(el, [](std::string_view name) { ... }); // a name bound twice comes twice
//   props::detach(el, [](std::string_view n) { return n == "brand"; }, now);
//   props::rename(el, [](std::string_view n) -> std::optional<std::string> { ... });
//   props::restamp(el, now, before);                         // resolvers after / before a change
//
// Visiting order: opacity; corner radii; the auto layout's gap, cross gap and padding; the
// authoring row's auto-layout patch; a text's family, size, weight, line height, letter spacing
// and typography token; each span (size, family, weight, paint, opacity, letter spacing); each
// fill's paint; each stroke's paint and width(s); a vector's region fills; each shadow, glow and
// layer blur (colour, opacity). A slot is visited when it holds a token binding, except that
// every present font weight is visited.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "doc/ds/token_value.h"
#include "doc/model/element.h"
#include "editor/session/script_slots.h"

namespace pelm::editor::session {
struct Hooks;
}

namespace pelm::editor::props {

using SlotVisitor = std::function<void(session::Slot&)>;
using NameVisitor = std::function<void(std::string_view)>;
// A token's value, or nothing.
using TokenResolve = std::function<std::optional<doc::ds::TokenValue>(std::string_view)>;
// Which tokens to let go.
using TokenChoice = std::function<bool(std::string_view)>;
// A token's new name, or nothing to keep it.
using TokenRenaming = std::function<std::optional<std::string>(std::string_view)>;

void visit(doc::Element& el, const SlotVisitor& visitor);
void paint_slots(doc::Paint& paint, const SlotVisitor& visitor);

// The bound token names in visiting order: a weight contributes its numeric token, or the name
// after the "$" of a named weight that starts with one.
void tokens_of(const doc::Element& el, const NameVisitor& f);
void paint_names(const doc::Paint& paint, const NameVisitor& f);
bool has_tokens(const doc::Element& el);

// Unbinds every slot whose token is chosen, keeping the value it shows (a colour's transparency
// moves back from the opacity into the colour where that reproduces the look exactly).
void detach(doc::Element& el, const TokenChoice& choice, const TokenResolve& resolve);
void rename(doc::Element& el, const TokenRenaming& renaming);
// Takes the new token values where the slots still follow their tokens; a typography token
// changes only the fields of the style that still hold the old record's value.
void restamp(doc::Element& el, const TokenResolve& now, const TokenResolve& before);

// The colour parts of `detach` and `restamp`: a `ColorSpec` with the opacity that belongs with it.
void detach_color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>& opacity,
                  const TokenChoice& choice, const TokenResolve& resolve);
void restamp_color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>& opacity,
                   const TokenResolve& now, const TokenResolve& before);

// The real slot functions in a session's hooks (visit_slots, tokens_of, apply_typography).
void install_slot_hooks(session::Hooks& hooks);

}  // namespace pelm::editor::props
