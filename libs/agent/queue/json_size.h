// The length of a JSON value's compact text (as `json::write` writes it), counted without
// writing it: the argument limit of a tool call is checked with this. The walk keeps its own
// stack, so any depth is safe; values nested up to 64 levels are counted without allocating.
//
//   size_t bytes = queue::json_size(call.arguments);   // == json::write(call.arguments).size()
#pragma once

#include <cstddef>

#include "json/value.h"

namespace pelm::agent::queue {

size_t json_size(const json::Value& value);

}  // namespace pelm::agent::queue
