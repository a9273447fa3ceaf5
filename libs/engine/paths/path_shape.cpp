/*
 * Turns a recipe into a shared shape with finite bounds and a hash key, then serves its mesh and
 * coverage on request. `create` works out the bounds first and gives up without them, so a shape
 * made through it has a usable box. The recipe stays fixed afterwards; the mesh cell and the
 * coverage value are the parts that change behind the const methods, guarded by the cell's mutex
 * and a once flag.
 */
#include "engine/paths/path_shape.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/internal/le_hash.h"
#include "engine/paths/cost.h"
#include "geom/boolean/operand.h"

namespace pelm::engine {
namespace {

void grow(std::optional<geom::Box>& acc, const geom::Box& b) {
  if (!acc) {
    acc = b;
    return;
  }
  (*acc)[0] = std::min((*acc)[0], b[0]);
  (*acc)[1] = std::min((*acc)[1], b[1]);
  (*acc)[2] = std::max((*acc)[2], b[2]);
  (*acc)[3] = std::max((*acc)[3], b[3]);
}

std::optional<geom::Box> recipe_bounds(const Recipe& recipe) {
  std::optional<geom::Box> box;
  if (const auto* fill = std::get_if<FillRecipe>(&recipe)) {
    for (const geom::Path& p : fill->paths)
      if (std::optional<geom::Box> b = p.bounds()) grow(box, *b);
    return box;
  }
  const auto& stroke = std::get<StrokeRecipe>(recipe);
  box = stroke.path.bounds();
  if (!box) return box;
  const double w = stroke.width;
  // A zero, negative or non-finite width leaves the bare path bounds, so it cannot turn the box
  // inside out or make it NaN.
  if (w > 0 && std::isfinite(w)) {
    // NaN is tested first because `std::max(NaN, 1.5)` would return NaN. The margin is at least
    // three widths: width 4 with miter 1 gives max(6, 12) = 12, and with miter 5 it gives 20. An
    // infinite miter makes the box infinite, and `create` then returns none.
    const double miter = std::isnan(stroke.style.miter) ? 1.5 : std::max(stroke.style.miter, 1.5);
    const double g = std::max(w * miter, 3 * w);
    *box = {(*box)[0] - g, (*box)[1] - g, (*box)[2] + g, (*box)[3] + g};
  }
  return box;
}

void hash_path(internal::Fnv& h, const geom::Path& p) {
  // Starts from the running hash and hands the state back, so the path extends what was hashed
  // before it instead of replacing it.
  geom::Fnv g{h.value};
  p.hash_into(g);
  h.value = g.state;
}

void hash_style(internal::Fnv& h, const geom::StrokeStyle& s) {
  h.f64(s.width);
  h.byte(uint8_t(s.pos));
  h.u64(uint64_t(s.join));
  h.f64(s.miter);
  // Presence and length go in before the values, so a missing dash list and an empty one hash
  // differently.
  h.u64(s.dash ? 1 : 0);
  if (s.dash) {
    h.u64(s.dash->size());
    for (double d : *s.dash) h.f64(d);
  }
  h.u64(s.dashcap ? 1 : 0);
  if (s.dashcap) h.u64(uint64_t(*s.dashcap));
  h.u64(s.caps ? 1 : 0);
  if (s.caps) {
    h.u64(uint64_t(s.caps->first));
    h.u64(uint64_t(s.caps->second));
  }
}

uint64_t shape_key(const Recipe& recipe, double tolerance) {
  internal::Fnv h;
  h.f64(tolerance);
  if (const auto* fill = std::get_if<FillRecipe>(&recipe)) {
    h.byte(0);
    for (const geom::Path& p : fill->paths) hash_path(h, p);
    return h.value;
  }
  const auto& s = std::get<StrokeRecipe>(recipe);
  h.byte(1);
  hash_path(h, s.path);
  h.u64(s.caps.size());
  for (const geom::CapPair& c : s.caps) {
    h.u64(uint64_t(c.first));
    h.u64(uint64_t(c.second));
  }
  hash_style(h, s.style);
  h.f64(s.width);
  h.byte(s.pos);
  return h.value;
}

}  // namespace

PathShape::PathShape(Recipe recipe, const geom::Box& bounds, uint64_t key, double tolerance)
    : recipe_(std::move(recipe)), bounds_(bounds), key_(key), tolerance_(tolerance) {}

std::shared_ptr<const PathShape> PathShape::create(Recipe recipe, double tolerance) {
  std::optional<geom::Box> box = recipe_bounds(recipe);
  if (!box || !std::all_of(box->begin(), box->end(), [](double v) { return std::isfinite(v); }))
    return nullptr;
  // The key must be taken here, before the recipe is moved into the shape.
  const uint64_t key = shape_key(recipe, tolerance);
  return std::make_shared<const PathShape>(std::move(recipe), *box, key, tolerance);
}

bool PathShape::cheap() const {
  const double t = tolerance_;
  if (const auto* fill = std::get_if<FillRecipe>(&recipe_)) {
    if (fill->paths.size() == 1) return fill_is_cheap(fill->paths, t);
    return fill_is_cheap(fill->paths,
                         [t](const geom::Path& p) { return geom::path_tolerance(p, t); });
  }
  const auto& s = std::get<StrokeRecipe>(recipe_);
  return stroke_is_cheap(s.path, s.style.dash ? &*s.style.dash : nullptr, s.pos, t);
}

std::shared_ptr<const Mesh> PathShape::mesh_or_queue(bool budget_spent, bool& send) const {
  return mesh_.mesh_or_queue(
      budget_spent, [this] { return cheap(); },
      [this]() -> std::optional<Mesh> {
        // This runs inline while the cell's lock is held, so it is never cancelled and must not
        // touch `mesh_`. A failure becomes an empty ready mesh and is not tried again.
        std::expected<Mesh, TessFailure> m = tessellate(never());
        if (!m) return std::nullopt;
        return std::move(*m);
      },
      send);
}

void PathShape::set_mesh(std::shared_ptr<const Mesh> mesh) const { mesh_.set_mesh(std::move(mesh)); }

void PathShape::no_mesh() const { mesh_.no_mesh(); }

std::shared_ptr<const Mesh> PathShape::ready_mesh() const { return mesh_.ready_mesh(); }

MeshState PathShape::mesh_state() const { return mesh_.state(); }

float PathShape::coverage() const {
  // Threads that ask at the same time wait for the first one to finish, so the value is complete
  // when it is read.
  std::call_once(coverage_once_, [this] { coverage_ = compute_coverage(); });
  return coverage_;
}

}  // namespace pelm::engine
