// Modes and scopes: the value chosen on each mode axis, and the brand and modes in which one
// element's subtree resolves its design tokens. A frame's design-system binding narrows the scope
// for everything inside it.
//
//   DsScope root{.brand = std::nullopt, .modes = Modes::from_pairs({{"theme", "dark"}})};
//   DsScope inner = root.enter(frame_binding);   // brand and modes the frame chooses
//   inner.modes.get("theme");                    // "dark" unless the frame changed it
//   catalog.resolve("color.text", inner);        // see doc/ds/catalog.h
//
// The axes theme, density and accessibility exist without being declared; an axis's default is
// its first value (`BUILTIN_AXES`, `Catalog::axis_default`).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/shape.h"

namespace pelm::doc::ds {

// One built-in mode axis; its first value is its default.
struct BuiltinAxis {
  std::string_view name;
  std::span<const std::string_view> values;
};

namespace internal {
inline constexpr std::array<std::string_view, 2> THEME_VALUES{"light", "dark"};
inline constexpr std::array<std::string_view, 2> DENSITY_VALUES{"comfortable", "compact"};
inline constexpr std::array<std::string_view, 3> ACCESSIBILITY_VALUES{"standard", "high-contrast",
                                                                      "large-text"};
}  // namespace internal

// The axes every design system has, in this order; a declared axis of the same name hides one.
inline constexpr std::array<BuiltinAxis, 3> BUILTIN_AXES{{
    {"theme", internal::THEME_VALUES},
    {"density", internal::DENSITY_VALUES},
    {"accessibility", internal::ACCESSIBILITY_VALUES},
}};

// The chosen value per axis, at most one pair per axis, in the order the axes were first set.
struct Modes {
  std::vector<std::pair<std::string, std::string>> pairs;

  // These modes with the axis set to the value: the first pair of that axis (compared byte for
  // byte) takes the value in place, else the pair is appended.
  //   Modes{}.with("theme", "dark").with("density", "compact").with("theme", "light")
  //   // [(theme, light), (density, compact)]
  Modes with(std::string_view axis, std::string_view value) &&;
  Modes with(std::string_view axis, std::string_view value) const&;

  // `with` of each pair in order, starting from no modes.
  static Modes from_pairs(std::span<const std::pair<std::string, std::string>> pairs);

  // The value of the first pair of that axis, or nothing.
  std::optional<std::string_view> get(std::string_view axis) const;

  friend bool operator==(const Modes&, const Modes&) = default;
};

// The brand and modes in which tokens resolve. The catalog reads only the modes; callers pick the
// catalog by the brand (a named design system), falling back to the default design system when
// there is no brand or no design system of that name. The default scope has neither.
struct DsScope {
  std::optional<std::string> brand;
  Modes modes;

  // The scope of an element's subtree under this one: the binding's brand, trimmed of Unicode
  // white space, replaces the brand when something is left; each of the binding's (axis, value)
  // pairs, taken as written, is set with `Modes::with` in order. This scope is not changed.
  //   parent.enter(DsBinding{" acme ", {{"theme", "dark"}}})  // brand acme, theme dark
  DsScope enter(const doc::DsBinding& binding) const;

  friend bool operator==(const DsScope&, const DsScope&) = default;
};

// A hash over the fields in order (brand present or not, brand, then each pair), for caches keyed
// by scope.
size_t hash_value(const DsScope& scope);

}  // namespace pelm::doc::ds

template <>
struct std::hash<pelm::doc::ds::DsScope> {
  size_t operator()(const pelm::doc::ds::DsScope& s) const { return hash_value(s); }
};
