// Helpers of the SVG import tests: an import with the bundled font set (fast and the same on
// every machine), Blueprint printing of a result, lookups by name, and the pixel coverage of
// paths for comparing imported regions with the SVG's own drawing.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/model/document.h"
#include "editor/import/svg/context.h"
#include "editor/import/svg/convert.h"
#include "geom/path/path.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/fill.h"
#include "raster/mask.h"

namespace pelm::editor::import::testing {

// The coverage of the paths (each with its own fill rule) through `m` on a size × size mask.
inline raster::Mask coverage(const std::vector<geom::Path>& paths, const Affine& m, int size) {
  raster::Mask mask = *raster::Mask::create(size, size);
  for (const geom::Path& p : paths) {
    if (auto rp = geom::to_raster_path(p)) {
      raster::fill_path(
          mask.view(), *rp, p.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero,
          raster::Transform::from_row(static_cast<float>(m[0]), static_cast<float>(m[1]),
                                      static_cast<float>(m[2]), static_cast<float>(m[3]),
                                      static_cast<float>(m[4]), static_cast<float>(m[5])));
    }
  }
  return mask;
}

// The summed difference of two masks of one size and the area of the second, in whole pixels.
inline std::pair<double, double> mask_difference(const raster::Mask& got,
                                                 const raster::Mask& want) {
  double diff = 0, area = 0;
  for (size_t i = 0; i < got.data().size(); ++i) {
    diff += std::abs(got.data()[i] - want.data()[i]) / 255.0;
    area += want.data()[i] / 255.0;
  }
  return {diff, area};
}

inline SvgImport import_ok(std::string_view svg, std::string_view name = "Test") {
  auto got = import(svg, name, [] { return text::fonts::Fonts::bundled(); });
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error());
  if (!got) return SvgImport{};
  return std::move(*got);
}

inline std::string svg_doc(std::string_view body,
                           std::string_view size = "width=\"100\" height=\"100\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(size) + ">" +
         std::string(body) + "</svg>";
}

inline std::string blueprint(const doc::Element& e) {
  doc::Document d;
  d.roots.push_back(e);
  return doc::bl::print(d);
}

// The first element with this name in walk order, or null.
inline const doc::Element* named(const doc::Element& root, std::string_view name) {
  const doc::Element* found = nullptr;
  root.walk([&](const doc::Element& e) {
    if (!found && e.name && *e.name == name) found = &e;
  });
  return found;
}

}  // namespace pelm::editor::import::testing
