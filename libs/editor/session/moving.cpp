// The moving preview: once a plain move has previewed without structural steps, later moves of
// the same elements set their positions directly instead of re-running the command.
#include "editor/session/internal/driver.h"

namespace pelm::editor::session {

std::optional<EditorResult<Update>> moving_preview(Session&, const Command&) {
  return std::nullopt;
}

}  // namespace pelm::editor::session
