// A reference drawing of a resolved tree for the tests, built on the rasteriser: solid paints,
// gradients sampled per pixel, strokes through the rasteriser's stroker and dasher, groups
// composited in premultiplied floating point with opacity and the separable blend modes, clip
// paths as coverage and masks as luminance or alpha. Text and images are not drawn.
//
//   std::vector<float> rgba = render_tree(tree, 100, 100);   // premultiplied, 0..1, row-major
#pragma once

#include <vector>

#include "svg/tree/tree.h"

namespace pelm::svg {

std::vector<float> render_tree(const Tree& tree, int width, int height);

}  // namespace pelm::svg
