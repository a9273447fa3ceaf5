// The design-system scope of layers: the brand and modes every token on a layer resolves in. The
// canvas has a scope (the default design system's `active` statement and the page header's
// `designSystem`); each layer with a design-system binding enters it on top of its parent's scope.
//
//   DsScope canvas = props::canvas_scope(session);
//   DsScope here = props::scope_at(session, node);      // the layer's own binding included
//   DsScope picker = props::active_scope(session);      // first known selected layer, else canvas
//   auto flat = props::flatten(session, session.index, canvas, nodes);   // many layers at once
//   if (flat) for (size_t i = 0; i < nodes.size(); ++i) use(*flat->elements[i], flat->scopes[flat->positions[i]]);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/ds/scope.h"
#include "doc/model/document.h"
#include "editor/session/design_systems.h"
#include "editor/session/session.h"

namespace pelm::editor::props {

// The scope of a canvas with this header under these design systems. The modes come from the
// "default" file's `active` statement; the brand from that statement when it names one, else
// from the header's `designSystem`. A brand of white space alone is no brand; any other brand
// is kept as written.
doc::ds::DsScope canvas_scope_with(const session::DesignSystems& ds, const doc::CanvasHeader& header);
// `canvas_scope_with` of the session's design systems and its page's header.
doc::ds::DsScope canvas_scope(const session::Session& s);

// The scope in force at a valid scene-index node, its own binding included.
doc::ds::DsScope scope_at(const session::Session& s, uint64_t node);
// `scope_at` of the layer's node; none for an id the scene index does not know.
std::optional<doc::ds::DsScope> scope_of(const session::Session& s, doc::Id id);
// `scope_at` of the first selected layer the index knows, in selection order; else the canvas
// scope.
doc::ds::DsScope active_scope(const session::Session& s);

// The elements and scopes of many layers. `scopes[0]` is the canvas scope and every binding
// entered on the way adds one entry; `positions[i]` is the scope of `elements[i]`, the i-th
// requested node.
struct Flat {
  std::vector<const doc::Element*> elements;
  std::vector<uint32_t> positions;
  std::vector<doc::ds::DsScope> scopes;
};

// The layers' elements and scopes, walking each ancestor once for all of them (each binding is
// entered once); none when an element on a walked chain cannot be found.
std::optional<Flat> flatten(const session::Session& s, const session::SceneIndex& index,
                            const doc::ds::DsScope& canvas, std::span<const uint64_t> nodes);

}  // namespace pelm::editor::props
