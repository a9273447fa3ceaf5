/*
 * Moves one mesh between empty, queued and ready under a single mutex, so requests and job answers
 * see a consistent state. Ready always comes with a non-null mesh, since a failure or a null
 * answer is stored as an empty one.
 */
#include "engine/paths/mesh_cell.h"

namespace pelm::engine {

std::shared_ptr<const Mesh> MeshCell::mesh_or_queue(
    bool budget_spent, const std::function<bool()>& cheap,
    const std::function<std::optional<Mesh>()>& tessellate, bool& send) {
  std::lock_guard lock(mu_);
  if (state_ == MeshState::Ready) return mesh_;
  if (state_ == MeshState::Queued) return nullptr;
  if (budget_spent || !cheap()) {
    state_ = MeshState::Queued;
    send = true;
    return nullptr;
  }
  // Runs with the lock held, so the callback must not call back into this cell: the mutex is not
  // recursive.
  std::optional<Mesh> m = tessellate();
  mesh_ = std::make_shared<const Mesh>(m ? std::move(*m) : Mesh{});
  state_ = MeshState::Ready;
  return mesh_;
}

void MeshCell::set_mesh(std::shared_ptr<const Mesh> mesh) {
  std::lock_guard lock(mu_);
  mesh_ = mesh ? std::move(mesh) : std::make_shared<const Mesh>();
  state_ = MeshState::Ready;
}

void MeshCell::no_mesh() {
  std::lock_guard lock(mu_);
  if (state_ == MeshState::Queued) state_ = MeshState::Empty;
}

std::shared_ptr<const Mesh> MeshCell::ready_mesh() const {
  std::lock_guard lock(mu_);
  return state_ == MeshState::Ready ? mesh_ : nullptr;
}

MeshState MeshCell::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

}  // namespace pelm::engine
