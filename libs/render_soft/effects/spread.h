// Euclidean spread of coverage planes: grow a shape by a distance (dilation through an exact
// distance transform) or shrink it (the dilation of its complement), with an anti-aliased
// edge. Shadows and glows with a spread rest on it; the GPU passes reproduce it.
//
//   using namespace pelm::soft;
//   spread_plane(plane, w, h, 3.0);     // grow by 3 px
//   spread_plane(plane, w, h, -2.5);    // shrink by 2.5 px (the plane's edges count as empty)
#pragma once

#include <cstdint>
#include <span>

namespace pelm::soft {

// Grows (spread > 0) or shrinks (spread < 0) the plane in place by min(|spread|, 1e7) pixels.
// Unchanged when spread is NaN or |spread| < 0.01, for a zero size or a short slice, and when
// scratch memory runs out (nothing is thrown).
void spread_plane(std::span<float> plane, uint32_t w, uint32_t h, double spread);

// Dilation by radius r ≥ 0. Sites are values ≥ 0.5. Each pixel finds its nearest site by
// squared distance between pixel centres (among equally near sites the one in the topmost row,
// then the leftmost), d its distance and c the site's value clamped to [0.5, 1]; the new value
// is max(value, clamp(r − max(d − (c − 0.5), 0) + 0.5, 0, 1)), computed in f64 (a NaN value
// gives the second term). Without any site the plane is unchanged.
void dilate(std::span<float> plane, uint32_t w, uint32_t h, double r);

}  // namespace pelm::soft
