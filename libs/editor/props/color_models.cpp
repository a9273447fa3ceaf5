#include "editor/props/color_models.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/props/common.h"

namespace pelm::editor::props {
namespace {

using common::trim;

struct Channels {
  double r, g, b, max, min, d;
};

// k / 255.0 for every byte k, the same numbers the division gives.
constexpr std::array<double, 256> UNIT_BYTES = [] {
  std::array<double, 256> t{};
  for (int k = 0; k < 256; ++k) t[k] = k / 255.0;
  return t;
}();

Channels channels(doc::Color c) {
  const auto& u = UNIT_BYTES;
  const double r = u[c.r], g = u[c.g], b = u[c.b];
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  return {r, g, b, mx, mn, mx - mn};
}

double normal_hue(double h) {
  if (h >= 0 && h < 360) return h;  // the common case, without the remainder
  if (!std::isfinite(h)) return 0;
  h = std::fmod(h, 360.0);
  if (h < 0) h += 360.0;
  return h >= 360.0 ? 0.0 : h;
}

double hue(const Channels& c) {
  if (c.d <= 0) return 0;
  // The numerator and offset are chosen first, so one division serves all three cases.
  const bool red = c.max == c.r, green = !red && c.max == c.g;
  const double num = red ? c.g - c.b : green ? c.b - c.r : c.r - c.g;
  const double h = num / c.d + (red ? 0.0 : green ? 2.0 : 4.0);
  return normal_hue(60 * h);
}

double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Half away from zero for a non-negative number, exactly (no rounding of x + 0.5).
double round_up_half(double x) {
  const double f = static_cast<double>(static_cast<int64_t>(x));
  return f + static_cast<double>(x - f >= 0.5);  // no branch on the fraction
}

uint8_t byte_of(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::min(255.0, round_up_half(std::min(std::max(v, 0.0), 1.0) * 255.0)));
}

doc::Color from_chroma(double h, double c, double m, double a) {
  // Which of (c, x, 0) each channel takes in each sixth of the hue circle, read from tables so
  // that no branch depends on the hue.
  static constexpr uint8_t R[6] = {0, 1, 2, 2, 1, 0};
  static constexpr uint8_t G[6] = {1, 0, 0, 1, 2, 2};
  static constexpr uint8_t B[6] = {2, 2, 1, 0, 0, 1};
  const double hp = normal_hue(h) / 60.0;
  const int sector = std::clamp(static_cast<int>(hp), 0, 5);
  // hp lies in [0, 6): truncating through an integer is std::trunc without the library call.
  const double x = c * (1 - std::fabs((hp - 2 * static_cast<double>(static_cast<int>(hp * 0.5))) - 1));
  const double v[3] = {c, x, 0};
  return doc::Color{byte_of(v[R[sector]] + m), byte_of(v[G[sector]] + m), byte_of(v[B[sector]] + m), byte_of(a)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the UTF-8 sequence starting at `s[0]`, never past the end and never splitting
// at a byte that does not continue the sequence.
size_t char_len(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
  size_t i = 1;
  while (i < n && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

Hsb Hsb::of(doc::Color c) {
  const Channels ch = channels(c);
  return Hsb{hue(ch), ch.max > 0 ? ch.d / ch.max : 0.0, ch.max, UNIT_BYTES[c.a]};
}

Hsb Hsb::of_near(doc::Color c, const Hsb& near) {
  Hsb out = of(c);
  if (near.to_color() != c) return out;
  if (c.r == c.g && c.g == c.b) out.h = normal_hue(near.h);
  if (c.r == 0 && c.g == 0 && c.b == 0) out.s = unit(near.s);
  return out;
}

doc::Color Hsb::to_color() const {
  const double sv = unit(s), bv = unit(b);
  const double c = sv * bv;
  return from_chroma(h, c, bv - c, a);
}

Hsl Hsl::of(doc::Color c) {
  const Channels ch = channels(c);
  const double l = (ch.max + ch.min) / 2;
  const double s = ch.d <= 0 ? 0.0 : ch.d / (1 - std::fabs(2 * l - 1));
  return Hsl{hue(ch), unit(s), l, UNIT_BYTES[c.a]};
}

doc::Color Hsl::to_color() const {
  const double sv = unit(s), lv = unit(l);
  const double c = sv * (1 - std::fabs(2 * lv - 1));
  return from_chroma(h, c, lv - c / 2, a);
}

std::string hex6(doc::Color c) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out(6, '0');
  const uint8_t v[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = DIGITS[v[i] >> 4];
    out[2 * i + 1] = DIGITS[v[i] & 15];
  }
  return out;
}

std::expected<doc::Color, HexError> parse_hex(std::string_view text) {
  text = trim(text);
  if (text.starts_with('#')) text = trim(text.substr(1));
  if (text.empty()) return std::unexpected(HexError{HexError::Kind::Empty, {}, 0});
  int d[8] = {};
  for (size_t i = 0; i < text.size(); ++i) {
    const int v = hex_value(text[i]);
    if (v < 0)
      return std::unexpected(
          HexError{HexError::Kind::BadDigit, std::string(text.substr(i, char_len(text.substr(i)))), 0});
    if (i < 8) d[i] = v;
  }
  const auto pair = [&](int i) { return static_cast<uint8_t>(d[i] * 16 + d[i + 1]); };
  const auto one = [&](int i) { return static_cast<uint8_t>(d[i] * 17); };
  switch (text.size()) {
    case 1: return doc::Color{one(0), one(0), one(0), 255};
    case 2: return doc::Color{pair(0), pair(0), pair(0), 255};
    case 3: return doc::Color{one(0), one(1), one(2), 255};
    case 4: return doc::Color{one(0), one(1), one(2), one(3)};
    case 6: return doc::Color{pair(0), pair(2), pair(4), 255};
    case 8: return doc::Color{pair(0), pair(2), pair(4), pair(6)};
    default: return std::unexpected(HexError{HexError::Kind::BadLength, {}, text.size()});
  }
}

}  // namespace pelm::editor::props
