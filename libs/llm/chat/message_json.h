// The JSON form of messages, parts and tool-answer parts, which the chat thread files store.
// Keys are written in this order; "invalid_input" and "signature" only when present,
// "is_error" always:
//
//   {"role":"assistant","parts":[
//     {"type":"text","text":"…"},
//     {"type":"image","media_type":"image/png","data":"iVBOR…"},
//     {"type":"tool_use","id":"toolu_1","name":"get_page","input":{…},"invalid_input":"…"},
//     {"type":"tool_result","tool_use_id":"toolu_1","content":[result parts],"is_error":false},
//     {"type":"thinking","text":"…","signature":"…"},
//     {"type":"redacted_thinking","data":"…"}]}
//
// Reading ignores unknown keys and fails on an unknown "type" or "role", a missing required key,
// a key of the wrong type and (through `read_message`) a key given twice. A missing "is_error"
// reads as false; "signature" and "invalid_input" may be absent or null. A thinking part whose
// "text" is absent reads its text from "thinking", as older thread files wrote it.
//
//   auto m = pelm::llm::read_message(file_text);   // std::expected<Message, json::Error>
//   std::string text = pelm::json::write(pelm::llm::to_json(*m));
#pragma once

#include <expected>
#include <string_view>

#include "llm/chat/message.h"
#include "json/read.h"

namespace pelm::llm {

json::Value to_json(const Message& m);
json::Value to_json(const Part& p);
json::Value to_json(const ResultPart& p);

std::expected<Message, json::Error> message_from_json(const json::Value& v);
std::expected<Part, json::Error> part_from_json(const json::Value& v);
std::expected<ResultPart, json::Error> result_part_from_json(const json::Value& v);

// Reads the text of one message with the strict reader.
std::expected<Message, json::Error> read_message(std::string_view text);

}  // namespace pelm::llm
