// One piece of vector geometry the engine draws: a set of filled paths, or one stroked path with
// its stroke settings. Built once from a recipe and immutable afterwards apart from its mesh and
// its coverage value; shared by the scene, the draw-list builder and the worker threads.
//
//   StrokeRecipe r{.path = line, .caps = source.caps, .style = style, .width = 4, .pos = 0};
//   std::shared_ptr<const PathShape> s = PathShape::create(r, tolerance);
//   if (!s) { /* no bounds: draw nothing */ }
//   bool send = false;
//   std::shared_ptr<const Mesh> m = s->mesh_or_queue(budget_spent, send);
//   if (send) { /* post a mesh job: s->tessellate(cancel) on a worker, then s->set_mesh(...) */ }
//   float share = s->coverage();   // copied into every GPU path instance of the shape
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "engine/mesh/mesh.h"
#include "engine/paths/mesh_cell.h"
#include "geom/path/path.h"
#include "geom/stroke/style.h"

namespace pelm::engine {

// Filled paths, each under its own fill rule.
struct FillRecipe {
  std::vector<geom::Path> paths;
};

// One stroked path.
struct StrokeRecipe {
  geom::Path path;
  // One (start, end) pair per open subpath, used where the style names no end caps.
  std::vector<geom::CapPair> caps;
  geom::StrokeStyle style;
  // The width actually stroked: twice the layer's for inside and outside strokes.
  double width = 0;
  // 0 a plain centred stroke, 1 inside, 2 outside.
  uint8_t pos = 0;
};

using Recipe = std::variant<FillRecipe, StrokeRecipe>;

// Why `tessellate` gave no mesh.
enum class TessFailure : uint8_t { Cancelled, Failed };

class PathShape {
 public:
  // The shape of `recipe` flattened at `tolerance` (shape units), or none when the geometry has
  // no bounds or a bound is not finite.
  static std::shared_ptr<const PathShape> create(Recipe recipe, double tolerance);

  const Recipe& recipe() const { return recipe_; }
  // min x, min y, max x, max y; always finite.
  const geom::Box& bounds() const { return bounds_; }
  // FNV-1a over the tolerance and every input of the recipe: equal exactly when both are.
  uint64_t key() const { return key_; }
  double tolerance() const { return tolerance_; }

  // Whether tessellation may run inline on the render thread.
  bool cheap() const;
  // The mesh, built through the fill and stroke mesh builders; `cancel` is polled while working.
  std::expected<Mesh, TessFailure> tessellate(const CancelCheck& cancel) const;

  // The draw-list builder's request: the mesh when ready; nothing while a job is out; a cheap
  // shape within budget is tessellated inline (a failure becomes an empty mesh); any other is
  // marked queued and `send` set, and the caller posts a mesh job.
  std::shared_ptr<const Mesh> mesh_or_queue(bool budget_spent, bool& send) const;
  // Stores a worker's mesh (always Ready afterwards).
  void set_mesh(std::shared_ptr<const Mesh> mesh) const;
  // A mesh job answered without a mesh: a queued shape goes back to empty.
  void no_mesh() const;
  // The mesh if ready; never starts work.
  std::shared_ptr<const Mesh> ready_mesh() const;
  MeshState mesh_state() const;

  // The share of the bounds the shape covers (0..1), 0.5 when it cannot be estimated; computed
  // once on a 32 × 32 mask.
  float coverage() const;

  // Use `create`.
  PathShape(Recipe recipe, const geom::Box& bounds, uint64_t key, double tolerance);

 private:
  float compute_coverage() const;

  Recipe recipe_;
  geom::Box bounds_;
  uint64_t key_;
  double tolerance_;
  mutable MeshCell mesh_;
  mutable std::once_flag coverage_once_;
  mutable float coverage_ = 0.5f;
};

}  // namespace pelm::engine
