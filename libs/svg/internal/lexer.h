// Small lexing helpers shared by the attribute grammars: white space, numbers in the SVG number
// grammar, lengths with units, and number lists.
//
//   Cursor c("10.5px, 3e2");
//   std::optional<Length> l = c.length();   // {10.5, Unit::Px}
//   c.skip_comma_ws();
//   std::optional<double> n = c.number();    // 300
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pelm::svg::internal {

enum class Unit : unsigned char { None, Px, Em, Ex, In, Cm, Mm, Pt, Pc, Percent };

struct Length {
  double value = 0;
  Unit unit = Unit::None;
  friend bool operator==(const Length&, const Length&) = default;
};

inline bool is_ws(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}

std::string_view trim(std::string_view s);
// ASCII case-insensitive equality.
bool iequals(std::string_view a, std::string_view b);

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  size_t pos() const { return i_; }
  std::string_view rest() const { return s_.substr(i_); }
  void advance(size_t n = 1) { i_ = i_ + n > s_.size() ? s_.size() : i_ + n; }

  void skip_ws();
  // Skips white space, at most one comma, and white space again.
  void skip_comma_ws();
  bool consume(char ch);
  // Consumes `word` when the text continues with it (ASCII case-insensitive).
  bool consume_word(std::string_view word);

  // A number: optional sign, digits with an optional fraction, an optional exponent. Leaves the
  // cursor unmoved when none is there. Values beyond the double range give infinity.
  std::optional<double> number();
  // A number followed by an optional unit ("px", "em", "%", ...).
  std::optional<Length> length();
  // A single flag digit of an arc ("0" or "1").
  std::optional<bool> flag();

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The whole text as one number or length (white space around it allowed); none otherwise.
std::optional<double> parse_number(std::string_view s);
std::optional<Length> parse_length(std::string_view s);
// Numbers separated by white space and/or commas; none when anything else is met.
std::optional<std::vector<double>> parse_number_list(std::string_view s);
std::optional<std::vector<Length>> parse_length_list(std::string_view s);

// Narrows to float, clamping to the float range (NaN stays NaN).
float to_f32(double v);

}  // namespace pelm::svg::internal
