// Gradient stops of the SVG writer: the resolved stop list (the CPU renderer's own rules, so an
// export and a render agree on every stop) and the colour at a position.
//
//   std::vector<soft::RStop> s = w.stops(paint.stops, scope);
//   std::array<double, 4> c = eval(s, 0.5);     // straight r, g, b, a
//   std::string body = stop_markup(s);          // "<stop offset=…/>…"
#pragma once

#include <array>
#include <span>
#include <string>

#include "render_soft/paint/gradient.h"

namespace pelm::exporter::svg {

// The colour at t: the first colour up to the first stop, the last past the last, linear
// between; (0, 0, 0, 0) without stops.
std::array<double, 4> eval(std::span<const soft::RStop> stops, double t);

// One `stop` element per stop: offset and opacity at six decimals, opacity only below 1.
std::string stop_markup(std::span<const soft::RStop> stops);

}  // namespace pelm::exporter::svg
