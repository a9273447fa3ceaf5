/*
 * Screens the numbers and texts a command carries, giving back either success or an error that
 * names the field at fault. The range tests rest on one shared limit, and the network check reuses
 * the plain coordinate check, so a bad handle fails just as a bad x does.
 */
#include "editor/command/checks.h"

#include "editor/internal/round.h"
#include "editor/project/internal/text.h"

namespace pelm::editor::command {

using session::EditorError;

session::EditorResult<void> check_coord(std::string_view field, double v) {
  if (!internal::within(v, LIMIT)) return std::unexpected(EditorError::NotFinite{field, v});
  return {};
}

session::EditorResult<void> check_size(std::string_view field, double v) {
  if (!internal::size_within(v, LIMIT)) return std::unexpected(EditorError::NotFinite{field, v});
  return {};
}

// Stops at the first bad number, nodes before edges; an empty network passes.
session::EditorResult<void> check_network(const doc::VectorNetwork& net) {
  for (const doc::VNode& n : net.nodes) {
    if (auto r = check_coord("node x", n.x); !r) return r;
    if (auto r = check_coord("node y", n.y); !r) return r;
  }
  for (const doc::VEdge& e : net.edges)
    for (double v : {e.ha.first, e.ha.second, e.hb.first, e.hb.second})
      if (auto r = check_coord("handle", v); !r) return r;
  return {};
}

session::EditorResult<void> check_utf8(std::string_view field, std::string_view text) {
  if (!project::internal::valid_utf8(text))
    return std::unexpected(EditorError::WrongValueKind{field});
  return {};
}

}  // namespace pelm::editor::command
