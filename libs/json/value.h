// The JSON value every library that reads or writes JSON shares: nlohmann's `ordered_json`,
// whose objects keep their members in insertion order (and, when read, in the order of the
// text). Read outside text with `json::read` (read.h), write it with `json::write` (write.h),
// compare it without regard to member order with `json::equal` (equal.h).
//
//   pelm::json::Value v = pelm::json::Value::object();
//   v["type"] = "text";
#pragma once

#include <nlohmann/json.hpp>

namespace pelm::json {

using Value = nlohmann::ordered_json;

}  // namespace pelm::json
