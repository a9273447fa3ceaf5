// Paints and the stacks that hold them: solid colours, gradients, images, background blur, inner
// shadow and glow, glass, moving images, shaders and filters, paints the format does not define;
// fill and stroke layers; element effects; and `Bound`, a value with the design token it came
// from.
//
//   FillLayer fill{.paint = Paint::Solid{.color = ColorSpec::Hex{Color{37, 99, 235}}}};
//   Bound<double> gap = bound(16.0, "spacing.lg");   // prints "16:$spacing.lg"
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "doc/model/color.h"
#include "doc/model/id.h"
#include "doc/model/record.h"

namespace pelm::doc {

// The value a Bound<double> holds when only its token is known. Every token-only value carries
// this one NaN bit pattern, so two values that print the same also compare equal bit for bit.
inline constexpr double TOKEN_ONLY = std::numeric_limits<double>::quiet_NaN();

// A value together with the design token it is bound to, if any. A Bound<double> with a token
// and a NaN value is bound to a token whose value is not yet known; the constructor turns any NaN
// into TOKEN_ONLY.
//
// The token is an `OptShortText` (sixteen bytes, short names in place) rather than an optional
// string (forty bytes): bound values sit in every stroke width, radius, opacity and text size,
// nearly all of them unbound, and their size sets what copying and comparing a page costs.
template <class T>
struct Bound {
  T value{};
  OptShortText token;

  Bound() = default;
  Bound(T v, OptShortText t = std::nullopt) : value(std::move(v)), token(std::move(t)) {
    if constexpr (std::is_floating_point_v<T>) {
      if (value != value) value = static_cast<T>(TOKEN_ONLY);
    }
  }

  static constexpr std::string_view NAME = "Bound";
  static constexpr std::array<std::string_view, 2> FIELDS{"value", "token"};
  auto fields() const { return std::tie(value, token); }
};

// A value bound to `token`; the token is present even when the name is empty.
template <class T>
Bound<T> bound(T value, std::string token) {
  return Bound<T>{std::move(value), std::move(token)};
}

// An argument or property kept exactly as written so that it prints back unchanged.
struct RawArg {
  std::string text;

  static constexpr std::string_view NAME = "RawArg";
  static constexpr std::array<std::string_view, 1> FIELDS{"text"};
  auto fields() const { return std::tie(text); }
};

struct ColorSpecCases {
  struct Hex {
    Color color;
    static constexpr std::string_view NAME = "Hex";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(color); }
  };
  // A colour token (name without "$") with the colour last resolved for it.
  struct Token {
    std::string token;
    std::optional<Color> fallback;
    static constexpr std::string_view NAME = "Token";
    static constexpr std::array<std::string_view, 2> FIELDS{"token", "fallback"};
    auto fields() const { return std::tie(token, fallback); }
  };
};
struct ColorSpec : ColorSpecCases, Tagged<ColorSpecCases::Hex, ColorSpecCases::Token> {
  using Tagged::Tagged;
};

// One gradient colour stop.
struct Stop {
  ColorSpec color;
  std::optional<Bound<double>> opacity;
  std::optional<double> pos;  // 0..1; absent stops are spread evenly when drawn

  static constexpr std::string_view NAME = "Stop";
  static constexpr std::array<std::string_view, 3> FIELDS{"color", "opacity", "pos"};
  auto fields() const { return std::tie(color, opacity, pos); }
};

enum class BlendMode : uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};
std::span<const std::string_view> case_names(BlendMode);
// The word the Blueprint text uses for each blend mode, by case index ("normal", "colorDodge", ...).
inline constexpr std::array<std::string_view, 16> BLEND_MODE_WORDS{
    "normal",     "multiply",  "screen",    "overlay",    "darken",     "lighten",
    "colorDodge", "colorBurn", "hardLight", "softLight",  "difference", "exclusion",
    "hue",        "saturation", "color",    "luminosity"};

enum class ImageMode : uint8_t { Fill, Fit, Crop, Repeat };
std::span<const std::string_view> case_names(ImageMode);

struct ImageFill {
  std::string src;
  ImageMode mode = ImageMode::Fill;
  std::optional<double> opacity;
  std::optional<std::array<double, 8>> crop;
  std::optional<double> scale;
  std::optional<std::string> original;
  std::optional<std::string> opacity_token;

  static constexpr std::string_view NAME = "ImageFill";
  static constexpr std::array<std::string_view, 7> FIELDS{"src",   "mode",     "opacity",      "crop",
                                                          "scale", "original", "opacity_token"};
  auto fields() const { return std::tie(src, mode, opacity, crop, scale, original, opacity_token); }
};

