// Cutting and loosening the link between instances and their masters. Detaching turns an
// instance root into a plain element that keeps what it shows; unlinking strips the mirror
// bookkeeping ("mref", "ov", "slot") from layers that stop being mirrors; freezing records as
// overrides every difference an instance shows against its master, so that a later sync keeps it.
//
//   detach_root(el);                                   // kind from the recorded head, links gone
//   command::edit::detach_root(doc, index, before, n); // the same as an edit, recorded in `before`
//   unlink_pasted(copied_root);                        // the clipboard's copies
//   freeze_nested(doc, layout, nested_in(index, n), before);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "doc/model/element.h"
#include "editor/session/state.h"

namespace pelm::doc {
struct Document;
}
namespace pelm::doc::layout {
struct Layout;
}
namespace pelm::editor::session {
struct SceneIndex;
}

namespace pelm::editor::component {

// An instance takes the head kind it recorded when embedded (a frame when none); "at", "ov",
// "mref" and "projds" go with their keys (and "no-projds"). Everything else stays; the caller
// marks the element edited.
void detach_root(doc::Element& el);

// Clears "mref", "ov" and "slot" with their keys.
void unlink(doc::Element& el);
// Clears "mref" and "slot" with their keys: a nested instance keeps its "ov" and its master.
void unlink_nested(doc::Element& el);

// Strips, in a copied root's subtree, the links a copy cannot keep; instances keep their own
// content. Ids have been renewed already.
void unlink_pasted(doc::Element& root);

// Records as overrides of `layer` and its mirrors every category in which they differ from
// `source` and do not override yet; before-states go to `before`. Children are matched in order;
// the walk below a layer stops at the first child whose source is not found after the previous
// match, and does not enter slot content below the top (`nested`).
void freeze(doc::Element& layer, const doc::Element& source, bool nested, session::StateMap& before);

// Freezes each listed instance against its master (or picked variant); ids not on the page and
// instances that do not resolve are skipped.
void freeze_nested(doc::Document& doc, const doc::layout::Layout& layout, std::span<const doc::Id> ids,
                   session::StateMap& before);

// The ids of the instances in the mirrored content of the instance at `node`, at any depth, in
// index order; slot content is free and left out.
std::vector<doc::Id> nested_in(const session::SceneIndex& index, uint64_t node);

}  // namespace pelm::editor::component

namespace pelm::editor::command::edit {
// Detaches the element at `node` as an edit: true when it changed, its former state in `before`.
bool detach_root(doc::Document& doc, const session::SceneIndex& index, session::StateMap& before, uint64_t node);
}  // namespace pelm::editor::command::edit
