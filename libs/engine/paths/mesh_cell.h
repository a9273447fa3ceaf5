// The mesh state of one path shape: empty, queued for a worker, or ready. The render thread
// asks for the mesh each time it builds a draw list; a cheap shape is tessellated inline, any
// other is handed to the workers, and every job answers with a mesh or with "no mesh", which
// turns a queued shape back to empty so a later build queues it again.
//
//   bool send = false;
//   std::shared_ptr<const Mesh> m = cell.mesh_or_queue(budget_spent, is_cheap, tessellate, send);
//   if (send) { /* post a mesh job */ }
//   ... later, on the render thread: cell.set_mesh(result) or cell.no_mesh();
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/mesh/mesh.h"

namespace pelm::engine {

enum class MeshState { Empty, Queued, Ready };

class MeshCell {
 public:
  // Ready: the mesh. Queued: nothing. Empty: queued (and `send` set) when the budget is spent
  // or `cheap` answers false; otherwise tessellated inline under the lock, a failure giving an
  // empty ready mesh.
  std::shared_ptr<const Mesh> mesh_or_queue(bool budget_spent, const std::function<bool()>& cheap,
                                            const std::function<std::optional<Mesh>()>& tessellate,
                                            bool& send);
  // Stores a worker's mesh, replacing any earlier one; the state is Ready afterwards.
  void set_mesh(std::shared_ptr<const Mesh> mesh);
  // A job answered without a mesh: Queued becomes Empty; any other state stays.
  void no_mesh();
  // The mesh when ready, else nothing; never starts work.
  std::shared_ptr<const Mesh> ready_mesh() const;
  MeshState state() const;

 private:
  mutable std::mutex mu_;
  MeshState state_ = MeshState::Empty;
  std::shared_ptr<const Mesh> mesh_;
};

}  // namespace pelm::engine
