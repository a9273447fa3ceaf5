// The pencil: freehand samples collected while the pointer is down (a rest of the hand marks a
// corner), turned on release into a few smooth cubics with sharp corners, closed when the
// stroke ends near its start. `fit_stroke` is also the contour smoother used elsewhere.
//
//   using namespace pelm::geom;
//   Pencil pen({10, 10}, 0.0, PencilParams{}, zoom);    // at pointer down
//   pen.push({12, 11}, 16.0);                           // every move, with ms since the press
//   Path raw = pen.preview();                           // the overlay draws the samples
//   std::optional<EditPath> drawn = pen.finish();       // at release; none for a click
//
// Distances in screen pixels are divided by the zoom, so strokes behave alike at every zoom.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geom/edit/edit_path.h"
#include "geom/path/cubic.h"
#include "geom/path/path.h"
#include "geom/path/pt.h"

namespace pelm::geom {

struct PencilParams {
  double tolerance = 2.0;        // screen px: fitting tolerance, sampling step, dwell radius
  double corner_angle = 70.0;    // degrees: a sharper turn is a corner
  double close_distance = 10.0;  // screen px: an end this close to the start closes the stroke
  double dwell = 180.0;          // ms of rest that mark a corner; 0 or less: never
};

struct Pencil {
  std::optional<std::pair<size_t, double>> anchor;  // where the current rest began, and when
  std::vector<Pt> points;
  std::vector<size_t> corners;  // marked by rests, increasing
  PencilParams params;
  double zoom = 1.0;

  Pencil(Pt first, std::optional<double> time, PencilParams params, double zoom);

  // True when the point was kept. Non-finite points are ignored.
  bool push(Pt p, std::optional<double> time);
  Path preview() const;
  std::optional<EditPath> finish() const;
};

// The fitted stroke as one subpath; none for a click or a stroke shorter than the tolerance.
std::optional<EditSubpath> fit_stroke(std::span<const Pt> points, std::span<const size_t> corners,
                                      const PencilParams& params, double zoom);

// One run: a straight cubic when every point is near the chord (and the check is on), else
// `fit_cubics` at 0.7 of the tolerance.
std::vector<Cubic> fit_run(std::span<const Pt> run, bool straight_check, Pt t_start, Pt t_end,
                           double tolerance, double reach_dist);

// The unit tangent of a closed ring at point k, from a window around it.
Pt cyclic_tangent(std::span<const Pt> ring, size_t k, double reach_dist);

}  // namespace pelm::geom
