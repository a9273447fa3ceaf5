// The lexical layer of Blueprint: words, argument lists, quoted strings, calls, numbers, colours,
// weights and values bound to design tokens. Free functions over text; readers give an optional
// value, splitters give views into their input, nothing throws and nothing recurses.
//
// Shared scanning rules: outside a string a double quote opens one; inside, a backslash escapes
// the next character. Outside strings "(" and "[" raise the depth and ")" and "]" lower it; a
// position is at top level when it is outside strings and the depth is at or below zero.
//
//   split_top("r s(40, 40) \"My card\"")   -> {"r", "s(40, 40)", "\"My card\""}
//   split_args("240,")                     -> {"240", ""}
//   call("line(len(5),angle(90))")         -> {name "line", inner "len(5),angle(90)"}
//   quote("say \"hi\"")                    -> "\"say \\\"hi\\\"\""
//   fmt_num(0.1 + 0.2)                     -> "0.30000000000000004"
//   parse_bound_num("16:$spacing.lg")      -> Bound{16, "spacing.lg"}
//
// Public functions:
//   strip, split_top, split_top_into, split_args, split_list, unbalanced, top_level_find,
//   find_unquoted, inline_comment, call, head_of, is_ident, quote, unquote, u_escape, reads_as_arg,
//   quote_if_needed, unquote_if_quoted, fmt_num, parse_num, parse_u32, parse_hex, looks_like_color,
//   parse_color_spec, fmt_color_spec, parse_weight, fmt_weight, parse_token_name, fmt_token_name,
//   parse_bound_num, fmt_bound_num, parse_bound_str, fmt_bound_str.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/color.h"
#include "doc/model/paint.h"
#include "doc/model/text_style.h"

