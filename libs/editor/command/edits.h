// The paint and effect stack commands and SetProp: add, replace, convert, reorder, remove and
// duplicate fill, stroke and region-fill layers and effects on every target at once, and write
// one property addressed per element. Every check runs before the first edit, so a refusal
// changes no target; targets that lack the stack or the addressed entry are skipped.
//
//   StateMap before;
//   if (auto r = command::run_stack_edit(s, Command{AddPaint{std::nullopt, ids, stack}}, before); !r) ...
#pragma once

#include "editor/command/command.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

// Whether the command is one of the paint or effect kinds or SetProp.
bool is_stack_edit(const Command& c);
session::EditorResult<void> run_stack_edit(session::Session& s, const Command& c, session::StateMap& before);

}  // namespace pelm::editor::command
