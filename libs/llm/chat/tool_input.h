// Turning a tool call's raw input text into a `ToolUse`, as every back-end does.
//
//   parse_tool_input("toolu_1", "get_page", R"( {"page": 2} )")   // input {"page":2}
//   parse_tool_input("toolu_1", "get_page", "")                    // input {}
//   parse_tool_input("toolu_1", "get_page", R"({"page":)")         // input {}, invalid_input set
#pragma once

#include <string>
#include <string_view>

#include "llm/chat/message.h"

namespace pelm::llm {

// Blank text gives {}; a JSON object (white space around it allowed) is the input; anything else
// (an unreadable text, text after the document, an array, a string, a number, a boolean, null, a
// document nested over 512 levels) gives {} with `invalid_input` the raw text as received.
// Never fails.
ToolUse parse_tool_input(std::string id, std::string name, std::string_view raw);

}  // namespace pelm::llm
