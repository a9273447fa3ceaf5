// The stroke tessellator: flattened subpaths into stroke triangles whose vertices carry their
// point on the path, the offset direction (miter length at miter tips) and their side, so the
// path shader can place each corner at pos + ext × hw.
//
//   StrokeOpts o{.width = 4, .cap = StrokeCap::Round, .join = StrokeJoinKind::Round};
//   StrokeOut out;
//   StrokeStatus s = stroke_polylines(tess_polylines(path, 0.25), o, stop, MAX_MESH_VERTS, out);
//
// Per segment two band triangles; per corner a join triangle from the two outer rail ends to a
// pivot on the path point (offset (0, 0), on the inner side), a miter adding its tip and a round
// join a fan of rim triangles; round caps are fans, square caps two triangles. Curves' end steps
// are refined (see `tess_polylines`) so rails at a curve's end follow its true normal.
// Points inside flattened curves are joined round, so curves stroke smoothly and cusps round.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/mesh/internal/contours.h"
#include "engine/mesh/mesh.h"

namespace pelm::engine::internal {

enum class StrokeCap : uint8_t { Butt, Round, Square };
enum class StrokeJoinKind : uint8_t { Miter, Round, Bevel };

struct StrokeOpts {
  float width = 1;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoinKind join = StrokeJoinKind::Miter;
  float miter_limit = 4;  // at least 1
  float tolerance = 0.25f;
};

struct StrokeOut {
  std::vector<MeshVert> verts;
  std::vector<uint32_t> idx;
};

enum class StrokeStatus : uint8_t { Done, Cancelled, TooManyVertices, Failed };

// Strokes `lines` into `out`. `stop` is polled at every 256th vertex; passing `max_verts`
// answers TooManyVertices. A width that is not positive and finite fails.
StrokeStatus stroke_polylines(const std::vector<Polyline32>& lines, const StrokeOpts& opts,
                              const std::function<bool()>& stop, uint32_t max_verts,
                              StrokeOut& out);

}  // namespace pelm::engine::internal