struct MotionFill {
  std::string src;
  bool fit = false;
  std::optional<Bound<double>> opacity;
  std::optional<double> start;
  bool paused = false;
  bool once = false;

  static constexpr std::string_view NAME = "MotionFill";
  static constexpr std::array<std::string_view, 6> FIELDS{"src", "fit", "opacity", "start", "paused", "once"};
  auto fields() const { return std::tie(src, fit, opacity, start, paused, once); }
};

struct ShaderPaint {
  std::string head;
  std::vector<Stop> colors;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> flags;

  static constexpr std::string_view NAME = "ShaderPaint";
  static constexpr std::array<std::string_view, 4> FIELDS{"head", "colors", "params", "flags"};
  auto fields() const { return std::tie(head, colors, params, flags); }
};

// The parameters of a shadow or glow (also of the inner shadow and inner glow paints).
struct EffectParams {
  std::optional<ColorSpec> color;
  std::optional<Bound<double>> opacity;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> blur;
  std::optional<double> spread;
  std::optional<BlendMode> blend;
  std::optional<Id> id;
  std::vector<RawArg> extra;
  bool off = false;
  bool behind = false;
  std::optional<double> density;

  static constexpr std::string_view NAME = "EffectParams";
  static constexpr std::array<std::string_view, 12> FIELDS{
      "color", "opacity", "x", "y", "blur", "spread", "blend", "id", "extra", "off", "behind", "density"};
  auto fields() const { return std::tie(color, opacity, x, y, blur, spread, blend, id, extra, off, behind, density); }
};

using Shear = std::pair<double, double>;
using GradientPos = std::array<double, 4>;

// The common paints (solid, linear, angular) are held in place; the larger, rarer ones out of
// line, so that a fill or stroke layer stays small.
struct PaintCases {
  struct Solid {
    ColorSpec color;
    std::optional<Bound<double>> opacity;
    static constexpr std::string_view NAME = "Solid";
    static constexpr std::array<std::string_view, 2> FIELDS{"color", "opacity"};
    auto fields() const { return std::tie(color, opacity); }
  };
  struct Linear {
    double angle = 180;  // degrees; 180 runs top to bottom
    std::optional<Shear> shear;
    std::vector<Stop> stops;
    std::optional<GradientPos> pos;
    static constexpr std::string_view NAME = "Linear";
    static constexpr std::array<std::string_view, 4> FIELDS{"angle", "shear", "stops", "pos"};
    auto fields() const { return std::tie(angle, shear, stops, pos); }
  };
  struct Radial {
    std::optional<double> cx, cy, r;
    std::vector<Stop> stops;
    std::optional<double> rx, ry;
    std::optional<GradientPos> pos;
    std::optional<Shear> shear;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "Radial";
    static constexpr std::array<std::string_view, 8> FIELDS{"cx", "cy", "r", "stops", "rx", "ry", "pos", "shear"};
    auto fields() const { return std::tie(cx, cy, r, stops, rx, ry, pos, shear); }
  };
  struct Angular {
    std::vector<Stop> stops;
    std::optional<GradientPos> pos;
    std::optional<Shear> shear;
    static constexpr std::string_view NAME = "Angular";
    static constexpr std::array<std::string_view, 3> FIELDS{"stops", "pos", "shear"};
    auto fields() const { return std::tie(stops, pos, shear); }
  };
  struct Diamond {
    std::optional<double> cx, cy, ex, ey;
    std::vector<Stop> stops;
    std::optional<GradientPos> pos;
    std::optional<Shear> shear;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "Diamond";
    static constexpr std::array<std::string_view, 7> FIELDS{"cx", "cy", "ex", "ey", "stops", "pos", "shear"};
    auto fields() const { return std::tie(cx, cy, ex, ey, stops, pos, shear); }
  };
  struct Image {
    ImageFill fill;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "Image";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(fill); }
  };
  struct BackgroundBlur {
    double radius = 0;
    static constexpr std::string_view NAME = "BackgroundBlur";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(radius); }
  };
  struct InnerShadow {
    EffectParams params;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "InnerShadow";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(params); }
  };
  struct InnerGlow {
    EffectParams params;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "InnerGlow";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(params); }
  };
  struct Glass {
    std::vector<RawArg> args;
    static constexpr std::string_view NAME = "Glass";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(args); }
  };
  // A paint the format does not define, or a known paint whose arguments do not parse.
  struct Other {
    std::string head;
    std::vector<RawArg> args;
    static constexpr std::string_view NAME = "Other";
    static constexpr std::array<std::string_view, 2> FIELDS{"head", "args"};
    auto fields() const { return std::tie(head, args); }
  };
  struct Motion {
    MotionFill fill;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "Motion";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(fill); }
  };
  struct Shader {
    ShaderPaint shader;
    static constexpr bool OUT_OF_LINE = true;
    static constexpr std::string_view NAME = "Shader";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(shader); }
  };
};
struct Paint : PaintCases,
               Tagged<PaintCases::Solid, PaintCases::Linear, PaintCases::Radial, PaintCases::Angular,
                      PaintCases::Diamond, PaintCases::Image, PaintCases::BackgroundBlur,
                      PaintCases::InnerShadow, PaintCases::InnerGlow, PaintCases::Glass, PaintCases::Other,
                      PaintCases::Motion, PaintCases::Shader> {
  using Tagged::Tagged;
};

