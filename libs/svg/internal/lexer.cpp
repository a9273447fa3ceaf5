#include "svg/internal/lexer.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>

namespace pelm::svg::internal {

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Exact powers of ten that a double holds.
constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short numbers without the general conversion: at most 15 significant digits and a
// power of ten up to 22 either way, where one multiplication or division of exact doubles is
// correctly rounded. None sends the text to std::from_chars.
std::optional<double> fast_decimal(std::string_view t) {
  uint64_t mantissa = 0;
  int digits = 0, exp10 = 0;
  size_t i = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (mantissa == 0 && t[i] == '0') continue;
    if (++digits > 15) return std::nullopt;
    mantissa = mantissa * 10 + uint64_t(t[i] - '0');
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i) {
      if (mantissa == 0 && t[i] == '0') {
        --exp10;
        continue;
      }
      if (++digits > 15) return std::nullopt;
      mantissa = mantissa * 10 + uint64_t(t[i] - '0');
      --exp10;
    }
  }
  if (i < t.size()) {
    // An exponent.
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    int e = 0;
    for (; i < t.size(); ++i) {
      if (e > 1000) return std::nullopt;
      e = e * 10 + (t[i] - '0');
    }
    exp10 += neg ? -e : e;
  }
  if (mantissa == 0) return 0.0;
  if (exp10 < -22 || exp10 > 22) return std::nullopt;
  const double m = double(mantissa);
  return exp10 < 0 ? m / POW10[-exp10] : m * POW10[exp10];
}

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
  if (consume(',')) skip_ws();
}

bool Cursor::consume(char ch) {
  if (at_end() || s_[i_] != ch) return false;
  ++i_;
  return true;
}

bool Cursor::consume_word(std::string_view word) {
  if (s_.size() - i_ < word.size() || !iequals(s_.substr(i_, word.size()), word)) return false;
  i_ += word.size();
  return true;
}

std::optional<double> Cursor::number() {
  size_t j = i_;
  const size_t n = s_.size();
  bool negative = false;
  if (j < n && (s_[j] == '+' || s_[j] == '-')) negative = s_[j++] == '-';
  const size_t digits_from = j;
  while (j < n && is_digit(s_[j])) ++j;
  bool any = j > digits_from;
  if (j < n && s_[j] == '.') {
    const size_t frac = ++j;
    while (j < n && is_digit(s_[j])) ++j;
    any = any || j > frac;
    if (!any) return std::nullopt;
  }
  if (!any) return std::nullopt;
  // An exponent only when digits follow, so "1em" and "1ex" keep their units.
  if (j < n && (s_[j] == 'e' || s_[j] == 'E')) {
    size_t k = j + 1;
    if (k < n && (s_[k] == '+' || s_[k] == '-')) ++k;
    if (k < n && is_digit(s_[k])) {
      while (k < n && is_digit(s_[k])) ++k;
      j = k;
    }
  }
  double value = 0;
  if (auto fast = fast_decimal(s_.substr(digits_from, j - digits_from))) {
    i_ = j;
    return negative ? -*fast : *fast;
  }
  const char* first = s_.data() + digits_from;
  const char* last = s_.data() + j;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero: the exponent tells which.
    const std::string_view text(first, size_t(last - first));
    const auto e = text.find_first_of("eE");
    value = (e != std::string_view::npos && text.substr(e + 1).starts_with('-'))
                ? 0.0
                : std::numeric_limits<double>::infinity();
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
  } units[] = {{"%", Unit::Percent}, {"px", Unit::Px}, {"em", Unit::Em}, {"ex", Unit::Ex},
               {"in", Unit::In},     {"cm", Unit::Cm}, {"mm", Unit::Mm}, {"pt", Unit::Pt},
               {"pc", Unit::Pc}};
  for (const auto& u : units) {
    if (consume_word(u.text)) {
      l.unit = u.unit;
      break;
    }
  }
  return l;
}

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

float to_f32(double v) {
  constexpr double max = std::numeric_limits<float>::max();
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > max) return std::numeric_limits<float>::infinity();
  if (v < -max) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace pelm::svg::internal
