// Fitting cubic Bézier curves to runs of points: least-squares handle lengths along given end
// tangents, Newton re-parameterisation and splitting at the worst point, plus the two helpers
// the pencil needs (corner-keeping simplification and a walk by arc length). Pure functions.
//
//   using namespace pelm::geom;
//   std::vector<Cubic> cs = fit_cubics(points, {1, 0}, {-1, 0}, 0.5, 10);  // first to last point
//   std::optional<Cubic> one = fit_single(points, t_start, t_end);           // one curve only
//   std::vector<size_t> keep = rdp(points, 2.0);                             // corner indices
//
// Tangents point into the curve at both ends: the first control lies along the start tangent
// from the first point, the second along the end tangent from the last point.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geom/path/cubic.h"
#include "geom/path/pt.h"

namespace pelm::geom {

// Indices kept by Ramer-Douglas-Peucker simplification, ascending; a point exactly at the
// tolerance is dropped.
std::vector<size_t> rdp(std::span<const Pt> points, double tolerance);

// The point `d` along the polyline from index a towards b (forward: higher indices). A target
// inside the first segment answers the first neighbour; the walk never passes b.
Pt reach(std::span<const Pt> points, size_t a, size_t b, bool forward, double d);

// Chord-length parameters, scaled so the last is 1 when the polyline has length.
std::vector<double> chord_params(std::span<const Pt> points);

// The least-squares cubic through the first and last point along the two tangents.
Cubic generate(std::span<const Pt> points, std::span<const double> params, Pt t_start, Pt t_end);

// One Newton step of every parameter towards its point's nearest curve point.
std::vector<double> reparameterize(std::span<const Pt> points, std::span<const double> params,
                                   const Cubic& c);

// Cubics within `error` of the points, from the first point to the last; pieces meet smoothly.
std::vector<Cubic> fit_cubics(std::span<const Pt> points, Pt t_start, Pt t_end, double error,
                              double reach_dist);

// The best single cubic through the first and last point.
std::optional<Cubic> fit_single(std::span<const Pt> points, Pt t_start, Pt t_end);

}  // namespace pelm::geom
