// OKLCH colour arithmetic of design systems: conversion between 8-bit sRGB colours and OKLCH
// triples, gamut fitting by chroma reduction, and the eleven-stop colour ramp (50, 100, 200, ...,
// 900, 950) that turns one seed colour into a palette.
//
//   Oklch o = color::color_to_oklch(*doc::Color::parse_hex("#3366FF"));  // ~(0.5726, 0.2338,
//   265.28) doc::Color c = color::oklch_to_color(o);                             // #3366FF again
//   std::optional<doc::Color> s = color::ramp_stop(o, 200);             // a light tint
//
// All functions are pure. Every colour produced is opaque; input alpha is ignored.
#pragma once

#include <cstdint>
#include <optional>

#include "doc/model/color.h"

namespace pelm::doc::ds {

// l: OKLab lightness (0 black, 1 white); c: chroma (>= 0 in results); h: hue in degrees
// (0 to 360 in results).
struct Oklch {
  double l = 0;
  double c = 0;
  double h = 0;
  friend bool operator==(const Oklch&, const Oklch&) = default;
};

// Linear-light sRGB, nominally within [0, 1]; values outside mean a colour outside sRGB.
struct LinearRgb {
  double r = 0;
  double g = 0;
  double b = 0;
  friend bool operator==(const LinearRgb&, const LinearRgb&) = default;
};

namespace color {

// The lightness targets of the ramp, indexed by stop index (50 -> 0, ..., 950 -> 10).
inline constexpr double CHROMATIC_TARGETS[11] = {0.97, 0.94, 0.87, 0.80, 0.71, 0.62,
                                                 0.50, 0.42, 0.36, 0.29, 0.23};
inline constexpr double NEUTRAL_TARGETS[11] = {0.98, 0.96, 0.92, 0.85, 0.75, 0.62,
                                               0.50, 0.42, 0.36, 0.29, 0.23};
// How many halvings the gamut fit makes of the chroma interval.
inline constexpr int FIT_STEPS = 40;

// sRGB bytes to OKLCH; a chroma below 1e-6 has hue 0.
Oklch color_to_oklch(doc::Color color);

// OKLCH to the linear sRGB triple, unclipped (negative chroma and NaN chroma count as 0).
LinearRgb oklch_to_linear(Oklch o);

// OKLCH to sRGB with channels outside the gamut clipped. Lightness >= 1 is white; lightness
// not above 0 (NaN included) is black.
doc::Color oklch_to_color(Oklch o);

// The largest chroma (found by FIT_STEPS bisections between 0 and min(c, 1)) at which the
// colour lies within the gamut, with a tolerance of 1e-4; c itself when it already fits.
double fitted_chroma(Oklch o);

// OKLCH to sRGB, keeping lightness and hue and lowering chroma until the colour fits.
doc::Color oklch_to_color_fitted(Oklch o);

// Linear sRGB to bytes: clamp to [0, 1], encode, round half away from zero. NaN gives 0.
doc::Color quantize(LinearRgb rgb);

// The OKLCH triple of one ramp stop of a seed. Stop 500 and unknown stops give the seed as
// quantised to 8 bits and back.
Oklch ramp_color(Oklch seed, uint16_t stop);

// The colour of one ramp stop: 500 is the seed itself (clipped), the other ten known stops are
// fitted into the gamut; unknown stops give nothing.
std::optional<doc::Color> ramp_stop(Oklch seed, uint16_t stop);

// The index of a ramp stop (50 -> 0, 100 -> 1, ..., 900 -> 9, 950 -> 10), or nothing.
std::optional<int> stop_index(uint16_t stop);

// a raised to the integer power n by repeated squaring.
double powi(double a, int n);

}  // namespace color
}  // namespace pelm::doc::ds
