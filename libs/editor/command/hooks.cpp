// The plug between the command set and the session driver: a Command travels in the driver's
// record, and the command set's `mutate` and `run_selection` are installed as hooks.
#include "editor/command/execute.h"
#include "editor/props/slots.h"
#include "editor/structure/clipboard.h"
#include "editor/tool/moving.h"

namespace pelm::editor::command {

// Copies the kind, label and rows flag, the edited text element and the move's ids and offsets
// into plain fields, so they can be read from the record without unwrapping the payload.
session::Command wrap(Command c) {
  session::Command out;
  out.kind = c.kind();
  out.label = c.label();
  out.changes_rows = c.changes_rows();
  if (const auto* t = std::get_if<EditText>(&c.v)) out.text_element = t->id;
  if (const auto* m = std::get_if<MoveBy>(&c.v)) {
    out.move_ids = m->ids;
    out.dx = m->dx;
    out.dy = m->dy;
  }
  // The move comes last because the reads above need c whole; m->ids was copied, so the payload
  // keeps its own ids.
  out.payload = std::move(c);
  return out;
}

// Null when the payload is empty or holds another type; otherwise the pointer aims into the record
// and lasts only while that payload does.
const Command* unwrap(const session::Command& c) {
  return std::any_cast<Command>(&c.payload);
}

// Hooks in base that are not assigned here carry over unchanged, unless install_slot_hooks, which
// runs last on the same object, sets them.
std::shared_ptr<session::Hooks> with_commands(session::Hooks base) {
  auto hooks = std::make_shared<session::Hooks>(std::move(base));
  hooks->mutate = [](session::Session& s, const session::Command& record, session::StateMap& before,
                     std::vector<session::Step>& steps) -> session::EditorResult<void> {
    const Command* c = unwrap(record);
    if (!c) return std::unexpected(session::EditorError::NotAvailable{"this command"});
    return mutate(s, *c, before, steps);
  };
  hooks->run_selection =
      [](session::Session& s,
         const session::Command& record) -> session::EditorResult<session::Update> {
    const Command* c = unwrap(record);
    if (!c) return std::unexpected(session::EditorError::NotAvailable{"this command"});
    return run_selection(s, *c);
  };
  hooks->transform_targets_of = [](const session::SceneIndex& index,
                                   const std::vector<doc::Id>& ids) {
    return moving::transform_targets_of(index, ids);
  };
  hooks->settle_moving = [](session::Session& s, const std::vector<uint64_t>& moved) {
    return moving::settle_moving(s, moved);
  };
  hooks->delete_selection = [](session::Session& s) { return structure::delete_selection(s); };
  props::install_slot_hooks(*hooks);
  return hooks;
}

}  // namespace pelm::editor::command
