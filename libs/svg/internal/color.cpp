/*
 * Turns colour text into a ColorValue, or into no value when the text does not fit a known form.
 * parse_color picks the form from the trimmed text: a leading '#' goes to parse_hex, two keywords
 * give fixed results, and function names hand a Cursor placed after the '(' to parse_function.
 * Whatever is left is looked up in a table of names. Bad syntax gives nullopt, while numbers
 * outside their range are clamped. No state is kept between calls.
 */
#include "svg/internal/color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "svg/internal/lexer.h"

namespace pelm::svg::internal {
namespace {

// The colour is packed as 0xRRGGBB and split by shifts in parse_color. Names must be lower case,
// because the search key is lowered before it is compared.
struct Named {
  std::string_view name;
  uint32_t rgb;
};

// The CSS colour keywords, sorted by name for binary search.
constexpr Named NAMED[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Rounds to the nearest byte, halves going up, so 127.5 gives 128. The clamps come first because a
// value outside 0 to 255 would not survive the cast to uint8_t.
uint8_t channel(double v) {
  // Written as a negated test so that NaN, for which every comparison is false, also ends up as 0.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint8_t(std::lround(v));
}

// Limits an alpha to 0..1; NaN becomes 0 here as well, through the same negated test.
float unit_clamp(double v) {
  if (!(v > 0)) return 0;
  return v >= 1 ? 1.0f : float(v);
}

// Returns -1 for a character that is no hex digit; parse_hex relies on the negative sign to reject
// the text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the digits without the '#'. The length alone decides the layout: 3 or 4 digits are one per
// channel, 6 or 8 are two per channel, and the fourth channel, if there is one, is the alpha.
std::optional<ColorValue> parse_hex(std::string_view h) {
  int d[8];
  // This test must come before the loop, as it also keeps the index within the eight entries of d.
  if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return std::nullopt;
  for (size_t i = 0; i < h.size(); ++i)
    if ((d[i] = hex_value(h[i])) < 0) return std::nullopt;
  ColorValue v;
  if (h.size() <= 4) {
    // Multiplying by 17 doubles a digit, since 17 * d equals 16 * d + d. So "f80" gives 255, 136,
    // 0, the same as "ff8800".
    v.color = {uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17)};
    if (h.size() == 4) v.alpha = float(d[3] * 17) / 255.0f;
  } else {
    v.color = {uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5])};
    if (h.size() == 8) v.alpha = float(d[6] * 16 + d[7]) / 255.0f;
  }
  return v;
}

// Gives one channel of an HSL colour, from 0 to 1. The hue counts sixths of a turn, t1 is the
// lowest and t2 the highest level a channel takes. The channel rises over the first sixth, stays
// at t2 for two, falls over the fourth and stays at t1 for the last two.
double hue_to_rgb(double t1, double t2, double hue) {
  // One step of 6 either way is enough, because the caller shifts a hue of 0 to 6 by at most 2.
  if (hue < 0) hue += 6;
  if (hue >= 6) hue -= 6;
  if (hue < 1) return (t2 - t1) * hue + t1;
  if (hue < 3) return t2;
  if (hue < 4) return (t2 - t1) * (4 - hue) + t1;
  return t1;
}

