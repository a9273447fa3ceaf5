// Fitting hugging containers (groups, masks and boolean groups without a size of their own): after
// an edit moves or resizes children, the container's stored origin is moved to where its content
// begins and every child shifted back by as much, so that nothing moves on the page while the
// stored numbers stay normalised. Walks keep their own work lists.
//
//   fit_touched(s, touched, steps);                        // after a command or preview
//   std::optional<session::Step> first = fit_legacy(s, ids);  // before it
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/session/index.h"
#include "editor/session/session.h"
#include "editor/session/state.h"
#include "editor/session/tree.h"

namespace pelm::editor::structure {

// Whether the node is a group, mask or boolean group whose element hugs on both axes (or has no
// size).
bool hugging(const session::SceneIndex& index, const doc::Document& doc, uint64_t node);

namespace fit {

// For every id, the chain of hugging containers above it (itself when it is one), innermost
// first, each node once.
std::vector<uint64_t> around(const session::SceneIndex& index, const doc::Document& doc,
                             const std::vector<doc::Id>& ids);

// Fits the containers, deepest first; prior states go into `touched` (the first state of an id
// stays). True when any container reached a move.
bool fit_nodes(doc::Document& doc, const session::SceneIndex& index, std::vector<uint64_t> nodes,
               session::StateMap& touched);

}  // namespace fit

// Fits the containers above what a command changed: the ids of `touched`, the session's first
// states, and the parents and taken hugging containers of the command's tree steps.
void fit_touched(session::Session& s, session::StateMap& touched,
                 std::vector<session::Step>& steps);

// Fits the containers of `ids` before a command; the element-state step of what changed, or none.
std::optional<session::Step> fit_legacy(session::Session& s, const std::vector<doc::Id>& ids);

}  // namespace pelm::editor::structure
