// Helpers shared by the command driver, gesture previews and the moving preview.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "editor/session/session.h"

namespace pelm::editor::session {

// Writes states back into their elements, found through `index` (elements it no longer finds
// are skipped).
void write_states(doc::Document& doc, const SceneIndex& index, const StateMap& states);

// The replay hook that installs the design systems of one side of a change.
StylesHook styles_hook(Session& s);

// Whether an id has a node in `index`.
std::function<bool(doc::Id)> present_in(const SceneIndex& index);

// Keeps a legacy fit in the command's entry: before its structural steps when there are any,
// else folded into `touched` (the fit came first, so its before-states win). Returns the fit's
// after-states when it was folded.
std::optional<StateMap> put_first(std::optional<Step> fit, StateMap& touched,
                                  std::vector<Step>& steps);

// The fast road of a plain "Move" preview; none when the move must take the full road.
std::optional<EditorResult<Update>> moving_preview(Session& s, const Command& cmd);

}  // namespace pelm::editor::session
