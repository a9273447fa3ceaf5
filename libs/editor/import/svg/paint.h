// SVG paints into document paints. An SVG gradient lives in the user space of the node that uses
// it; a document gradient lives on the element's box (an angle with stops spanning the box, or a
// centre and radii in percent of the box). `convert` re-expresses one in the other for the part
// of the gradient the box shows, unrolling reflect and repeat into explicit stops and dropping
// stops that change nothing. What cannot be represented is approximated with a warning.
//
//   PaintFrame frame{.m = {1, 0, 0, 1}, .o = {10, 20}, .w = 100, .h = 50};   // box at (10, 20)
//   std::optional<doc::Paint> p = paint::convert(svg_fill.paint, frame, warnings, 1.0f);
//   if (p) element.fills.push_back(doc::FillLayer{.id = id, .paint = *p});
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "doc/model/paint.h"
#include "editor/import/svg/context.h"
#include "geom/path/pt.h"
#include "svg/tree/tree.h"

namespace pelm::editor::import {

// Where an element's box lies in user space: the local point q is at o + m·q.
struct PaintFrame {
  // Columns: the user-space images of the local x and y unit vectors (m00, m10, m01, m11).
  std::array<double, 4> m{1, 0, 0, 1};
  geom::Pt o;
  double w = 0;
  double h = 0;
};

namespace paint {

// A working stop: channels and alpha as fractions, the offset on the gradient's axis.
struct S {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  double offset = 0;
};

// One working stop per SVG stop, its alpha the paint opacity times the stop opacity.
std::vector<S> stops_of(const std::vector<svg::Stop>& stops, double opacity);

// The stops under the spread method, cut to exactly [t0, t1]: the first at t0, the last at t1.
// Reflect and repeat over more than 256 periods are padded (with a warning when that shows).
std::vector<S> unroll(const std::vector<S>& stops, svg::SpreadMethod spread, double t0, double t1,
                      Warnings& warnings);

// Document stops with positions relative to [t0, t1]; repeated and collinear stops are dropped.
std::vector<doc::Stop> doc_stops(const std::vector<S>& stops, double t0, double t1);

// The document paint for an SVG paint seen through `frame`; none only for a pattern.
// `opacity` (fill or stroke opacity) is clamped to 0 … 1.
std::optional<doc::Paint> convert(const svg::Paint& paint, const PaintFrame& frame,
                                  Warnings& warnings, float opacity);

}  // namespace paint
}  // namespace pelm::editor::import
