// Embedding an instance: the first sync of an instance row that has no content of its own. The
// root takes its master's properties except those the row itself writes (those become
// overrides), its content is built from the master's children, and the override rows beneath
// it are applied to the layers they name. `written` tells which categories a row's keys write;
// `override_target::path` finds the layer an override row aims at.
//
//   IdSet used;
//   doc::Element done = embed(row, master_snapshot, index, used);  // put in place of `row`
//   std::vector<size_t> at;
//   if (override_target::path(mirror, target, false, at)) apply_row(row, layer_at(mirror, at));
#pragma once

#include <cstddef>
#include <vector>

#include "doc/model/element.h"
#include "editor/component/cats.h"
#include "editor/component/structure.h"

namespace pelm::editor::component {

// The categories the element's row writes, from its kept key order. Some keys ("rot", "skew",
// "flip", "hidden", "p", "pin", "abs", "ext", "name") count only below the instance root.
Cats written(const doc::Element& el, bool root);

namespace override_target {
// Whether `layer`'s subtree holds the layer `target` names, matching by mirror reference (or by
// own id / text content when `by_own_id`). On success `at` holds the child indices from `layer`
// down to it (empty: `layer` itself); on failure `at` is as it was. Slots are not searched.
bool path(const doc::Element& layer, const doc::Target& target, bool by_own_id, std::vector<size_t>& at);
}  // namespace override_target

// Applies the override row `row` to its target layer `t`: text merge or vector payload, the
// properties its keys name, slot content, and the categories it writes recorded as overrides.
void apply_row(const doc::Element& row, doc::Element& t);

// The embedded form of the instance `instance` from the snapshot `master` (the shown variant for
// a set). New mirror ids avoid the page (`index`) and `used`.
doc::Element embed(const doc::Element& instance, const doc::Element& master, const session::SceneIndex& index,
                   IdSet& used);

}  // namespace pelm::editor::component
