// The case transform of a text element and the offset map across it. `apply_case` makes the
// display text from the source text; `CaseMap` converts byte offsets between the two, so that
// layouts (display offsets) and editing (source offsets) agree even when a character changes
// its length ("ß" upper-cases to "SS", U+FB01 to "FI").
//
//   std::string shown = apply_case("Straße", doc::TextCase::Upper);   // "STRASSE"
//   CaseMap map = CaseMap::make("Straße", doc::TextCase::Upper);
//   map.display_offset(7);   // 8: the end of "SS"
//   map.source_offset(6);    // 4: inside "SS" maps to the start of "ß"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/text_style.h"

namespace pelm::text {

// The text under a case transform, one character at a time:
// - Upper / Lower: every character's full Unicode upper- / lower-case mapping (root locale, no
//   context: a final sigma lowers to "σ" like any other);
// - Title: an alphabetic character (ASCII letter, or from U+00AA one with the Alphabetic
//   property) at the start of the text or after a White_Space character takes its full
//   upper-case mapping; every other character is kept (nothing is lowered);
// - Unchanged: a copy.
std::string apply_case(std::string_view text, doc::TextCase kase);

// Offset map of one case transform of one text. Pairs (source offset, display offset), one per
// source character plus (source length, display length); empty when every character maps to
// exactly one character of the same UTF-8 length, in which case offsets are equal on both sides.
// ("ß" -> "SS" keeps the byte length but not the character count, so it keeps its map: an offset
// between the two S maps back to the start of "ß", never into its middle.)
class CaseMap {
 public:
  CaseMap() = default;
  static CaseMap make(std::string_view source, doc::TextCase kase);

  // Display offset of a source offset; an offset inside a character maps to the display start of
  // that character.
  size_t display_offset(size_t source) const;
  // Source offset of a display offset; an offset inside the expansion of one character maps to
  // the source start of that character.
  size_t source_offset(size_t display) const;

  bool empty() const { return pairs_.empty(); }
  const std::vector<std::pair<size_t, size_t>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<size_t, size_t>> pairs_;
};

}  // namespace pelm::text
