// A Gaussian blur of a coverage mask, in place: the separable convolution with the kernel
// exp(-x² / 2σ²) sampled at whole pixels out to 3σ and normalised. Used for box shadows.
//
//   gaussian_blur(mask.view(), 6.0f);   // σ in device pixels
#pragma once

#include "raster/mask.h"

namespace pelm::gui {

// Does nothing for σ that is not positive and finite; σ is capped at 1024 pixels.
void gaussian_blur(const raster::MaskView& mask, float sigma);

}  // namespace pelm::gui
