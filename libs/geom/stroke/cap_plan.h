// Cap planning: which end caps the stroker draws itself and which become filled shapes. Plain
// caps (none, round, square) shared by every open end go to the stroker; arrowheads, dots and
// caps that differ from the rest are built as shapes, and arrow ends are trimmed back so the
// line does not poke through the head's tip.
//
//   using namespace pelm::geom;
//   StrokeSource src{line_path, {{Cap::None, Cap::Arrow}}};
//   CapPlan plan = plan_caps(src, style, /*width=*/2);
//   // plan.path: the line ending at 96; plan.shapes: the head, tip (100, 0), base (92, ±4);
//   // plan.line_cap: Cap::None
//
// Every shape winds the way the stroker's outlines do, so filling the outline and the shapes
// together under the non-zero rule gives their union: overlaps never cancel into holes.
#pragma once

#include "geom/path/path.h"
#include "geom/stroke/style.h"

namespace pelm::geom {

struct CapPlan {
  Path path;                 // the source path with arrow ends trimmed; its `even_odd` kept
  Path shapes;               // the cap shapes to fill, non-zero
  Cap line_cap = Cap::None;  // the stroker's cap: None, Round or Square

  friend bool operator==(const CapPlan&, const CapPlan&) = default;
};

// Size of the cap shapes, as multiples of the stroke width.
inline constexpr double ARROW_LENGTH = 4.0;
inline constexpr double ARROW_HALF_WIDTH = 2.0;
inline constexpr double ARROW_TRIM = 2.0;
inline constexpr double DOT_RADIUS = 1.5;
inline constexpr double ROUND_CAP_RADIUS = 0.5;
inline constexpr double SQUARE_CAP_DEPTH = 0.5;

// Plans the caps of every open subpath of `src` for a stroke of `width`. A width that is not
// positive and finite builds no shapes and trims nothing (such a stroke draws nothing).
CapPlan plan_caps(const StrokeSource& src, const StrokeStyle& style, double width);

// `sp` with its end shortened by `length` along the curve. The edge where the cut falls keeps at
// least 5 % of itself, so a subpath never vanishes. A length that is not positive leaves it
// unchanged.
//   a line 3 long trimmed by 4 -> 0.15 long
Subpath trim_end(const Subpath& sp, double length);

// Appends a circle around (cx, cy): four cubics from (cx + r, cy) through (cx, cy + r), clockwise
// on screen, and a close. Nothing when r is not positive.
void push_circle(Path& path, double cx, double cy, double r);

}  // namespace pelm::geom
