/*
 * Supplies the answers shared by all hosts that don't override them: the usage text sent to
 * clients and the default identity.
 */
#include "agent/api/tool_host.h"

namespace pelm::agent::api {

// The adjacent literals join into one string with static storage, so the returned view stays valid
// for the whole run. The tests hold a second copy of this text and its length of 1080 bytes, so an
// edit here must be made there too.
std::string_view instructions_text() {
  return "Vyx Design is a native vector design tool. Its documents are written in Blueprint, a "
         "line-per-element text format. Start with `init` to see the pages, top-level frames, "
         "selection and design system; `read` returns Blueprint rows for elements; `edit` applies "
         "Blueprint rows (create, modify by id, delete, move) as one undoable step on the shown "
         "page; `page` adds, shows, renames, duplicates, moves and deletes pages; `move_to_page` "
         "moves elements to another page; `export` renders elements to PNG/JPEG/WebP/SVG so you "
         "can check your work; `lookup` finds icons, components (on every page), tokens and "
         "fonts; `get_knowledge` explains the Blueprint syntax and editing patterns; "
         "`search_files`, `list_files` and `read_file` read the project folder around the "
         "canvases (code, notes, briefs, images) for context. `init` lists design skills: when "
         "one fits the request, read it with `get_skill` and follow it. Read `get_knowledge` "
         "topic `blueprint` before your first edit. With several projects open in the app, a "
         "session works in one: `init` says which and takes `project` to pick another.";
}

// Copies the text, so the caller's string does not depend on the static one.
std::string ToolHost::instructions() const { return std::string(instructions_text()); }

ServerInfo ToolHost::server_info() const { return ServerInfo{}; }

}  // namespace pelm::agent::api
