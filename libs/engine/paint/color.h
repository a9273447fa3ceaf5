// Colour specs of paints, stops and effects resolved for drawing: a literal colour, or a
// token's resolved fallback; a token without one warns and draws opaque magenta.
//
//   doc::Color c = resolve_color(stop.color, log);
//   std::array<float, 4> rgba = straight(c, 0.5);   // (r, g, b, a × 0.5) in 0..1
#pragma once

#include <array>

#include "doc/model/color.h"

namespace pelm::doc {
struct ColorSpec;
}

namespace pelm::engine {

class Log;

// Logs "unresolved color token ${}: drawn magenta" for a token without a fallback.
doc::Color resolve_color(const doc::ColorSpec& spec, Log& log);

// (R/255, G/255, B/255, A/255 × opacity) as f32; `opacity` is expected in 0..1.
std::array<float, 4> straight(doc::Color c, double opacity);

// A stop's or paint's opacity: its value when present and finite, else 1; clamped to 0..1.
double unit_opacity(const double* value);

}  // namespace pelm::engine
