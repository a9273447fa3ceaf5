// Shapes and paints of the SVG writer: the shape an element's fills are written on (box,
// ellipse, path, several paths drawn as one region, text), what one paint becomes (`Direct`),
// and embedded images. Coordinates are the element's own: its box runs from (0, 0) to (w, h)
// and the enclosing group carries the element's transform.
//
//   Shape s = Shape::rounded_box({8, 8, 8, 8}, *geom::box_path({8, 8, 8, 8}, w, h), w, h);
//   w.fill(out, s, layer.paint, scope, w, h, 1.0);   // "<rect width=… rx=… fill=…/>\n"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "export/svg/xml.h"
#include "geom/path/path.h"
#include "geom/shape/shapes.h"

namespace pelm::exporter::svg {

struct Shape {
  struct Box {
    double w = 0, h = 0, r = 0;
  };
  struct Ellipse {
    double w = 0, h = 0;
  };
  struct Path {
    std::string d;
    bool evenodd = false;
  };
  struct Many {
    std::vector<std::pair<std::string, bool>> paths;  // (path data, even-odd)
  };
  struct Text {
    Attrs attrs;
    std::string body;
    std::optional<std::string> outline;
  };

  using Kind = std::variant<Box, Ellipse, Path, Many, Text>;
  std::optional<matrix::Box> bounds;
  Kind kind;

  Shape();
  Shape(std::optional<matrix::Box> b, Kind k);

  // Radii fitted to the box: all four equal gives a box, otherwise the given box path.
  static Shape rounded_box(const geom::Radii& radii, const geom::Path& path, double w, double h);
  static Shape path(const geom::Path& path);
  static Shape many(const std::vector<geom::Path>& paths);
};

struct ImageDef {
  std::string id;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const ImageDef&, const ImageDef&) = default;
};

// What one paint becomes on a shape.
struct Direct {
  struct None {};
  struct Value {
    std::string value;  // a colour text or "url(#…)"
    double opacity = 1;
  };
  struct Filter {
    std::string id;
    uint8_t blend = 0;
  };
  struct Clipped {};
  std::variant<None, Value, Filter, Clipped> v;
};

// "#rrggbb" of a colour of floats in [0, 1] (clamped, rounded half away from zero).
std::string hex_f(const std::array<double, 4>& rgba);

// ` {units}="userSpaceOnUse" x y width height {interpolation}="sRGB"` of a region.
std::string region_attrs(std::string_view units, const matrix::Box& region,
                         std::string_view interpolation);

// The mask definition's attribute text: maskUnits, x, y, width, height, color-interpolation.
std::string mask_region(const matrix::Box& region);

// fill="#000" (when `property` is not empty), filter="url(#id)" and the blend as
// mix-blend-mode.
Attrs filter_paint(std::string_view property, const std::string& id, uint8_t blend);

// The CSS name of blend mode `index` (0 normal … 15 luminosity); empty past the last.
std::string_view blend_css(size_t index);

}  // namespace pelm::exporter::svg
