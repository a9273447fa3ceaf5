// Glass paints: a pane of liquid glass over the backdrop, refracted across a bevelled rim with
// dispersion, folded back near the edge, optionally frosted, tinted and lit along the rim.
// `Glass::parse` reads the document's argument texts, `reach` bounds how far the pane displaces
// its backdrop samples (the margin of the backdrop copy), and `write_instance` fills the GPU
// instance's paint fields.
//
//   Glass g = Glass::parse(paint.args, log);
//   double margin = g.reach(std::min(w, h) / 2);
//   InstancePaint rec;
//   write_instance(rec, g, blend, b, te);
#pragma once

#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>

#include "engine/paint/instance.h"

namespace pelm::doc {
struct RawArg;
}

namespace pelm::engine {

class Log;

// Model constants, shared with the GPU's glass shader.
inline constexpr double GLASS_N = 4.08548;
inline constexpr double GLASS_CD = 0.07561;
inline constexpr double GLASS_Q = 1.26020;
inline constexpr double GLASS_XS = 0.70862;
inline constexpr double GLASS_K0 = 4.95471;
inline constexpr double GLASS_K1 = -1.08344;
inline constexpr double GLASS_FADE = 0.35796;
inline constexpr double GLASS_TA = 0.07484;
inline constexpr double GLASS_TB = 0.31982;
inline constexpr double GLASS_FOLD = 0.75868;
inline constexpr double GLASS_PULL = 0.89033;
inline constexpr double GLASS_PULL_T0 = 0.02324;
inline constexpr double GLASS_PULL_T1 = 0.15663;
inline constexpr double GLASS_RA = 0.90003;
inline constexpr double GLASS_RC = 0.06275;
inline constexpr double GLASS_RS = 1.89610;
inline constexpr double GLASS_RP = 4.45380;
inline constexpr std::array<double, 3> GLASS_DISPERSION{-0.15, -0.03, 0.045};
inline constexpr double GLASS_DISPERSION_POW = 1.25;

// Lengths in element units.
struct Glass {
  std::array<float, 4> tint{};  // straight RGBA; clear by default
  double frost = 0;
  double thickness = 64;
  double bevel = 60;
  double ior = 3;
  double chroma = 0.8;
  double glow = 0;
  double edge = 0;
  double angle = 3 * std::numbers::pi / 4;  // radians
  double saturation = 1.05;
  double gather = 1;
  double magnification = 1;

  // Later arguments override earlier ones; every bad argument warns once and leaves its field.
  static Glass parse(std::span<const doc::RawArg> args, Log& log);

  // How far, in element units, the pane can move a backdrop sample, with s half the shorter side
  // of the element's box (not finite or negative: 0).
  double reach(double s) const;

  friend bool operator==(const Glass&, const Glass&) = default;
};

// A tint text as "solid(" + text + ")" reads it; none when that is not a solid paint.
std::optional<std::array<float, 4>> tint_of(std::string_view text, Log& log);

// Writes `inner`, `inner_radii` and `paint` of the instance; b and te are the effective bevel
// and thickness, `blend` the blend mode number.
void write_instance(InstancePaint& rec, const Glass& g, uint32_t blend, double b, double te);

// The effective bevel and thickness of a pane at half-shorter-side s.
std::array<double, 2> effective_rim(const Glass& g, double s);

// A tint packed as the GPU reads it: R, G, B from sRGB to linear, A as is, each as a byte.
uint32_t pack_tint(const std::array<float, 4>& tint);

}  // namespace pelm::engine
