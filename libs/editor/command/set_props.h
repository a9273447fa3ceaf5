// SetProps: writes (element, property, value) triples as one command. A first pass checks every
// triple (known element, a number the property takes, a sizing choice the element offers) so that
// a refusal changes nothing; the second pass writes them: position, size and rotation through the
// geometry road, everything else through the property model, skipping values already held. A Fill
// sizing first fixes an auto-layout parent that hugs on that axis at its current size.
//
//   StateMap before;
//   auto r = command::set_props(s, {{id, PropPath{PathCase::Opacity}, Value::Number{0.5}}}, before);
//   // "fill sizing (only inside auto layout) is not available here", ...
#pragma once

#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "editor/props/path.h"
#include "editor/props/value.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

using Triple = std::tuple<doc::Id, props::PropPath, props::Value>;

session::EditorResult<void> set_props(session::Session& s, std::span<const Triple> triples,
                                      session::StateMap& before);

// Before a child's width or height sizing becomes Fill: an auto-layout parent that hugs on that
// axis (and on its cross axis, only when no other flowing child keeps it hugging) is fixed at its
// laid-out size. Does nothing for any other triple.
void fix_hugging_parent(session::Session& s, session::StateMap& before, uint64_t node,
                        const props::PropPath& path, const props::Value& value);

// `n` fresh layer ids that no layer of the page uses (an empty list for 0). Callers take them
// from the end.
std::vector<doc::Id> layer_ids(const session::Session& s, size_t n);

// The sizing choices one axis offers, as a mask: bit 0 Fixed, bit 1 Hug, bit 2 Fill.
uint8_t sizing_mask(const session::Session& s, uint64_t node, bool width);
// For each mask, the choices whose bit is set, in the order Fixed, Hug, Fill.
std::pair<std::vector<props::Sizing>, std::vector<props::Sizing>> sizing_options(uint8_t mask_w,
                                                                                 uint8_t mask_h);

}  // namespace pelm::editor::command
