// Tree surgery: the record of structural changes (`Step`) and the operations that take subtrees
// out of a page with their places and put copies back at those places, which undo, redo, previews
// and agent batches replay in either direction; and what the journal, previews and settling derive
// from a list of steps.
//
//   std::vector<Placed> out = take(page, index, {3, 7});   // with parents and positions
//   steps.push_back(Step{Step::Take{out}});
//   std::vector<size_t> lost = put(page, out);             // undo: copies go back in place
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "doc/model/document.h"
#include "editor/session/ids.h"
#include "editor/session/index.h"
#include "editor/session/state.h"

namespace pelm::editor::session {

// One subtree taken out of, or put into, a page: its parent (none for the top-level list), the
// subtree, and its position among the parent's children when taken (counting every child).
struct Placed {
  std::optional<doc::Id> parent;
  doc::Element element;
  uint64_t index = 0;
};

// The design-system files one change touched: (name, text before, text after); a missing text
// means the file did not exist on that side.
struct StylesChange {
  std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>>
      files;

  // The (name, text) list of one side.
  std::vector<std::pair<std::string, std::optional<std::string>>> texts(bool after) const;
};

struct Step {
  struct States {
    StateMap before;
    StateMap after;
  };
  struct Put {
    std::vector<Placed> items;
  };
  struct Take {
    std::vector<Placed> items;
  };
  struct Styles {
    StylesChange change;
  };
  struct Header {
    doc::CanvasHeader before;
    doc::CanvasHeader after;
  };
  std::variant<States, Put, Take, Styles, Header> v;
};

// One item of a step outline.
struct ShapeEntry {
  std::optional<doc::Id> parent;
  doc::Id id;
  bool inserted = false;
  uint64_t index = 0;
  friend bool operator==(const ShapeEntry&, const ShapeEntry&) = default;
};

// Takes out the subtrees of the given nodes (a node inside another taken node goes with it), in
// document order. Nodes that no longer match the page are skipped.
std::vector<Placed> take(doc::Document& doc, const SceneIndex& index,
                         std::span<const uint64_t> nodes);
// `take` for element ids, through a fresh shape index (for when the session's index is stale).
std::vector<Placed> take_ids(doc::Document& doc, const IdSet& ids);

// Puts copies of the items back at their places; the items are kept. Returns the positions in
// `placed` of the items whose parent is not in the page, which were not put anywhere.
std::vector<size_t> put(doc::Document& doc, std::span<const Placed> placed);

// Inserts copies of items of one parent into its child list: an ascending batch that fits is
// merged in one pass; otherwise each goes in turn at the smaller of its index and the length.
void insert_all(std::vector<doc::Element>& children, std::span<const Placed* const> items);
void insert_all(std::vector<doc::Element>& children, std::span<const Placed> items);

// The state before the first of the steps of every element they touch.
StateMap first_states(std::span<const Step> steps);
// Ids both taken out and put in by the steps (moves), ascending; empty unless the steps hold at
// least one Put and one Take.
std::vector<doc::Id> rewritten(std::span<const Step> steps);
// The re-inserted elements that also changed content, with their earliest state.
StateMap rewritten_states(std::span<const Step> steps, const std::function<bool(doc::Id)>& present,
                          const StateMap& touched);
std::vector<ShapeEntry> shape(std::span<const Step> steps);
IdSet root_ids(std::span<const Placed> placed);

}  // namespace pelm::editor::session
