// Helpers shared by the catalog, inheritance and check tests (not part of the library's API).
//
//   Catalog c = catalog_of("spacing: linear(base: 4)\n");
//   EXPECT_EQ(shown(c, "spacing.4"), "16");
//   EXPECT_EQ(shown(c, "color.bg", in({{"theme", "dark"}})), "#111111");
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "doc/ds/catalog.h"
#include "doc/ds/parse.h"

namespace pelm::doc::ds::testing {

// The design system of a text that must parse without errors.
inline DesignSystem system_of(std::string_view src) {
  auto ds = parse(src);
  EXPECT_TRUE(ds.has_value()) << (ds ? "" : ds.error().text()) << "\n" << src;
  return ds ? std::move(*ds) : DesignSystem{};
}

inline Catalog catalog_of(std::string_view src) {
  return system_of(src).catalog();
}

// A scope without brand, with these modes in order.
inline DsScope in(std::initializer_list<std::pair<std::string, std::string>> modes) {
  return DsScope{.brand = std::nullopt,
                 .modes = Modes::from_pairs(
                     std::vector<std::pair<std::string, std::string>>(modes.begin(), modes.end()))};
}

// The display form of a resolved value, or "nothing".
inline std::string shown(const std::optional<TokenValue>& v) {
  return v ? v->text() : "nothing";
}
inline std::string shown(const Catalog& c, std::string_view name, const DsScope& scope = {}) {
  return shown(c.resolve(name, scope));
}

}  // namespace pelm::doc::ds::testing
