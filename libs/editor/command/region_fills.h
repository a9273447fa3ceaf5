// Region fills: the fill stacks a vector keeps for the closed regions of its network, and the
// region branches of the paint commands. Region numbers are 1-based; entries the commands add stay
// in ascending number.
//
//   auto lists = region_fills::lists_mut(network, regions, true);
//   for (auto* list : lists) list->push_back(layer);
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "editor/command/command.h"
#include "editor/props/path.h"
#include "editor/session/session.h"

namespace pelm::editor::command {
namespace region_fills {

using Entries = std::vector<std::pair<uint32_t, std::vector<doc::FillLayer>>>;

// The addressed fill lists in entry order; with `create`, a missing entry of one region is added.
std::vector<std::vector<doc::FillLayer>*> lists_mut(doc::VectorNetwork& network, const props::Regions& regions,
                                                    bool create);
// Drops the addressed entries the edit emptied; `lengths` are the (number, length) pairs before it.
void drop_emptied(Entries& entries, const props::Regions& regions,
                  std::span<const std::pair<uint32_t, size_t>> lengths);

}  // namespace region_fills

// The vector targets of the ids; for one region only the vectors that have it.
session::EditorResult<std::vector<uint64_t>> region_nodes(const session::Session& s, std::span<const doc::Id> ids,
                                                          const props::Regions& regions);

// A copy of a fill layer: `id` when the layer has an id, `param_id` for inner-shadow or inner-glow
// parameters that carry one.
doc::FillLayer copy_fill(const doc::FillLayer& layer, doc::Id id, doc::Id param_id);

session::EditorResult<void> add_region_fill(session::Session& s, const AddPaint& c, const props::Regions& r,
                                            session::StateMap& before);
session::EditorResult<void> set_region_paint(session::Session& s, std::span<const doc::Id> ids, uint64_t index,
                                             const props::Regions& r, const doc::Paint* paint,
                                             std::optional<uint8_t> kind, session::StateMap& before);
session::EditorResult<void> move_region_fill(session::Session& s, const MovePaint& c, const props::Regions& r,
                                             session::StateMap& before);
session::EditorResult<void> remove_region_fill(session::Session& s, const RemovePaint& c, const props::Regions& r,
                                               session::StateMap& before);
session::EditorResult<void> duplicate_region_fill(session::Session& s, const DuplicatePaint& c,
                                                  const props::Regions& r, session::StateMap& before);

}  // namespace pelm::editor::command
