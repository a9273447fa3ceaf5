// The bridge to the system's polygon tessellator for fills: contours in, separate triangles
// out as bare positions and index triples.
//
//   FillOut out;
//   FillStatus s = glu_fill(contours, /*even_odd=*/false, cancel, out);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/mesh/internal/contours.h"

namespace pelm::engine::internal {

enum class FillStatus { Done, Cancelled, TooManyVertices, Failed };

struct FillOut {
  std::vector<geom::TessPt> verts;
  std::vector<uint32_t> idx;  // three per triangle
};

// Tessellates `contours` under the given rule into `out`. A non-finite coordinate is refused
// (Failed) before the tessellator sees it. Output past `max_verts` vertices ends as
// TooManyVertices; `cancel` is polled every 256 output vertices.
FillStatus glu_fill(const std::vector<Contour32>& contours, bool even_odd,
                    const std::function<bool()>& cancel, uint32_t max_verts, FillOut& out);

}  // namespace pelm::engine::internal
