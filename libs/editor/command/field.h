// Field commands: the text typed into one of the inspector's number fields, for a selection and one
// property, becomes the command the inspector runs. A number, a relative edit ("+8", "*2", "-4"
// across a mixed selection), a value with a unit ("50%", "1.5em", "45°") or an expression with
// token references gives `SetProps` with one value per element (or per element and part); a lone
// "$name" in a field that takes tokens gives `ApplyToken`.
//
// Each element evaluates the text against its own value: 50% of a width is half of each element's
// own width, "+2" on four different corner radii adds 2 to each corner, "*2" on a text with spans
// of several sizes doubles each of them. Reading never changes the page.
//
//   auto c = command::field_command_for(s, ids, PropPath{PathCase::W}, "50%");
//   if (c) s.execute(command::wrap(std::move(*c)));
//   else status(c.error().message());   // "this field does not take %", "unknown token $gap", ...
#pragma once

#include <span>
#include <string_view>

#include "editor/command/command.h"
#include "editor/props/path.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

session::EditorResult<Command> field_command_for(const session::Session& s,
                                                 std::span<const doc::Id> ids,
                                                 const props::PropPath& path,
                                                 std::string_view text);

}  // namespace pelm::editor::command
