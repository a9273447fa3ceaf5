// Settling after edits: the one call that ends every command, preview, undo, redo and cancel. It
// brings the layout, the pinned children, the stored oriented boxes and the scene index up to date
// and answers the deltas for the render engine. Three roads: a full layout; settling in place
// (the tree kept its shape: only the chains above changed elements are laid out again and only
// changed nodes refreshed); settling a reshaped tree (elements added, removed or moved between
// parents). The incremental roads give what the full one gives; whatever they cannot do falls
// back to it. Nothing here fails.
//
//   auto hooks = editor::standard_hooks();   // with_settling over the command set
//   std::vector<Delta> d = structure::settle_with(s, before, &touched, 1, /*in_place=*/true);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "doc/delta/delta.h"
#include "doc/layout/measure.h"
#include "doc/layout/results.h"
#include "editor/session/index.h"
#include "editor/session/session.h"
#include "editor/session/state.h"
#include "editor/structure/scene.h"

namespace pelm::editor::structure {

enum class SettlePath : uint8_t { Full, InPlace, Reshaped };

// How often each road and each delta walk ran (read by tests and benchmarks).
struct SettleCounts {
  uint64_t full = 0;
  uint64_t in_place = 0;
  uint64_t reshaped = 0;
  uint64_t refreshed = 0;  // deltas of a settle in place
  uint64_t same_shape = 0;
  uint64_t ordered = 0;
  uint64_t general = 0;
  uint64_t full_scene = 0;
  uint64_t relayout_fallbacks = 0;  // incremental relayouts that became a full layout
  uint64_t relaid_nodes = 0;        // nodes handed to incremental relayouts
  uint64_t refreshed_nodes = 0;     // index nodes re-derived by settles in place
  uint64_t pin_rounds = 0;
  uint64_t obb_refreshes = 0;  // elements given a new oriented box
};

// Settles the page. `before`: the prior states of what changed; `touched`: the command's map,
// into which settling records what it changes itself (pins, oriented boxes), or null for undo,
// redo and cancel. `record`: 0 keeps oriented boxes, 1 refreshes them against the layout before
// this settle, 2 against the open gesture's base layout. `in_place`: the tree kept its shape.
std::vector<doc::delta::Delta> settle_with(session::Session& s, const session::StateMap& before,
                                           session::StateMap* touched, uint8_t record,
                                           bool in_place, SettleCounts* counts = nullptr);

// The session's text measurer behind its measure cache, as every settling layout uses it.
doc::layout::CachedMeasurer with_measurer(session::Session& s);

// Lays out again the elements at `nodes` (of the session's index, or of `index` when given) and
// whatever they move; answers the ids whose placement changed, or none when a full layout was
// computed instead. Earlier placements are recorded into `old` (the first one per id stays).
std::optional<std::vector<doc::Id>> relayout_into(
    session::Session& s, const session::SceneIndex& index, std::span<const uint64_t> nodes,
    const std::vector<doc::Id>& removed, OldPlacements& old, SettleCounts* counts = nullptr);

// Relayout, then refresh the index nodes that changed (with `refresh`), merged into `refreshed`.
void relayout_and_refresh(session::Session& s, std::span<const uint64_t> nodes, OldPlacements& old,
                          std::vector<uint64_t>& refresh, session::Refreshed& refreshed,
                          SettleCounts* counts = nullptr);

// Gives rotated elements among `nodes` whose placement changed from `old` a new oriented box (none
// for a rotation of 0 or 360 after rounding); prior states go into `record_into`. Answers the
// nodes whose element changed.
std::vector<uint64_t> refresh_obb_of(doc::Document& doc, const session::SceneIndex& index,
                                     const doc::layout::Layout& layout, const Placements& old,
                                     session::StateMap& record_into,
                                     const std::vector<uint64_t>& nodes);

// The end of every settle: the delta self-check, then (after a full or reshaped settle) the
// selection and the element references pruned to what the index holds.
void settled(session::Session& s, std::span<const doc::delta::Delta> deltas, bool text_touched,
             bool recheck_selection);

// Installs the real settle and fitting into a hook set; `counts`, when given, counts the roads.
std::shared_ptr<session::Hooks> with_settling(std::shared_ptr<session::Hooks> hooks,
                                              std::shared_ptr<SettleCounts> counts = nullptr);

}  // namespace pelm::editor::structure
