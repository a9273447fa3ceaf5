// The paints that draw an element's paths, in order: each paint is one shape drawn one way
// (plain colour or gradient, an inner shadow or glow, a background blur, or a lens), and the
// look carries one 64-bit key over all of them so looks compare without their geometry.
//
//   std::vector<PathPaint> paints;
//   paints.push_back(PathPaint{.color = {1, 0, 0, 1}, .shape = fill_shape});
//   paints.push_back(PathPaint{.shape = stroke_shape, .kind = PathPaint::Blur{4}});
//   std::shared_ptr<const PathLook> look = PathLook::create(std::move(paints));  // none if empty
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "engine/effects/effects.h"

namespace pelm::engine {

class PathShape;
struct Gradient;
struct LensPaint;

struct PathPaint {
  // Drawn with the colour, or with the gradient.
  struct Plain {
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  // An inner shadow or inner glow.
  struct Inner {
    engine::Inner effect;
    bool glow = false;
    friend bool operator==(const Inner&, const Inner&) = default;
  };
  // A background blur of the backdrop under the shape.
  struct Blur {
    double sigma = 0;
    friend bool operator==(const Blur&, const Blur&) = default;
  };
  // A glass or filter paint drawn through a lens.
  struct Lens {
    std::shared_ptr<const LensPaint> lens;
    friend bool operator==(const Lens&, const Lens&) = default;
  };

  // Straight RGBA in 0..1; white when the colour comes from elsewhere (gradient, lens, blur).
  std::array<float, 4> color{1, 1, 1, 1};
  std::shared_ptr<const Gradient> gradient;
  std::shared_ptr<const PathShape> shape;
  std::variant<Plain, Inner, Blur, Lens> kind;
};

struct PathLook {
  std::vector<PathPaint> paints;  // drawn first to last; never empty
  uint64_t key = 0;

  // The look of `paints` with its key, or none for an empty list. The key is FNV-1a over each
  // paint in order: its shape's key, colour, gradient key (0 without), kind and the kind's
  // values, so it depends on the order of the paints as well as on their contents.
  static std::shared_ptr<const PathLook> create(std::vector<PathPaint> paints);
};

}  // namespace pelm::engine
