/*
 * Turns a live session into a compact record and back. Parking first ends whatever is in progress,
 * then prints the page and moves or copies out the lasting state. Unparking parses that text,
 * opens a new session on it and lays the saved state over it; ids are checked against the new
 * index, which exists only from then on.
 */
#include "editor/session/parked.h"

#include "doc/bl/parse.h"
#include "doc/bl/print.h"

namespace pelm::editor::session {

Parked park(Session&& s) {
  // This must precede the print below, or a half-done preview would become part of the page's
  // text.
  if (s.txn) (void)s.cancel();
  // An open batch would otherwise lose its set-aside redo entries and leave the journal's mark
  // set for ever, after which nothing would be trimmed.
  if (s.batch) (void)s.cancel_batch();
  (void)s.end_modes();
  s.reset_gesture();
  Parked p;
  p.text = doc::bl::print(s.document);
  p.journal = std::exchange(s.journal, Journal{});
  p.selection = s.selection.ids;
  p.expanded = std::exchange(s.expanded, IdSet{});
  p.entered = s.entered;
  p.clock = std::move(s.clock);
  p.clock.autosave_failures = 0;
  p.clock.autosave_retry_at.reset();
  p.tool_settings = s.tool_settings;
  p.tool = s.tool;
  p.is_design_file = s.is_design_file;
  p.design_systems = std::exchange(s.design_systems, DesignSystems{});
  p.saved_design_systems = std::move(s.saved_design_systems);
  // Takes over what is left of the session, so it is freed here and not when the caller's object
  // dies.
  Session released = std::move(s);
  return p;
}

std::expected<Session, UnparkError> unpark(Parked p,
                                           std::shared_ptr<doc::layout::TextMeasurer> measurer,
                                           std::shared_ptr<const Hooks> hooks) {
  auto page = doc::bl::parse(p.text);
  if (!page) {
    std::optional<std::string> path;
    // Copied while `p` is still whole; the record itself moves into the error afterwards.
    if (p.clock.path) path = p.clock.path->string();
    return std::unexpected(UnparkError{
        EditorError{EditorError::Parse{std::move(page.error()), std::move(path)}}, std::move(p)});
  }
  Session s = Session::open(std::move(*page), std::move(measurer), std::move(hooks));
  s.journal = std::move(p.journal);
  s.expanded = std::move(p.expanded);
  s.tool_settings = p.tool_settings;
  s.tool = p.tool;
  // The cursor is not in the record; it follows from the tool.
  s.cursor = cursor_for_tool(s.tool);
  s.clock = std::move(p.clock);
  s.is_design_file = p.is_design_file;
  s.design_systems = std::move(p.design_systems);
  s.saved_design_systems = std::move(p.saved_design_systems);
  if (p.entered && s.index.get(*p.entered)) s.entered = p.entered;
  std::vector<doc::Id> kept;
  for (doc::Id id : p.selection)
    if (s.index.get(id)) kept.push_back(id);
  s.selection.set(kept);
  return s;
}

}  // namespace pelm::editor::session
