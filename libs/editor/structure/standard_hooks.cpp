/*
 * Builds a new hook set per call: the commands go in first, settling wraps them.
 */
#include "editor/structure/standard_hooks.h"

#include "editor/command/execute.h"
#include "editor/structure/settle.h"

namespace pelm::editor {

std::shared_ptr<session::Hooks> standard_hooks() {
  return structure::with_settling(command::with_commands(session::Hooks{}));
}

}  // namespace pelm::editor
