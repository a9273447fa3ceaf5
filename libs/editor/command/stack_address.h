// Addressing paint and effect stacks across a selection. A command names one stack entry the way
// the inspector shows it for the first selected element; these carry that entry over to every
// target: which elements have the stack, the stored fill index behind the same fill row, the
// stored position behind the same inner-effect row, and a property path per element.
//
//   auto nodes = command::stack_nodes(s, ids, props::PaintStack{props::PaintStack::Fills{}});
//   for (auto [node, index] : command::fill_indices(s, *nodes, 1)) ...
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "editor/props/path.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

bool has_fills(session::Kind k);
bool has_strokes(session::Kind k);
bool has_inner_effects(session::Kind k);
bool has_outer_effects(session::Kind k);
// An effect slot into the fill stack (as opposed to the effect list).
inline bool is_inner(const props::EffectSlot& slot) { return slot.source != 0; }

// Every id's node in order, duplicates kept; the first unknown id is "no element <id>".
session::EditorResult<std::vector<uint64_t>> lookup_nodes(const session::Session& s,
                                                          std::span<const doc::Id> ids);
// The nodes in first-seen order with each repeat dropped.
std::vector<uint64_t> distinct(std::vector<uint64_t> nodes);

// The nodes of the ids whose kind has the fill or stroke stack, without repeats.
session::EditorResult<std::vector<uint64_t>> stack_nodes(const session::Session& s,
                                                         std::span<const doc::Id> ids,
                                                         const props::PaintStack& stack);
// Each node with the stored fill index that shows the first node's row at `index`; `index`
// itself where the rows differ or the row does not exist.
std::vector<std::pair<uint64_t, uint64_t>> fill_indices(const session::Session& s,
                                                        std::span<const uint64_t> nodes,
                                                        uint64_t index);
// Each node with its effect slot; inner slots follow the first node's inner-effect row.
std::vector<std::pair<uint64_t, props::EffectSlot>> effect_slots(const session::Session& s,
                                                                 std::span<const uint64_t> nodes,
                                                                 bool inner, uint16_t index);
// Each id with the path re-addressed for it (fill paths and inner-effect paths follow the row).
session::EditorResult<std::vector<std::pair<doc::Id, props::PropPath>>> resolve_path(
    const session::Session& s, std::span<const doc::Id> ids, const props::PropPath& path);
// The kind byte of the node's parent; 255 at the top level.
uint8_t here_parent(std::span<const session::Node> nodes, uint64_t node);

enum class StackPart : uint8_t { Fills, Strokes, Effects };
// Whether any target's stack differs from the first target's.
bool stacks_differ(const session::Session& s, std::span<const uint64_t> nodes, StackPart part);

}  // namespace pelm::editor::command
