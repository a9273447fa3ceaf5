// Call utilities and shared values of Blueprint, one level above the lexer: taking a call apart
// into its head and arguments, lists of numbers and of raw arguments, keyed number calls, and the
// shared value syntaxes of sizes, number pairs, arcs and handle names. Readers give nothing when
// the text does not fit; nothing here fails loudly.
//
//   auto c = paren_call("shadow(#000000,y(2))");   // {head "shadow", inner "#000000,y(2)"}
//   args_of(c->inner);                            // {"#000000", "y(2)"}
//   parse_size("fill,hug");                       // Size{Fill, Hug}
//   fmt_pair("arc", 90, 68);                      // "arc(90,68)"
//
// Public functions:
//   paren_call, args_of, split_trimmed, join_args, raw_args, fmt_raw_args, parse_nums, fmt_nums,
//   keyed, parse_dim, fmt_dim, parse_size, fmt_size, parse_pair, fmt_pair, parse_arc, is_handle.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/auto_layout.h"
#include "doc/model/paint.h"
#include "doc/model/shape.h"

namespace pelm::doc::bl {

struct ParenCall {
  std::string_view head;   // may be empty when the text begins with "("
  std::string_view inner;  // not trimmed
};
// A call with round brackets, as `call` finds it.
//   paren_call("f[1]") -> nothing;  paren_call("(a)") -> {"", "a"}
std::optional<ParenCall> paren_call(std::string_view text);

// Top-level arguments, each trimmed; a single empty argument counts as none.
//   args_of(" a , b ") -> {"a", "b"};  args_of("") -> {}
std::vector<std::string_view> args_of(std::string_view inner);

// Top-level arguments, each trimmed, empties kept (a single empty argument stays).
//   split_trimmed(" a ,, b ") -> {"a", "", "b"};  split_trimmed("") -> {""}
std::vector<std::string_view> split_trimmed(std::string_view text);
// Items joined with "," and no spaces.
std::string join_args(const std::vector<std::string>& items);

// One `RawArg` per top-level argument, trimmed; "" gives one empty argument.
std::vector<RawArg> raw_args(std::string_view inner);
// Their texts joined with ",".
std::string fmt_raw_args(const std::vector<RawArg>& args);

// Every argument as a plain number, or nothing.
//   parse_nums("1,2.5,-3") -> {1, 2.5, -3};  parse_nums("") -> {}
std::optional<std::vector<double>> parse_nums(std::string_view inner);
std::string fmt_nums(const std::vector<double>& nums);
std::string fmt_nums(std::span<const double> nums);

// Appends "key(N)" when the number is present.
void keyed(std::vector<std::string>& out, std::string_view key, std::optional<double> value);

// "hug", "hug:48", "fill", "fill:2" or a number.
std::optional<Dim> parse_dim(std::string_view word);
std::string fmt_dim(const Dim& dim);

// Two dimensions, width first; `ext` absent.
std::optional<Size> parse_size(std::string_view args);
// "s(W,H)"; `ext` is not printed here.
std::string fmt_size(const Size& size);

// Exactly two plain numbers.
std::optional<std::pair<double, double>> parse_pair(std::string_view args);
// "key(a,b)".
std::string fmt_pair(std::string_view key, double a, double b);
// Two plain numbers as an arc's start and sweep.
std::optional<Arc> parse_arc(std::string_view args);

// A handle name (after "#"): non-empty ASCII letters, digits, "_", "-" and ".".
bool is_handle(std::string_view name);

}  // namespace pelm::doc::bl
