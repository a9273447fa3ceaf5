// Copy, cut and the three pastes of a page's session. Copy and cut turn the selection into
// clipboard text (editor/clipboard); the pastes run `Paste` ("Paste"), `PasteHere` ("Paste here")
// and `PasteReplace` ("Paste to replace") through the command driver, each one undo step.
//
//   std::optional<std::string> text = structure::copy(s);   // none: nothing to copy
//   auto u = structure::paste(s, *text, view);               // Update or EditorError
//   auto v = structure::paste_at(s, *text, 10.4, -3.5);      // the clip's top-left lands at (10,
//   -4) auto w = structure::paste_replace(s, *text);             // a copy in place of each
//   selected
//
// Where "Paste" puts the elements: a copied frame pasted while it (or an earlier paste of it) is
// the one selected element goes directly above it; another selected frame takes the elements
// on top of its children; copies whose sources still lie together in one visible container go
// back into it; everything else goes to the page's top level. The elements keep their world
// placement unless their centre would fall outside the container (at the top level, outside the
// view), in which case they are centred on it at whole units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/clipboard/clip.h"
#include "editor/command/command.h"
#include "editor/session/session.h"
#include "editor/session/tree.h"

namespace pelm::editor::structure {

using clipboard::Box;

// The clipboard text of the selection: its outermost elements at their world placement, then
// the asset rows of their images; none when nothing can be copied.
std::optional<std::string> copy(const session::Session& s);
// Copy, then delete the selection ("Delete"); none (and nothing changed) when nothing is copied.
session::EditorResult<std::optional<std::pair<std::string, session::Update>>> cut(
    session::Session& s);
// Runs Delete with the selection's ids; an empty selection runs nothing.
session::EditorResult<session::Update> delete_selection(session::Session& s);

// The runners: each executes its command through the driver at the current time.
session::EditorResult<session::Update> paste(session::Session& s, std::string text,
                                             std::optional<command::View> view);
session::EditorResult<session::Update> paste_at(session::Session& s, std::string text, double x,
                                                double y);
session::EditorResult<session::Update> paste_replace(session::Session& s, std::string text);

// The commands' execution, appending their steps.
session::EditorResult<void> paste_into(session::Session& s, std::string_view text,
                                       const std::optional<command::View>& view,
                                       std::vector<session::Step>& steps);
session::EditorResult<void> paste_at_into(session::Session& s, std::string_view text, double x,
                                          double y, std::vector<session::Step>& steps);
session::EditorResult<void> paste_replace_into(session::Session& s, std::string_view text,
                                               std::span<const doc::Id> ids,
                                               std::vector<session::Step>& steps);

// Whether pasted elements may go into the node: not hidden or locked (itself or through an
// ancestor), not an instance or a directive, and not inside an instance's content unless a slot.
bool accepts_paste(const session::Session& s, uint64_t node);

// The clip's roots as subtrees under `parent` (none: the top level) from `index` on, each
// re-homed from its placement moved by `offset`. Fails on the nesting limit and on an instance
// that would end up inside its own master.
session::EditorResult<std::vector<session::Placed>> clip_items(
    const session::Session& s, std::vector<doc::Element> roots,
    std::span<const clipboard::RootPlacement> placements, std::optional<uint64_t> parent,
    uint64_t index, std::pair<double, double> offset);

// The copied roots of the nodes, tagged for other pages when the page has a reference.
std::vector<doc::Element> copied_roots(const session::Session& s, std::span<const uint64_t> nodes);

// The world-space box of the elements of the ids that are on the page (finite corners only);
// none when there is no such corner.
std::optional<Box> world_bounds(const session::Session& s, std::span<const doc::Id> ids);

}  // namespace pelm::editor::structure