namespace pelm::doc::bl {

// ---- Splitting ----------------------------------------------------------------------------------

// The text without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view strip(std::string_view text);

// The words of a row body: split at top-level spaces and tabs, empty words dropped.
//   split_top("fr  s(1, 2)\t\"a b\"") -> {"fr", "s(1, 2)", "\"a b\""}
std::vector<std::string_view> split_top(std::string_view body);
// The same, appending to `out` (cleared first) so a caller can reuse its buffer.
void split_top_into(std::string_view body, std::vector<std::string_view>& out);

// The arguments of an argument text: split at top-level commas, not trimmed, empties kept.
//   split_args("") -> {""};   split_args("a,,b") -> {"a", "", "b"}
std::vector<std::string_view> split_args(std::string_view text);

// The items of a list: split at top-level commas, spaces and tabs, empty items dropped.
//   split_list("a[x, y] b,c") -> {"a[x, y]", "b", "c"}
std::vector<std::string_view> split_list(std::string_view text);

// A quoting or bracket fault: the byte offset of the character it names, and the message
// ("unterminated string", "unclosed bracket", "closing bracket without an opener",
// "mismatched closing bracket").
struct Imbalance {
  size_t offset = 0;
  std::string_view message;
};
// Nothing when quotes and brackets balance (brackets must match in kind).
//   unbalanced("f(a]") -> {3, "mismatched closing bracket"}
std::optional<Imbalance> unbalanced(std::string_view text);

// The byte offset of the first top-level occurrence of `needle`.
//   top_level_find("(a->b)->c", "->") -> 6
std::optional<size_t> top_level_find(std::string_view text, std::string_view needle);

// The byte offset of the first (or, with `last`, the last) occurrence of `needle` outside
// double-quoted stretches; brackets do not matter.
//   find_unquoted("\"a->b\"->c", "->") -> 6
std::optional<size_t> find_unquoted(std::string_view text, std::string_view needle,
                                    bool last = false);

enum class CommentKind : uint8_t { Slash, Dash };  // "//" and "--"
struct InlineComment {
  size_t offset = 0;  // of the marker
  CommentKind kind = CommentKind::Slash;
  std::string_view text;  // after the marker, one following space removed, not trimmed
};
// A trailing comment: a top-level "//" or "--" at the start of the body or after a blank.
//   inline_comment("r s(1,1) // note") -> {9, Slash, "note"}
std::optional<InlineComment> inline_comment(std::string_view body);

// ---- Calls and heads ----------------------------------------------------------------------------

struct Call {
  std::string_view name;   // before the opening bracket; may be empty
  std::string_view inner;  // between the brackets, not trimmed
  char open = '(';         // '(' or '['
};
// A word of the form name(inner) or name[inner] whose first bracket closes at the last character.
//   call("t()") -> {"t", ""};  call("v(a)x") -> nothing;  call("f(a)(b)") -> nothing
std::optional<Call> call(std::string_view word);

// The text before the first "(" or "[" (the whole text without one).
//   head_of("f[(#fff)]") -> "f"
std::string_view head_of(std::string_view word);

// An ASCII letter or "_", then ASCII letters, digits, "_" or "-".
bool is_ident(std::string_view text);

// ---- Strings ------------------------------------------------------------------------------------

// The text in double quotes with escapes; `unquote(quote(s)) == s` for every byte string.
//   quote("a\tb") -> "\"a\\tb\""
std::string quote(std::string_view text);
// Decodes a word that begins and ends with a double quote (at least two characters).
//   unquote("\"\\uD83D\\uDE00\"") -> "😀";  unquote("abc") -> nothing
std::optional<std::string> unquote(std::string_view word);
// The value of a leading backslash-u and four hex digits.
std::optional<uint32_t> u_escape(std::string_view text);

// Whether free text placed as one argument of a call reads back as exactly itself: not empty, no
// blanks at either end, not beginning with a double quote, no control characters, balanced, and
// without a top-level comma.
bool reads_as_arg(std::string_view text);
// The text as written when `reads_as_arg`, else quoted.
std::string quote_if_needed(std::string_view text);
// The decoded text when the whole text is a quoted string, else the text itself.
std::string unquote_if_quoted(std::string_view text);

// ---- Numbers ------------------------------------------------------------------------------------

// The shortest positional decimal that reads back to the same f64: "12", "-0.25", "0.0000001",
// 1e21 in full, "-0", "NaN", "inf", "-inf".
std::string fmt_num(double value);
// Trimmed decimal text ("1.", ".5", "+3", "2E-3") as a finite number. Too large a magnitude, and
// the printer's "NaN", "inf" and "-inf", give nothing; too small a one gives a zero of the same sign.
//   parse_num("1e400") -> nothing;  parse_num("1e-400") -> 0;  parse_num("inf") -> nothing
std::optional<double> parse_num(std::string_view text);
// Trimmed ASCII digits (leading zeros allowed) up to 4294967295.
std::optional<uint32_t> parse_u32(std::string_view text);

// ---- Colours, weights, tokens -------------------------------------------------------------------

// Exactly "#" and 6 or 8 hex digits.
std::optional<Color> parse_hex(std::string_view text);
// Trimmed text beginning with "#" or "$", or longer than three characters beginning with "tok(".
bool looks_like_color(std::string_view text);
// "#RRGGBB[AA]", "$token" or "tok(token[,#fallback])".
std::optional<ColorSpec> parse_color_spec(std::string_view text);
//   fmt_color_spec(Token{"c.bg", #F8F8F8}) -> "tok(c.bg,#F8F8F8)"
std::string fmt_color_spec(const ColorSpec& spec);

// "r".."bl", 100..900, each with an optional ":$token"; "$..." is `Named`; other words are `Named`
// only when `allow_named`.
std::optional<Weight> parse_weight(std::string_view text, bool allow_named);
//   fmt_weight(700 bound to "font.bold") -> "b:$font.bold"
std::string fmt_weight(const Weight& weight);

// A token name as written after "$" or ":$": a quoted name is decoded, anything else is taken as
// written. Nothing for the empty text.
std::optional<std::string> parse_token_name(std::string_view text);
// The name as written, or quoted when it is empty or would not read back as itself.
std::string fmt_token_name(std::string_view name);

// "16", "16:$spacing.lg" or "$spacing.lg" (value NaN).
std::optional<Bound<double>> parse_bound_num(std::string_view text);
std::string fmt_bound_num(const Bound<double>& value);
// "Inter", "Inter:$font.family", "$font.family" (empty value); the last top-level ":$" splits.
// A value written in double quotes is decoded.
std::optional<Bound<std::string>> parse_bound_str(std::string_view text);
std::string fmt_bound_str(const Bound<std::string>& value);

}  // namespace pelm::doc::bl
