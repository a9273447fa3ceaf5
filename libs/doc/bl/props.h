// Row properties: the words after a row's id and head ("p(80,80)", "s(fill,hug)", "rd(12)",
// "clip", "f[(#FFFFFF)]", "\"Card\"", "#card", ...). `parse_prop` reads one word into an element
// and never fails: a word it cannot take is kept verbatim in `raw_props`. Every word taken or
// kept leaves a key in `keys`, and `PropCursor::emit` prints the properties back key by key, so a
// row keeps its author's order.
//
//   Element e(Id{1}, ElementKind::Rect{});
//   parse_prop(e, "s(100,40)");      // e.size, keys {"s"}
//   parse_prop(e, "foo(1)");         // e.raw_props {"foo(1)"}, keys {"s", "?foo"}
//   PropCursor cur;
//   cur.emit(e, "s", true);          // "s(100,40)"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/element.h"

namespace pelm::doc::bl {

// Reads one property word (already split from the row) into the element.
void parse_prop(Element& element, std::string_view word);

// Whether a word is a property word (used to tell a row's head from its properties).
bool is_prop_token(std::string_view word);

// The canonical key order: 52 keys, then "obb", "?", "name", "#".
std::span<const std::string_view> default_keys();

// One bit per canonical key (by index in `default_keys()`) for which the element has something
// to print; the printer's canonical pass visits only these.
uint64_t canonical_candidates(const Element& element);

// Whether the canonical key at `index` can print more than once ("?", "fx", "dir", "ext").
bool is_repeating_key(size_t index);

// The state of printing one row: which keys printed, and how far the effects, placements and raw
// properties have been used up.
struct PropCursor {
  uint64_t printed = 0;  // one bit per key, by position in `default_keys()` ("typo" last), and
                         // one for each of the two extents
  uint64_t effect_index = 0;
  uint64_t placement_index = 0;
  uint64_t raw_index = 0;

  // Prints the property named by `key`, or nothing. `retained`: the key comes from the row's own
  // `keys`. The result may hold several words separated by single blanks.
  std::optional<std::string> emit(const Element& element, std::string_view key, bool retained);
  // The same for the canonical key at `index` in `default_keys()`.
  std::optional<std::string> emit_index(const Element& element, size_t index, bool retained);
  // The same, appending the text to `out`; false (and nothing appended) when nothing prints.
  bool emit_to(const Element& element, std::string_view key, bool retained, std::string& out);
  bool emit_to(const Element& element, size_t index, bool retained, std::string& out);

 private:
  bool emit_extent(const Element& element, size_t key, std::string& out);
};

// "min(...)"/"max(...)" arguments: width and height, each optional.
std::optional<OptionalPair> parse_limits(std::string_view args);
std::string fmt_limits(std::string_view key, const OptionalPair& limits);

std::optional<CornerRadius> parse_radius(std::string_view args);
std::string fmt_radius(const CornerRadius& radius);
std::optional<Position> parse_position(std::string_view args);
std::optional<std::pair<Pin, Pin>> parse_pin(std::string_view args);
std::string fmt_pin(const std::pair<Pin, Pin>& pin);
std::optional<std::pair<bool, bool>> parse_flip(std::string_view args);
std::optional<std::pair<std::optional<Cap>, std::optional<Cap>>> parse_caps(std::string_view args);
std::optional<TextSizing> parse_text_sizing(std::string_view args);
std::optional<DsBinding> parse_ds(std::string_view args);
std::string fmt_ds(const DsBinding& ds);

// "ext(a,b)" or, with the third number, "ext(a,b,c)".
std::string fmt_ext(bool three, double a, double b, double c);

// Applies one bare auto-layout word ("g(8)", "pad(4)", "x(c)", "y(e)", "wrap") to the element's
// patch; gives the key to record, or nothing when refused.
std::optional<std::string_view> al_patch(Element& element, std::string_view word);

// The switch of `flags` that a flag word names ("clip", "isolate", "hidden", "constrain", "abs",
// "locked"), or null.
bool* flag_mut(Flags& flags, std::string_view word);

// The key when `keys` does not hold it yet, else nothing.
std::optional<std::string_view> once(const KeyList& keys, std::string_view key);

// Stores `value` only when the slot is empty and the value present; true when stored.
template <class T>
bool set(std::optional<T>& slot, std::optional<T>&& value) {
  if (slot || !value) return false;
  slot = std::move(value);
  return true;
}
template <class T>
bool set(OptBox<T>& slot, std::optional<T>&& value) {
  if (slot || !value) return false;
  slot = OptBox<T>(std::move(*value));
  return true;
}

}  // namespace pelm::doc::bl
