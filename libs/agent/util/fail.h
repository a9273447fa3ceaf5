// A failure a tool found, as an ordinary answer the model reads and acts on: the error flag on,
// the sentence as its text and {"error": sentence} as its structured value.
//
//   return util::fail("no element " + util::quoted(id));
#pragma once

#include <string_view>

#include "agent/api/tool_types.h"

namespace pelm::agent::util {

api::ToolOutput fail(std::string_view message);

}  // namespace pelm::agent::util
