/*
 * Builds a tool's error answer, putting one sentence in both its text and structured value.
 */
#include "agent/util/fail.h"

namespace pelm::agent::util {

api::ToolOutput fail(std::string_view message) {
  json::Value structured = json::Value::object();
  structured["error"] = std::string(message);
  return api::ToolOutput::error(message, std::move(structured));
}

}  // namespace pelm::agent::util
