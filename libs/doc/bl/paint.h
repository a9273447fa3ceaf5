// Paint syntax: one paint (solid colour, gradient, image, background blur, inner shadow or glow,
// glass, moving image, shader or filter) written as a single Blueprint argument, and read back.
// Reading never fails: text that fits no known form is an `Other` paint holding its head and raw
// arguments, so it prints back as it was written.
//
//   Paint p = parse_paint("linear(160,#6366F1,#EC4899)");   // Linear, angle 160, two stops
//   fmt_paint(p);                                         // "linear(160,#6366F1,#EC4899)"
//   fmt_paint(parse_paint("conic(#000000)"));             // "angular(#000000)"
//   parse_paint("#FFF");                                  // Other{head "#FFF"}
//
// Public functions:
//   parse_paint, fmt_paint, looks_like_paint, parse_solid_args, fmt_solid, parse_stop_color,
//   fmt_stop, parse_shader, fmt_shader, is_filter, placement.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/paint.h"

namespace pelm::doc::bl {

// The text of one paint.
Paint parse_paint(std::string_view text);
// Its canonical text.
std::string fmt_paint(const Paint& paint);

// A colour spec, a call whose head is an identifier, or an identifier alone.
bool looks_like_paint(std::string_view text);

// The arguments of "solid(...)" (trimmed): a colour spec, optionally followed by "o(N)" with a
// bound number.
struct SolidArgs {
  ColorSpec color;
  std::optional<Bound<double>> opacity;
};
std::optional<SolidArgs> parse_solid_args(std::span<const std::string_view> args);
// The bare colour spec without an opacity, else "solid(C,o(N))".
std::string fmt_solid(const ColorSpec& color, const std::optional<Bound<double>>& opacity);

// A stop's colour: a colour spec or a "solid(...)" call; the stop has no position.
std::optional<Stop> parse_stop_color(std::string_view text);
// "C", "solid(C,o(N))", "stop(C,P)" or "stop(C,P,o(N))".
std::string fmt_stop(const Stop& stop);

// The arguments of a shader or filter named `head` (kept as written): colours, then
// identifier-headed calls as parameters, then bare identifiers as flags, in any order.
std::optional<ShaderPaint> parse_shader(std::string_view head,
                                        std::span<const std::string_view> args);
// head(colours,params,flags), with parentheses even when empty.
std::string fmt_shader(const ShaderPaint& shader);
// "dither", "duotone", "halftone", "pixelate", "posterize", "noisegrain", "coloradjust" in any
// case.
bool is_filter(std::string_view name);

// Appends a gradient's handle items: the four `pos` numbers, then "w(a,b)" for the shear.
void placement(std::vector<std::string>& out, const std::optional<GradientPos>& pos,
               const std::optional<Shear>& shear);

}  // namespace pelm::doc::bl
