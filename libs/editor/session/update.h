// The result of any input or command: the scene deltas for the renderer, in order, and which
// panels must refresh.
//
//   Update u = session.execute(cmd).value();
//   u.merge(session.undo().value());   // deltas appended, flags ORed
#pragma once

#include <vector>

#include "doc/delta/delta.h"

namespace pelm::editor::session {

struct Update {
  std::vector<doc::delta::Delta> deltas;
  bool inspector = false;  // the page or the selection changed
  bool overlay = false;    // the editor overlay must be re-sent
  bool rows = false;       // the layer rows may have changed

  // Appends the other's deltas after these and ORs each flag.
  void merge(Update other) {
    deltas.reserve(deltas.size() + other.deltas.size());
    for (auto& d : other.deltas) deltas.push_back(std::move(d));
    inspector = inspector || other.inspector;
    overlay = overlay || other.overlay;
    rows = rows || other.rows;
  }
  bool empty() const { return deltas.empty() && !inspector && !overlay && !rows; }
};

}  // namespace pelm::editor::session
