// Fitting a rendered image to the requested box: area-average resampling for stretched
// output, placing at an offset, and flattening onto a background colour. All pixels are
// straight-alpha RGBA8.
//
//   auto w = spans(rw / double(W), rw, W);       // per output column: (source column, weight)
//   std::vector<uint8_t> out = resample(px, rw, rh, W, H);
//   flatten(out, doc::Color{255, 255, 255, 255});
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "doc/model/color.h"

namespace pelm::exporter {

// For each destination index, the source indices it covers with their area weights (sum 1).
std::vector<std::vector<std::pair<uint32_t, double>>> spans(double ratio, uint32_t n, uint32_t m);

// Area-weighted average of rw × rh pixels onto W × H, computed in premultiplied f64 one row at a
// time.
std::vector<uint8_t> resample(std::span<const uint8_t> px, uint32_t rw, uint32_t rh, uint32_t width,
                              uint32_t height);

// Puts the pixels over `color`, in place.
void flatten(std::span<uint8_t> px, doc::Color color);

// Premultiplied pixels to straight alpha and, when a colour is given, over it: the bytes of
// `demultiply` followed by `flatten`, in one pass over the pixels.
void demultiply_flatten(std::span<uint8_t> px, std::optional<doc::Color> color);

// A transparent W × H image with the rw × rh image's top-left corner at (ox, oy), clipped.
std::vector<uint8_t> place(std::span<const uint8_t> px, uint32_t rw, uint32_t rh, uint32_t width,
                           uint32_t height, int64_t ox, int64_t oy);

}  // namespace pelm::exporter
