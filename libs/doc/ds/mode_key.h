// Mode keys and mode axes: how a token block names the modes a value applies to.
//
// A key text such as "theme.dark" is an axis and a value, "dark" alone is a bare value whose axis
// is found by `bare_axis`, "$default" is the fallback branch, and "dark, compact" (written with
// commas) is a combination. `canon_parts` turns any key into its canonical (axis, value) pairs so
// that "dark, compact" and "density.compact, theme.dark" denote the same branch.
//
//   ModeKey k = ModeKey::single("theme.dark");     // ModeKey::Pair{"theme", "dark"}
//   k.text();                                      // "theme.dark"
//   canon_parts(ModeKey::single("dark"), axes);    // [("theme", "dark")]
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/tagged.h"

namespace pelm::doc::ds {

// One declared mode axis: its name and its values in declaration order (the first is the
// axis default).
struct ModeAxis {
  std::string name;
  std::vector<std::string> values;
  friend bool operator==(const ModeAxis&, const ModeAxis&) = default;
};

// The (axis, value) pairs of a key in canonical order.
using ModeParts = std::vector<std::pair<std::string, std::string>>;

struct ModeKey : Tagged<ModeKey> {
  // "$default".
  struct Default {
    friend bool operator==(const Default&, const Default&) = default;
  };
  // "axis.value".
  struct Pair {
    std::string axis;
    std::string value;
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  // A value without its axis.
  struct Bare {
    std::string value;
    friend bool operator==(const Bare&, const Bare&) = default;
  };
  // Several keys at once. Combinations made by the lowering are sorted by text, hold no
  // duplicates and never hold `Default`.
  struct Combo {
    std::vector<ModeKey> parts;
    friend bool operator==(const Combo&, const Combo&);  // below ModeKey
  };

  using Variant = std::variant<Default, Pair, Bare, Combo>;
  Variant v;

  ModeKey() = default;
  template <CaseOf<ModeKey, Variant> C>
  ModeKey(C&& c) : v(std::forward<C>(c)) {}

  // "$default", "axis.value", "value", or the parts' texts joined with ", ".
  std::string text() const;

  // One key text: "$default" exactly is `Default`; a text with a "." splits at the first one
  // into `Pair` (either side may be empty); anything else is `Bare`. Nothing is trimmed and
  // commas are not special.
  //   ModeKey::single("theme.dark.hc")  // Pair{"theme", "dark.hc"}
  static ModeKey single(std::string_view text);

  friend bool operator==(const ModeKey&, const ModeKey&) = default;
};

inline bool operator==(const ModeKey::Combo& a, const ModeKey::Combo& b) {
  return a.parts == b.parts;
}

// The axis a value written without one belongs to, the first hit winning: the declared axes
// named theme, density or accessibility that list it; then dark and light (theme); then the other
// declared axes that list it; then the built-in values (compact and comfortable: density;
// standard, large-text and high-contrast: accessibility).
//   bare_axis("dark", {})  // "theme"
std::optional<std::string> bare_axis(std::string_view value, std::span<const ModeAxis> axes);

// The canonical (axis, value) pairs of a key: none for `Default`; a pair as written; a bare
// value with its `bare_axis` (none when it has no axis); a combination's parts sorted by axis,
// then value, without repeats (none when any part is a default, a combination or an unassignable
// bare value).
std::optional<ModeParts> canon_parts(const ModeKey& key, std::span<const ModeAxis> axes);

}  // namespace pelm::doc::ds
