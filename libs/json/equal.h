// Equality of JSON values that ignores the order of object members. `Value`'s own `==` compares
// ordered objects member by member in order, so {"a":1,"b":2} and {"b":2,"a":1} differ there;
// here they are equal. Arrays stay ordered. Numbers compare as `Value`'s `==` compares them
// (1 equals 1.0). Never recurses.
//
//   pelm::json::equal(json::read(R"({"a":1,"b":2})").value(),
//                     json::read(R"({"b":2,"a":1})").value())   // true
#pragma once

#include "json/value.h"

namespace pelm::json {

bool equal(const Value& a, const Value& b);

}  // namespace pelm::json
