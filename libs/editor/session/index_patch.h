// Patching a scene index after the page's tree changed shape (elements taken out, put in, moved
// between parents or reordered), in place of building it again. The page is walked once against
// the index, by position where a parent's child list is unchanged; unchanged subtrees are moved
// as whole runs of nodes, so the work beyond that walk is proportional to the change. The patched
// index has the structure of `SceneIndex::build` of the page; nodes that moved, are new or sit in
// a changed child list keep stale geometry and derived flags until the caller refreshes the
// nodes listed in `dirty` against the page's layout.
//
//   std::optional<Reshape> r = patch_shape(index, page, layout);
//   if (!r) index = SceneIndex::build(page, layout);          // a repeated id: left untouched
//   else (void)index.refresh(page, layout, r->dirty);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/session/index.h"

namespace pelm::editor::session {

// What patching changed, in terms of the patched index (node indices are new ones).
struct Reshape {
  // One child of a parent whose child list changed (or of a parent that is new or whose old node
  // left with a removed ancestor), in new tree order.
  struct Child {
    uint64_t node = 0;
    uint32_t parent = 0;  // its parent's position in `parents`
    // Whether the element is still held where it was (its id was indexed and no ancestor of its
    // old node left the page); then its old parent (position in `parents`, which holds every
    // parent that lost a child) and its old sibling index.
    bool held = false;
    uint32_t old_parent = 0;
    uint32_t old_order = 0;
  };
  // A parent whose child list changed: its node (none for the top level) and the old sibling
  // indices of its old children that are still held, ascending.
  struct Parent {
    std::optional<uint64_t> node;
    std::vector<uint32_t> held;
  };

  std::vector<doc::Id> removed;  // ids that left the page, old tree order
  std::vector<doc::Id> deleted;  // the topmost of them, one per removed subtree
  std::vector<Parent> parents;
  std::vector<Child> children;  // ascending by node
  // Containers whose layout the change can alter: parents whose child list changed, parents of
  // new elements (or a new top-level element itself) and elements that changed parent.
  std::vector<uint64_t> relayout;
  // Nodes whose derived values may be stale: every node not moved as part of an unchanged subtree
  // and every listed child that changed parent. Ascending.
  std::vector<uint64_t> dirty;
  // Nodes of elements whose id was not indexed before, ascending.
  std::vector<uint64_t> fresh;
};

// Patches `index` (built from an earlier state of `doc`, without repeated ids) to the shape of
// `doc`. Answers none, leaving the index untouched, when the page now holds an id twice. New
// elements are derived against `layout`.
std::optional<Reshape> patch_shape(SceneIndex& index, const doc::Document& doc,
                                   const doc::layout::Layout& layout);

}  // namespace pelm::editor::session
