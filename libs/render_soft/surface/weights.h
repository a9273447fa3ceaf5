// Per-row weights for compositing: a shape's coverage, a clip mask and a uniform factor (an
// opacity as a byte) multiplied together, one row span at a time.
//
//   using namespace pelm::soft;
//   Weights w(&coverage, &clip, 128);                  // either pointer may be null
//   for (int32_t y = r.y0; y < r.y1; ++y) {
//     std::optional<std::span<const uint8_t>> row = w.row(y, r.x0, r.x1);
//     // row ? (*row)[x - r.x0] : 128 is the weight of pixel x
//   }
//
// Callers cut their span to the coverage rectangle and the clip's rectangle first; the clip
// mask is read directly (indexed from the clip's region).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

class Weights {
 public:
  Weights(const Coverage* coverage, const Clip* clip, uint8_t factor)
      : coverage_(coverage && coverage->mask ? coverage : nullptr),
        clip_(clip && clip->mask ? clip : nullptr),
        factor_(factor) {}

  // The weights of pixels x0 … x1 − 1 of row y; none when every pixel weighs the factor.
  // With one source and factor 255 the source's bytes are handed out without a copy;
  // otherwise the factor is multiplied by each source (rounded byte products).
  std::optional<std::span<const uint8_t>> row(int32_t y, int32_t x0, int32_t x1);

  uint8_t factor() const { return factor_; }

 private:
  std::vector<uint8_t> buf_;
  const Coverage* coverage_;
  const Clip* clip_;
  uint8_t factor_;
};

}  // namespace pelm::soft
