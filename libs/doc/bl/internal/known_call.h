// Reading a row's words with the call each word forms already known: the reader's one scan of a
// row finds every top-level word and where its first bracket closes, which is all `call` would
// find by walking the word again.
//
//   parse_prop_known(e, "s(10,20)", call("s(10,20)"));   // as parse_prop(e, "s(10,20)")
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/bl/kind.h"
#include "doc/bl/lex.h"
#include "doc/model/element.h"

namespace pelm::doc::bl::internal {

// The reader's scan of a row body: the first bracket or string fault (as `unbalanced` reports
// it), or else the top-level words (as `split_top` gives them) and the call of each.
std::optional<Imbalance> scan_words(std::string_view body, std::vector<std::string_view>& words,
                                    std::vector<std::optional<Call>>& calls);

// As `parse_prop(e, word)`; `c` must equal `call(word)`.
void parse_prop_known(Element& e, std::string_view word, const std::optional<Call>& c);

// As `parse_head(word)`; `c` must equal `call(word)`.
HeadResult parse_head_known(std::string_view word, const std::optional<Call>& c);

// As `parse_paint(text)` on a trimmed text; `c` must equal `call(text)`.
Paint parse_paint_known(std::string_view text, const std::optional<Call>& c);

// As `parse_region_fill_row` on a row whose words and their calls are given.
std::optional<std::pair<uint32_t, std::vector<FillLayer>>> region_fill_row_known(
    std::span<const std::string_view> words, std::span<const std::optional<Call>> calls);

}  // namespace pelm::doc::bl::internal
