/*
 * Resolves token references from the document into concrete colours, numbers and font weights.
 * Each lookup first takes a value stored in the reference itself, where it can hold one, and only
 * then asks the styles for the token in the given scope. A value of the wrong kind counts as
 * unresolved, just like a missing one. The text spec is built on top of these lookups, through
 * callbacks that add to the same warnings.
 */
#include "render_soft/styles/tokens.h"

#include <cmath>
#include <string>

#include "text/layout/block.h"
#include "text/layout/element_spec.h"

namespace pelm::soft {

doc::Color color(Warnings& warnings, const Tokens& tokens, const doc::ColorSpec& spec) {
  if (const auto* hex = spec.get_if<doc::ColorSpec::Hex>()) return hex->color;
  const auto& t = *spec.get_if<doc::ColorSpec::Token>();
  // A stored fallback wins before any lookup, so the styles are asked only for tokens without one.
  if (t.fallback) return *t.fallback;
  if (tokens.styles) {
    if (auto v = tokens.styles->resolve(t.token, tokens.scope)) {
      if (const auto* c = std::get_if<doc::ds::TokenValue::Color>(&v->v)) return c->color;
    }
  }
  warnings.insert("unresolved color token $" + t.token + ": drawn magenta");
  return doc::Color{255, 0, 255, 255};
}

std::optional<double> num(Warnings& warnings, const Tokens& tokens,
                          const doc::Bound<double>& bound) {
  // A non-finite value marks a bound that has to come from its token.
  if (std::isfinite(bound.value)) return bound.value;
  if (!bound.token) return std::nullopt;
  if (tokens.styles) {
    if (auto v = tokens.styles->resolve(*bound.token, tokens.scope)) {
      if (const auto* n = std::get_if<doc::ds::TokenValue::Number>(&v->v)) return n->value;
    }
  }
  warnings.insert("unresolved number token $" + std::string(*bound.token) + ": ignored");
  return std::nullopt;
}

std::optional<uint16_t> named_weight(Warnings& warnings, const Tokens& tokens,
                                     std::string_view name) {
  if (tokens.styles) {
    if (auto v = tokens.styles->resolve(name, tokens.scope)) {
      const auto* n = std::get_if<doc::ds::TokenValue::Number>(&v->v);
      // Finiteness is checked first because clamp lets NaN through and casting NaN to an integer
      // is undefined. 450.7 gives 450, and 1200 gives 1000.
      if (n && std::isfinite(n->value))
        return static_cast<uint16_t>(std::clamp(n->value, 1.0, 1000.0));
    }
  }
  warnings.insert("unresolved weight " + std::string(name) + ": using 400");
  return std::nullopt;
}

text::TextSpec text_spec(Warnings& warnings, const Tokens& tokens, text::fonts::Fonts& fonts,
                         const doc::Element& element, const doc::TextStyle& style, bool collect) {
  const text::NumberFn number = [&](const doc::Bound<double>& b) {
    return num(warnings, tokens, b);
  };
  const text::WeightFn weight = [&](std::string_view n) {
    return named_weight(warnings, tokens, n);
  };
  text::TextSpec spec = text::text_spec(element, style, number, weight);
  // Only the style warnings depend on collect; the two callbacks above add theirs either way.
  if (collect) {
    for (std::string& w : text::spec_warnings(fonts, style, spec)) warnings.insert(std::move(w));
  }
  return spec;
}

}  // namespace pelm::soft
