// A page that is not shown, kept compact: its text, undo journal, revisions, selection, expanded
// rows, entered container, files, tool settings and design systems. Everything else (layout,
// index, caches, text and node editing, the gesture) is rebuilt or reset when it is unparked.
//
//   Parked p = park(std::move(session));
//   auto back = unpark(std::move(p), measurer, hooks);
//   if (!back) keep(std::move(back.error().parked));   // the text no longer parses: nothing lost
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/session/session.h"

namespace pelm::editor::session {

struct Parked {
  std::string text;  // the page as Blueprint text
  Journal journal;
  std::vector<doc::Id> selection;
  IdSet expanded;
  std::optional<doc::Id> entered;
  SaveClock clock;  // paths, dirty timer, autosave delay and revisions
  ToolSettings tool_settings;
  uint8_t tool = TOOL_MOVE;
  bool is_design_file = false;
  DesignSystems design_systems;
  NamedTexts saved_design_systems;
};

// Why a parked page could not come back, with the record itself so that nothing is lost.
struct UnparkError {
  EditorError error;
  Parked parked;
};

// Cancels an open gesture, leaves text and node editing and keeps what the page needs to come
// back; the session is released.
Parked park(Session&& session);

// Reads the parked text and rebuilds the session; selected ids and the entered container that
// no longer exist are dropped. A text that does not parse gives the error and the unchanged
// record.
std::expected<Session, UnparkError> unpark(Parked parked,
                                           std::shared_ptr<doc::layout::TextMeasurer> measurer,
                                           std::shared_ptr<const Hooks> hooks);

}  // namespace pelm::editor::session
