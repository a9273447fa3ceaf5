// Running commands against a session: `mutate` validates one page-changing command and carries
// it out, `run_selection` runs the nine selection kinds, `edit` is the one road by which a
// command changes a single element's own fields, and `set_property` runs SetField. `with_commands`
// installs the two entry points into a session's hooks and `wrap` turns a Command into the
// session driver's command record.
//
//   auto hooks = command::with_commands(base_hooks);      // settle, fit, component pass kept
//   Session s = Session::open(page, measurer, hooks);
//   s.execute(command::wrap(Command{Rename{"Card", id}}));
//
// Every check runs before the first change: a refused command leaves the page, the selection
// and the journal as they were. Kinds whose operations are not built yet fail with
// "<label> is not available here" before anything changes.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "editor/command/command.h"
#include "editor/session/edit.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

// Applies `change` to a copy of the element at index node `node` (never copying its children);
// keeps the copy, and the element's first previous state in `before`, only when its content
// changed. Returns whether it changed; false when the node has no element.
template <class F>
bool edit(session::Session& s, session::StateMap& before, uint64_t node, F&& change) {
  doc::Element* el = s.index.element_mut(s.document, node);
  if (!el) return false;
  return session::edit(*el, before, std::forward<F>(change));
}

session::EditorResult<void> mutate(session::Session& s, const Command& c, session::StateMap& before,
                                   std::vector<session::Step>& steps);
session::EditorResult<session::Update> run_selection(session::Session& s, const Command& c);
session::EditorResult<void> set_property(session::Session& s, std::span<const doc::Id> ids,
                                         ElementField field, const FieldValue& value,
                                         session::StateMap& before);

// The driver's record of a command: kind, label, rows flag, the edited text element and the
// command itself as payload.
session::Command wrap(Command c);
// A command carried by a driver record, or null.
const Command* unwrap(const session::Command& c);

// `base` with `mutate` and `run_selection` replaced by the command set's.
std::shared_ptr<session::Hooks> with_commands(session::Hooks base);

// Insert and Restate, run by the session core's root insertion and restating.
session::EditorResult<void> insert_roots(session::Session& s, const Insert& c,
                                         std::vector<session::Step>& steps);
session::EditorResult<void> restate(session::Session& s, const Restate& c,
                                    session::StateMap& before);

}  // namespace pelm::editor::command