// The arguments of rgb()/hsl() and their alpha forms: three values and an optional alpha,
// separated by commas or white space (an alpha after a slash in the space form).
std::optional<ColorValue> parse_function(Cursor& c, bool hsl) {
  Length args[4];
  int n = 0;
  c.skip_ws();
  while (n < 4) {
    auto l = c.length();
    if (!l) {
      // A hue may carry an angle unit.
      return std::nullopt;
    }
    // Only the first argument of the hsl forms may be followed by this unit. It is dropped, since
    // the number is taken as degrees anyway.
    if (hsl && n == 0) c.consume_word("deg");
    args[n++] = *l;
    c.skip_ws();
    if (c.consume(')')) break;
    // The separator is optional, so "1 2 3", "1, 2, 3" and "1 2 3 / 0.5" all go through the same
    // loop.
    if (!c.consume(',')) c.consume('/');
    c.skip_ws();
  }
  if (n < 3) return std::nullopt;
  c.skip_ws();
  // Anything after the function makes the whole text invalid, as the text must be one colour and
  // nothing else.
  if (!c.at_end()) return std::nullopt;
  ColorValue v;
  if (n == 4) {
    // A percentage is brought to the same scale as a plain number, so 50% and 0.5 both give an
    // alpha of 0.5.
    const double a = args[3].unit == Unit::Percent ? args[3].value / 100 : args[3].value;
    v.alpha = unit_clamp(a);
  }
  if (hsl) {
    // fmod keeps the sign of its first argument, so -30 stays -30 and the step below turns it into
    // 330. An infinite hue gives NaN here and is then replaced by 0.
    double h = std::fmod(args[0].value, 360.0);
    if (!std::isfinite(h)) h = 0;
    if (h < 0) h += 360;
    // The unit of saturation and lightness is not looked at: 50 and 50% both mean one half.
    const double s = std::clamp(args[1].value / 100, 0.0, 1.0);
    const double l = std::clamp(args[2].value / 100, 0.0, 1.0);
    // For hsl(120, 100%, 50%), t2 is 0.5 * 2 = 1, t1 is 1 - 1 = 0 and hue is 2. Red is then read
    // at 4 and gives 0, green at 2 gives 1, and blue at 0 gives 0, so the colour is {0, 255, 0}.
    const double t2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
    const double t1 = l * 2 - t2;
    const double hue = h / 60;
    v.color = {channel(hue_to_rgb(t1, t2, hue + 2) * 255), channel(hue_to_rgb(t1, t2, hue) * 255),
               channel(hue_to_rgb(t1, t2, hue - 2) * 255)};
  } else {
    uint8_t ch[3];
    // Each channel is scaled by its own unit, so numbers and percentages may be mixed. 50% becomes
    // 127.5 and rounds to 128.
    for (int i = 0; i < 3; ++i)
      ch[i] = channel(args[i].unit == Unit::Percent ? args[i].value * 255 / 100 : args[i].value);
    v.color = {ch[0], ch[1], ch[2]};
  }
  return v;
}

}  // namespace

std::optional<ColorValue> parse_color(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') return parse_hex(text.substr(1));
  // The colour member means nothing in this result: the caller has to test `current` and supply
  // the colour itself.
  if (iequals(text, "currentcolor")) return ColorValue{{}, 1, true};
  if (iequals(text, "transparent")) return ColorValue{{0, 0, 0}, 0, false};
  Cursor c(text);
  if (c.consume_word("rgba(") || c.consume_word("rgb(")) return parse_function(c, false);
  if (c.consume_word("hsla(") || c.consume_word("hsl(")) return parse_function(c, true);
  // The longest name, "lightgoldenrodyellow", has 20 letters, so longer text cannot match. The
  // test also keeps the copy below inside its buffer; a longer name in the table needs both
  // numbers raised.
  if (text.size() > 20) return std::nullopt;
  char lowered[21];
  for (size_t i = 0; i < text.size(); ++i)
    lowered[i] = (text[i] >= 'A' && text[i] <= 'Z') ? char(text[i] - 'A' + 'a') : text[i];
  const std::string_view key(lowered, text.size());
  // lower_bound finds the first name that is not less than the key, which need not be equal: "blu"
  // lands on "blue". Hence the comparison of names afterwards.
  const auto* it = std::lower_bound(std::begin(NAMED), std::end(NAMED), key,
                                    [](const Named& n, std::string_view k) { return n.name < k; });
  if (it == std::end(NAMED) || it->name != key) return std::nullopt;
  // For example, orange, 0xffa500, splits into 255, 165 and 0.
  return ColorValue{
      {uint8_t(it->rgb >> 16), uint8_t((it->rgb >> 8) & 0xff), uint8_t(it->rgb & 0xff)}, 1, false};
}

}  // namespace pelm::svg::internal
