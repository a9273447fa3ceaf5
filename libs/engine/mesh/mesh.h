// Triangle meshes for vector paths drawn on the GPU. Every triangle carries a mode telling the
// path shader how to compute coverage, and every vertex what the shader needs to push the
// mesh's rails out or in by a device pixel at any zoom.
//
//   std::vector<geom::Path> paths{star};
//   std::optional<Mesh> m = fill_mesh(paths, never(), 0.25);
//   if (!m) { /* cancelled */ }
//   for (const MeshTri& t : m->tris) { ... t.idx[0] ... t.flags >> 4 ... }
//   std::optional<Mesh> s = stroke_mesh(line, plan.shapes, CAP_ROUND, doc::StrokeJoin::Round,
//                                       never(), /*width=*/4, /*miter_limit=*/4, 0.25);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace pelm::geom {
struct Path;
}
namespace pelm::doc {
enum class StrokeJoin : uint8_t;
}

namespace pelm::engine {

// One vertex as the path shaders read it (24 bytes).
struct MeshVert {
  float pos[2] = {0, 0};
  float ext[2] = {0, 0};
  float a = 0;
  float hw = 0;
  friend bool operator==(const MeshVert&, const MeshVert&) = default;
};

// One triangle as the path shaders read it (16 bytes): edge mask in bits 0-2, mode << 4.
struct MeshTri {
  uint32_t idx[3] = {0, 0, 0};
  uint32_t flags = 0;
  friend bool operator==(const MeshTri&, const MeshTri&) = default;
};

static_assert(sizeof(MeshVert) == 24 && offsetof(MeshVert, pos) == 0 &&
              offsetof(MeshVert, ext) == 8 && offsetof(MeshVert, a) == 16 &&
              offsetof(MeshVert, hw) == 20);
static_assert(sizeof(MeshTri) == 16 && offsetof(MeshTri, idx) == 0 &&
              offsetof(MeshTri, flags) == 12);

// Triangle modes (flags >> 4).
inline constexpr uint32_t MODE_INTERIOR = 0;
inline constexpr uint32_t MODE_FRINGE = 1;
inline constexpr uint32_t MODE_BAND = 2;
inline constexpr uint32_t MODE_ROUND = 3;
inline constexpr uint32_t MODE_JOIN = 4;

// Share of the folding depth stored in `hw` of a boundary vertex.
inline constexpr float ROOM_SHARE = 0.8f;
// `hw` of a boundary vertex whose neighbourhood never folds.
inline constexpr float NEVER_FOLDS = 1000000.0f;
// The most vertices one mesh may hold: the GPU mesh arena and one storage binding hold far
// less than the 32-bit index space, so a larger mesh ends as "too many vertices" (empty).
inline constexpr uint32_t MAX_MESH_VERTS = 1u << 22;
// A fill whose flattened edges cross more often than this is not tessellated (empty mesh).
inline constexpr uint64_t MAX_FILL_CROSSINGS = 65536;

struct Mesh {
  std::vector<MeshVert> verts;
  std::vector<MeshTri> tris;
  uint64_t id = 0;
  // Triangles the tessellator made with two equal indices (dropped from fills).
  uint32_t bad_tris = 0;

  // Appends `other`'s vertices and its triangles, indices offset by the vertex count before.
  void append(const Mesh& other);
};

// The process-wide source of mesh ids.
extern std::atomic<uint64_t> NEXT_MESH;

// Answers true when the work should stop; polled every 256 output vertices.
using CancelCheck = std::function<bool()>;
// The cancel check that never stops.
CancelCheck never();

// The fill of `paths` (each under its own rule; several are combined into their union first)
// as interior triangles plus fringe quads on the boundary. None when cancelled. A path the
// tessellator cannot take, one crossing itself more than MAX_FILL_CROSSINGS times, or one that
// would pass MAX_MESH_VERTS gives an empty mesh (still with a fresh id).
std::optional<Mesh> fill_mesh(std::span<const geom::Path> paths, const CancelCheck& cancel,
                              double tolerance);

// Cap kinds of `stroke_mesh`; any other value draws butt caps.
inline constexpr int CAP_BUTT = 0;
inline constexpr int CAP_ROUND = 1;
inline constexpr int CAP_SQUARE = 2;

// The stroke of `path` at `width` as band triangles, join triangles and round fans (every
// vertex on its path point with its offset direction in `ext`, its side in `a` and half the
// width in `hw`), followed by the fill of `caps` (the cap shapes, under their own rule).
// None when cancelled. A stroke that cannot be made (a width that is not positive and finite)
// or that would pass MAX_MESH_VERTS contributes nothing, leaving only the cap fill.
std::optional<Mesh> stroke_mesh(const geom::Path& path, const geom::Path& caps, int cap_kind,
                                doc::StrokeJoin join, const CancelCheck& cancel, double width,
                                float miter_limit, double tolerance);

}  // namespace pelm::engine
