// The structural primitives that add elements to a page and take them away: `create` (run a
// Create command: check the box, parent and id, build the element, insert it and select it),
// `insert` (the one way prepared subtrees enter a page, recording the step undo reverses),
// `delete_ids`, `outermost` (ids reduced to the outermost distinct elements in document order),
// `check_depth` (the nesting limit for subtrees about to be inserted) and `place_of` (where a
// node lies relative to component instances). Every walk keeps its own work list.
//
//   std::vector<session::Step> steps;
//   if (auto r = structure::create(session, cmd, steps); !r) return r;
//   auto nodes = structure::outermost(session.index, ids);      // document order, no nesting
//   if (auto r = structure::check_depth(depth, roots); !r) return r;
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "editor/command/command.h"
#include "editor/session/session.h"
#include "editor/session/tree.h"

namespace pelm::editor::structure {

inline constexpr uint64_t MAX_DEPTH = 1024;

// The notice delete leaves when it keeps an instance's layers.
inline constexpr std::string_view INSTANCE_LAYERS_NOTICE =
    "An instance's layers belong to its component: hide them, or detach the instance";

// Where a node lies: outside every instance (content held in a slot on the way up counts as
// outside), the node is an instance, or inside an instance's content.
enum class Place : uint8_t { Outside, Instance, InsideInstance };
Place place_of(const session::SceneIndex& index, uint64_t node);
// The same through the session's component hook when one is installed.
Place place_in(const session::Session& s, uint64_t node);

// Frame, Group, AutoLayout, Mask and Boolean take children.
bool is_container(session::Kind kind);

// Fails with "element nested <n> levels deep; at most 1024" as soon as an element of the roots
// (at depth `base` + 1) or a descendant lies deeper than 1024. No roots pass.
session::EditorResult<void> check_depth(uint64_t base, std::span<const doc::Element> roots);

// The nodes of the ids, outermost first in document order, repeats and nested ones dropped;
// "no element <id>" for an id not on the page.
session::EditorResult<std::vector<uint64_t>> outermost(const session::SceneIndex& index,
                                                       std::span<const doc::Id> ids);

// Puts the subtrees at their places (an index past the end appends) and records one insert step.
// An empty list does nothing.
void insert(session::Session& s, std::vector<session::Placed> placed,
            std::vector<session::Step>& steps);

// Runs a Create command; the selection becomes the new element.
session::EditorResult<void> create(session::Session& s, const command::Create& c,
                                   std::vector<session::Step>& steps);

// Runs a Delete command: every id must exist; layers of instances are kept (with a notice when
// nothing else was listed); the rest is taken out with one take step.
session::EditorResult<void> delete_ids(session::Session& s, std::span<const doc::Id> ids,
                                       std::vector<session::Step>& steps);

}  // namespace pelm::editor::structure
