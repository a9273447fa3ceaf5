/*
 * Reads numbers, lengths and lists from attribute text. A Cursor walks a view of the text, and a
 * read that finds no match leaves the position where it was, so the caller can try something else
 * there. Lengths are built on the number reader, and the single-value parsers trim the text and
 * then insist that the cursor reached its end. Values stay double until to_f32 narrows them.
 */
#include "svg/internal/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace pelm::svg::internal {

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

namespace {
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Exact powers of ten that a double holds.
constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void Cursor::skip_ws() {
  while (!at_end() && is_ws(s_[i_])) ++i_;
}

void Cursor::skip_comma_ws() {
  skip_ws();
  // A second comma is left in place, so the number read after "1,," fails and a list holding it is
  // refused.
  if (consume(',')) skip_ws();
}

bool Cursor::consume(char ch) {
  if (at_end() || s_[i_] != ch) return false;
  ++i_;
  return true;
}

bool Cursor::consume_word(std::string_view word) {
  // The subtraction cannot wrap, because the position never passes the end of the text.
  if (s_.size() - i_ < word.size() || !iequals(s_.substr(i_, word.size()), word)) return false;
  i_ += word.size();
  return true;
}

std::optional<double> Cursor::number() {
  size_t j = i_;
  const size_t n = s_.size();
  const char* s = s_.data();
  bool negative = false;
  // The sign is kept apart because from_chars does not accept a leading '+'.
  if (j < n && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
  const size_t digits_from = j;
  // The digits are gathered on the way: up to 15 significant ones and a power of ten within 22
  // convert exactly with one multiplication or division; anything else goes to from_chars.
  uint64_t mantissa = 0;
  int significant = 0, exp10 = 0;
  auto take = [&](char c, bool fraction) {
    // Counted before the zero test, so zeros right after the point still shift the value: "0.05"
    // gives mantissa 5 and exp10 -2.
    if (fraction) --exp10;
    if (mantissa == 0 && c == '0') return;
    ++significant;
    if (significant <= 15) mantissa = mantissa * 10 + uint64_t(c - '0');
  };
  size_t k = j;
  while (k < n && is_digit(s[k])) take(s[k++], false);
  bool any = k > j;
  if (k < n && s[k] == '.') {
    const size_t frac = ++k;
    while (k < n && is_digit(s[k])) take(s[k++], true);
    // A digit on either side of the point is enough: "12." and ".5" pass, "." does not.
    any = any || k > frac;
  }
  if (!any) return std::nullopt;
  j = k;
  // An exponent only when digits follow, so "1em" and "1ex" keep their units.
  int exp_value = 0;
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    k = j + 1;
    bool exp_negative = false;
    if (k < n && (s[k] == '+' || s[k] == '-')) exp_negative = s[k++] == '-';
    if (k < n && is_digit(s[k])) {
      while (k < n && is_digit(s[k])) {
        // Growth stops once six digits are held, at most 999999, so a very long exponent cannot
        // overflow the int.
        if (exp_value < 100000) exp_value = exp_value * 10 + (s[k] - '0');
        ++k;
      }
      j = k;
      if (exp_negative) exp_value = -exp_value;
    }
  }
  if (significant <= 15) {
    const int e = exp10 + exp_value;
    // Zero needs no scaling whatever its exponent, and it keeps its sign.
    if (mantissa == 0) {
      i_ = j;
      return negative ? -0.0 : 0.0;
    }
    if (e >= -22 && e <= 22) {
      const double m = double(mantissa);
      // Both operands are exact, so the result is rounded once: "123.45" is 12345 / 100.
      // Multiplying by 0.01 would round twice, as that factor is itself inexact.
      const double v = e < 0 ? m / POW10[-e] : m * POW10[e];
      i_ = j;
      return negative ? -v : v;
    }
  }
  double value = 0;
  const char* first = s + digits_from;
  const char* last = s + j;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero: the exponent tells which.
    value = exp_value < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || ptr != last) {
    return std::nullopt;
  }
  i_ = j;
  return negative ? -value : value;
}

std::optional<Length> Cursor::length() {
  const auto v = number();
  if (!v) return std::nullopt;
  Length l{*v, Unit::None};
  static constexpr struct {
    std::string_view text;
    Unit unit;
  } units[] = {{"%", Unit::Percent}, {"px", Unit::Px}, {"em", Unit::Em},
               {"ex", Unit::Ex},     {"in", Unit::In}, {"cm", Unit::Cm},
               {"mm", Unit::Mm},     {"pt", Unit::Pt}, {"pc", Unit::Pc}};
  // No unit is the start of another, so the table's order does not matter. The unit must touch the
  // number, and without one the length stays Unit::None.
  for (const auto& u : units) {
    if (consume_word(u.text)) {
      l.unit = u.unit;
      break;
    }
  }
  return l;
}

// Takes exactly one character, so flags may run into the next number: "1010" is read as flags 1
// and 0, then the number 10.
std::optional<bool> Cursor::flag() {
  if (consume('0')) return false;
  if (consume('1')) return true;
  return std::nullopt;
}

std::optional<double> parse_number(std::string_view s) {
  Cursor c(trim(s));
  auto v = c.number();
  if (!v || !c.at_end()) return std::nullopt;
  return v;
}

std::optional<Length> parse_length(std::string_view s) {
  Cursor c(trim(s));
  auto v = c.length();
  if (!v || !c.at_end()) return std::nullopt;
  return v;
}

// Empty or blank text gives an empty list, not none. Separators may be missing where the grammar
// splits numbers by itself, so "1-2" gives 1 and -2.
std::optional<std::vector<double>> parse_number_list(std::string_view s) {
  std::vector<double> out;
  Cursor c(s);
  c.skip_ws();
  while (!c.at_end()) {
    auto v = c.number();
    if (!v) return std::nullopt;
    out.push_back(*v);
    c.skip_comma_ws();
  }
  return out;
}

std::optional<std::vector<Length>> parse_length_list(std::string_view s) {
  std::vector<Length> out;
  Cursor c(s);
  c.skip_ws();
  while (!c.at_end()) {
    auto v = c.length();
    if (!v) return std::nullopt;
    out.push_back(*v);
    c.skip_comma_ws();
  }
  return out;
}

// Magnitudes above the largest float, such as 1e39, become infinity of the same sign. The tests
// come before the cast because converting an out-of-range double is undefined in C++.
float to_f32(double v) {
  constexpr double max = std::numeric_limits<float>::max();
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > max) return std::numeric_limits<float>::infinity();
  if (v < -max) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace pelm::svg::internal
