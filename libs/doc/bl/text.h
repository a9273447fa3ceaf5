// Text syntax: the `t(...)` head of a text element (content, family, size and modifiers) and the
// `spans[...]` continuation rows that style parts of the text. Nothing written is lost: a modifier
// that is not recognised, does not read or repeats a set value goes verbatim into `extra` and is
// printed back after everything else.
//
//   auto t = parse_text("\"Hi\",Inter,16,b,italic,align(c)");
//   fmt_text(*t, true);                       // "t(\"Hi\",Inter,16,b,italic,align(c))"
//   auto spans = parse_spans_row("spans[(\"Hi\",b),(0,1,#FF0000)]");
//   fmt_spans_row(*spans);                    // "spans[(\"Hi\",b),(0,1,#FF0000)]"
//
// Public functions:
//   parse_text, apply_text_mod, typography_token, parse_em, parse_bound_em, parse_list_markers, parse_features,
//   parse_spans_row, parse_span, fmt_text, fmt_span, fmt_spans_row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/text_style.h"

namespace pelm::doc::bl {

// The argument text of `t(...)`; nothing only when the first argument is neither empty nor a
// quoted string.
std::optional<TextStyle> parse_text(std::string_view args);
// Applies one trimmed modifier word, or appends it to `extra`.
void apply_text_mod(TextStyle& style, std::string_view word);
// "$name" without "(", ")", a space or "," to "name".
std::optional<std::string> typography_token(std::string_view word);
// "0.02em" (blanks allowed before "em") to 0.02.
std::optional<double> parse_em(std::string_view text);
// An em letter spacing, alone or bound to a token: "0.02em" or "0.02em:$ls.tight". A value known
// only by its token has no em form.
std::optional<Bound<double>> parse_bound_em(std::string_view text);
// The arguments of `li(...)`: "u", "o", "-", each with an optional level digit.
std::optional<std::vector<ListMarker>> parse_list_markers(std::string_view args);
// The arguments of `feat(...)`: "tnum", "ss01:1".
std::optional<std::vector<FontFeature>> parse_features(std::string_view args);

// A whole `spans[...]` row; nothing when any entry is refused.
std::optional<std::vector<Span>> parse_spans_row(std::string_view row);
// The text between the parentheses of one span entry.
std::optional<Span> parse_span(std::string_view inner);

// The `t(...)` head; `typography_inline` prints the typography as `typo($name)`.
std::string fmt_text(const TextStyle& style, bool typography_inline);
// One "(...)" entry.
std::string fmt_span(const Span& span);
// "spans[" + entries + "]".
std::string fmt_spans_row(std::span<const Span> spans);

}  // namespace pelm::doc::bl
