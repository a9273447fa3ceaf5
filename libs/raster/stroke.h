// The stroker: turns a path into the outline of its stroke, a path to be filled with the
// non-zero rule, with caps on open ends and joins at corners already included.
//
//   using namespace pelm::raster;
//   Stroke style;
//   style.width = 4;
//   style.line_cap = LineCap::Round;
//   style.line_join = LineJoin::Bevel;
//   // Stroked for a 2x zoom: curves and round parts are flattened finely enough for it.
//   std::optional<Path> outline = stroke(path, style, /*res_scale=*/2.0f);
//   if (outline) fill_path(mask.view(), *outline, FillRule::NonZero, Transform::from_scale(2, 2));
//
// Behaviour worth knowing:
// - A subpath whose segments all have zero length draws a dot with round caps (a circle of the
//   stroke width) or square caps (an axis-aligned square), and nothing with butt caps.
// - Closed subpaths get joins all round and no caps.
// - Cusps inside curves and reversals are joined round; corners use the style's join, a miter
//   longer than `miter_limit` times the width falls back to a bevel.
#pragma once

#include <cstdint>
#include <optional>

#include "raster/path.h"

namespace pelm::raster {

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

inline constexpr float DEFAULT_MITER_LIMIT = 4.0f;

// Chord tolerance of curves, round joins and round caps, in device pixels at resolution scale 1.
inline constexpr float STROKE_TOLERANCE = 0.0625f;

struct Stroke {
  float width = 1.0f;
  // The longest miter allowed, as a multiple of the width; below 1 or NaN counts as 1.
  float miter_limit = DEFAULT_MITER_LIMIT;
  LineCap line_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;

  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// The outline of `path` stroked with `style`; curves are flattened within
// STROKE_TOLERANCE / res_scale (see clamp_res_scale). None when the width is not a positive
// finite number, when nothing remains to fill (a lone dot with butt caps), or when the outline
// leaves the float range.
std::optional<Path> stroke(const Path& path, const Stroke& style, float res_scale = 1.0f);

}  // namespace pelm::raster
