// Where icons come from: the painter asks for an icon's coverage at a pixel size and tints it
// with the element's text colour. The SVG reader is a library of its own; the application
// plugs its icon pack in through this interface, and tests use simple shapes.
//
//   class Squares : public IconSource {
//     std::optional<raster::Mask> rasterize(std::string_view, int32_t w, int32_t h) override {
//       auto m = raster::Mask::create(w, h);
//       if (m) m->view().fill(255);
//       return m;
//     }
//   };
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "raster/mask.h"

namespace pelm::gui {

class IconSource {
 public:
  virtual ~IconSource() = default;
  // Coverage of icon `asset` drawn into a width × height square of device pixels, upright;
  // none when the icon is unknown (nothing is drawn then).
  virtual std::optional<raster::Mask> rasterize(std::string_view asset, int32_t width,
                                                int32_t height) = 0;
};

}  // namespace pelm::gui