// One entry of an element's fill stack; fills paint first to last.
struct FillLayer {
  std::optional<Id> id;
  std::optional<std::string> alias;
  Paint paint;
  bool off = false;
  std::optional<BlendMode> blend;

  static constexpr std::string_view NAME = "FillLayer";
  static constexpr std::array<std::string_view, 5> FIELDS{"id", "alias", "paint", "off", "blend"};
  auto fields() const { return std::tie(id, alias, paint, off, blend); }
};

struct StrokeWidthCases {
  struct Uniform {
    Bound<double> width;
    static constexpr std::string_view NAME = "Uniform";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(width); }
  };
  // Top, right, bottom, left.
  struct PerSide {
    std::array<Bound<double>, 4> sides;
    static constexpr bool OUT_OF_LINE = true;  // most strokes are uniform
    static constexpr std::string_view NAME = "PerSide";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(sides); }
  };
};
struct StrokeWidth : StrokeWidthCases, Tagged<StrokeWidthCases::Uniform, StrokeWidthCases::PerSide> {
  using Tagged::Tagged;
};

enum class StrokePos : uint8_t { Center, Inside, Outside };
std::span<const std::string_view> case_names(StrokePos);
enum class StrokeJoin : uint8_t { Miter, Round, Bevel };
std::span<const std::string_view> case_names(StrokeJoin);

// The shape of a line's or open path's end, with its Blueprint word ("r", "n", "sq", "ar", "c").
enum class Cap : uint8_t { Round, None, Square, Arrow, Circle };
std::span<const std::string_view> case_names(Cap);
inline constexpr std::array<std::string_view, 5> CAP_WORDS{"r", "n", "sq", "ar", "c"};

// One entry of an element's stroke stack.
struct StrokeLayer {
  std::optional<Id> id;
  std::optional<std::string> alias;
  Paint paint;
  StrokeWidth width = StrokeWidth::Uniform{Bound<double>{1, std::nullopt}};
  std::optional<StrokePos> pos;
  std::optional<StrokeJoin> join;
  std::optional<double> miter;
  std::optional<std::vector<double>> dash;
  std::optional<std::string> dashcap;
  std::vector<RawArg> extra;
  bool off = false;
  std::optional<BlendMode> blend;

  static constexpr std::string_view NAME = "StrokeLayer";
  static constexpr std::array<std::string_view, 12> FIELDS{"id",   "alias",   "paint", "width", "pos", "join",
                                                           "miter", "dash", "dashcap", "extra", "off", "blend"};
  auto fields() const { return std::tie(id, alias, paint, width, pos, join, miter, dash, dashcap, extra, off, blend); }
};

struct EffectCases {
  struct Shadow {
    EffectParams params;
    static constexpr std::string_view NAME = "Shadow";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(params); }
  };
  struct OuterGlow {
    EffectParams params;
    static constexpr std::string_view NAME = "OuterGlow";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(params); }
  };
  struct ElementBlur {
    double radius = 0;
    static constexpr std::string_view NAME = "ElementBlur";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(radius); }
  };
  struct LayerBlur {
    std::optional<double> radius;
    EffectParams params;
    static constexpr std::string_view NAME = "LayerBlur";
    static constexpr std::array<std::string_view, 2> FIELDS{"radius", "params"};
    auto fields() const { return std::tie(radius, params); }
  };
};
struct Effect : EffectCases,
                Tagged<EffectCases::Shadow, EffectCases::OuterGlow, EffectCases::ElementBlur, EffectCases::LayerBlur> {
  using Tagged::Tagged;
};

}  // namespace pelm::doc
