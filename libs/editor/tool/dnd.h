// The drop rules the canvas drag shares with the layers panel: the nesting limit of a drop
// target, turning a flow slot found in the previewed scene into a child index of the scene at the
// press (`slot_at_press`), the flowing siblings between which the insertion line goes
// (`flow_line`) and what a drag works out once about its moved elements (`MovedSet`).
//
//   MovedSet m = moved_set(s, s.txn->base_index, base_nodes);   // once per drag
//   if (!within_nesting(frame_depth, m.height)) ...             // not a drop target
//   uint64_t at = slot_at_press(s.index, s.txn->base_index, frame, slot);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/model/document.h"
#include "editor/session/index.h"
#include "geom/path/pt.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::tool {

// What a move drag knows about its moved elements from the scene at its start.
struct MovedSet {
  std::vector<doc::Id> ids;
  // Each moved element's container (its nearest ancestor that is not a group, mask or boolean;
  // none: the top level), in the order of `ids`.
  std::vector<std::optional<doc::Id>> containers;
  std::vector<bool> in_flow;
  uint64_t height = 0;        // the largest subtree height among them
  bool in_instance = false;   // some moved element lies inside an instance's content
  // Masters of the instances inside the moved subtrees.
  std::vector<doc::Id> masters;
  // The frames that may take the moved elements, front-most first, with their nodes at the
  // start: visible, unlocked, outside the moved subtrees, within the nesting limit and free of
  // component cycles. A drag step only tests these against the pointer.
  std::vector<std::pair<uint64_t, doc::Id>> frames;
};

// Works out the set from the moved nodes of `index` (the scene at the drag's start).
MovedSet moved_set(const session::Session& s, const session::SceneIndex& index,
                   std::span<const uint64_t> nodes);

// Whether a frame at `depth` may take subtrees whose deepest element lies `height` levels below
// their roots without any element ending deeper than the document allows.
bool within_nesting(uint64_t depth, uint64_t height);

// Whether the frame at `node` of the current scene may take the moved elements: not inside an
// instance's content (unless it is a slot), within the nesting limit, and no instance among them
// of a master the frame lies in.
bool can_take_moved(const session::Session& s, uint64_t node, const MovedSet& moved);

// The slot of the current scene turned into a child index of the scene at the press.
uint64_t slot_at_press(const session::SceneIndex& now, const session::SceneIndex& at_press,
                       uint64_t target, uint64_t slot);

// The children of `target` laid out by its flow, without the moved ones, in child order.
std::vector<uint64_t> flow_line(const session::SceneIndex& index, uint64_t target,
                                std::span<const doc::Id> moved);

// The insertion line across the flow at `slot` among the flowing siblings, in page coordinates.
std::array<geom::Pt, 2> insertion_line(const session::SceneIndex& index, const doc::Document& page,
                                       uint64_t target, uint64_t slot,
                                       std::span<const uint64_t> flowing);

}  // namespace pelm::editor::tool
