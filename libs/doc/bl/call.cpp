/*
 * Splits argument text at its top-level commas, trims the pieces and hands them to the value
 * readers, with printers for the way back. Readers of lists and pairs are all or nothing: one
 * piece that does not fit makes the whole result empty. Pairs and sizes go through two_args_in,
 * which tries a short cut before the full split. The splitters return views, while raw_args copies
 * its pieces into strings of its own.
 */
#include "doc/bl/call.h"

#include <bit>

#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/marks.h"
#include "doc/bl/lex.h"

namespace pelm::doc::bl {

std::optional<ParenCall> paren_call(std::string_view text) {
  const auto c = call(text);
  if (!c || c->open != '(') return std::nullopt;
  return ParenCall{c->name, c->inner};
}

std::vector<std::string_view> split_trimmed(std::string_view text) {
  std::vector<std::string_view> args = split_args(text);
  for (auto& a : args) a = strip(a);
  return args;
}

std::vector<std::string_view> args_of(std::string_view inner) {
  std::vector<std::string_view> args = split_trimmed(inner);
  // Only a lone empty piece is dropped: "," still gives two empty arguments, which a reader of
  // numbers then refuses.
  if (args.size() == 1 && args[0].empty()) args.clear();
  return args;
}

internal::Pieces internal::args_in(std::string_view inner) {
  Pieces args = trimmed_in(inner);
  if (args.size() == 1 && args[0].empty()) args.clear();
  return args;
}

std::optional<std::pair<std::string_view, std::string_view>> internal::two_args_in(
    std::string_view inner) {
  if (!inner.empty() && inner.size() <= 16) {
    const uint32_t marks = marks16<',', '"', '(', ')', '[', ']'>(inner, 0);
    // Clearing the lowest set bit leaves zero only when one mark was found. "1,2" has its comma at
    // 1, so marks is 2, 2 & 1 is 0, and the cut gives "1" and "2". "f(1),2" has marks at 1, 3 and
    // 4, so it takes the full split.
    if (marks != 0 && (marks & (marks - 1)) == 0) {
      const size_t at = static_cast<size_t>(std::countr_zero(marks));
      if (inner[at] == ',')
        return std::pair{strip_in(inner.substr(0, at)), strip_in(inner.substr(at + 1))};
      // A lone quote or bracket: the full split below decides.
    }
  }
  const Pieces args = args_in(inner);
  if (args.size() != 2) return std::nullopt;
  return std::pair{args[0], args[1]};
}

std::string join_args(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return out;
}

std::vector<RawArg> raw_args(std::string_view inner) {
  std::vector<RawArg> out;
  // Uses the plain split, not args_in, so empty text keeps its one empty argument and prints back
  // as "".
  for (std::string_view a : internal::split_in(inner)) out.push_back(RawArg{std::string(strip(a))});
  return out;
}

std::string fmt_raw_args(const std::vector<RawArg>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ',';
    out += args[i].text;
  }
  return out;
}

std::optional<std::vector<double>> parse_nums(std::string_view inner) {
  std::vector<double> out;
  // Empty text runs no step and gives an empty list, which differs from no result: "1,x" and
  // "1,,2" give nothing at all.
  for (std::string_view a : internal::args_in(inner)) {
    const auto v = parse_num(a);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::string fmt_nums(std::span<const double> nums) {
  std::string out;
  for (size_t i = 0; i < nums.size(); ++i) {
    if (i) out += ',';
    out += fmt_num(nums[i]);
  }
  return out;
}

std::string fmt_nums(const std::vector<double>& nums) {
  return fmt_nums(std::span<const double>(nums));
}

void keyed(std::vector<std::string>& out, std::string_view key, std::optional<double> value) {
  if (value) out.push_back(std::string(key) + "(" + fmt_num(*value) + ")");
}

// The bare words leave the optional number unset. After a prefix the rest must be a number:
// "hug:48" reads 48 from offset 4, and "hug:" gives nothing.
std::optional<Dim> parse_dim(std::string_view word) {
  const std::string_view t = strip(word);
  if (t == "hug") return Dim::Hug{};
  if (t == "fill") return Dim::Fill{};
  if (t.starts_with("hug:")) {
    if (const auto v = parse_num(t.substr(4))) return Dim::Hug{*v};
    return std::nullopt;
  }
  if (t.starts_with("fill:")) {
    if (const auto v = parse_num(t.substr(5))) return Dim::Fill{*v};
    return std::nullopt;
  }
  if (const auto v = parse_num(t)) return Dim::Fixed{*v};
  return std::nullopt;
}

std::string fmt_dim(const Dim& dim) {
  std::string out;
  internal::append_dim(out, dim);
  return out;
}

void internal::append_dim(std::string& out, const Dim& dim) {
  if (const auto* f = dim.get_if<Dim::Fixed>()) {
    append_num(out, f->value);
  } else if (const auto* h = dim.get_if<Dim::Hug>()) {
    out += "hug";
    if (h->last) {
      out += ':';
      append_num(out, *h->last);
    }
  } else {
    // The last branch takes the pointer unchecked, so a further kind of Dim needs its own branch
    // before this one.
    const auto* w = dim.get_if<Dim::Fill>();
    out += "fill";
    if (w->weight) {
      out += ':';
      append_num(out, *w->weight);
    }
  }
}

std::optional<Size> parse_size(std::string_view args) {
  const auto a = internal::two_args_in(args);
  if (!a) return std::nullopt;
  auto w = parse_dim(a->first);
  auto h = parse_dim(a->second);
  if (!w || !h) return std::nullopt;
  return Size{std::move(*w), std::move(*h), std::nullopt};
}

std::string fmt_size(const Size& size) {
  return "s(" + fmt_dim(size.w) + "," + fmt_dim(size.h) + ")";
}

std::optional<std::pair<double, double>> parse_pair(std::string_view args) {
  const auto a = internal::two_args_in(args);
  if (!a) return std::nullopt;
  const auto x = parse_num(a->first);
  const auto y = parse_num(a->second);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::string fmt_pair(std::string_view key, double a, double b) {
  return std::string(key) + "(" + fmt_num(a) + "," + fmt_num(b) + ")";
}

std::optional<Arc> parse_arc(std::string_view args) {
  const auto p = parse_pair(args);
  if (!p) return std::nullopt;
  return Arc{p->first, p->second};
}

bool is_handle(std::string_view name) {
  if (name.empty()) return false;
  // Plain byte ranges do not depend on the locale, and the bytes of a non-ASCII UTF-8 character
  // fall outside them, so "é" is refused.
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace pelm::doc::bl
