// The payload checks that several commands share: numbers within range, vector networks whose
// every node and handle is a finite number in range, and texts that are well-formed UTF-8.
//
//   if (auto r = check_coord("x", x); !r) return r;                  // |x| ≤ 1e9
//   if (auto r = check_network(net); !r) return r;                   // "node x", "handle", ...
//   if (auto r = check_utf8("name", *name); !r) return r;            // wrong kind of value
#pragma once

#include <string_view>

#include "doc/model/vector.h"
#include "editor/session/error.h"

namespace pelm::editor::command {

inline constexpr double LIMIT = 1e9;

// |v| ≤ 1e9, else NotFinite naming the field.
session::EditorResult<void> check_coord(std::string_view field, double v);
// 0 ≤ v ≤ 1e9, else NotFinite naming the field.
session::EditorResult<void> check_size(std::string_view field, double v);
// Every node's x ("node x") and y ("node y") and every edge's four handle numbers ("handle")
// within 1e9.
session::EditorResult<void> check_network(const doc::VectorNetwork& net);
// Well-formed UTF-8, else WrongValueKind naming the field.
session::EditorResult<void> check_utf8(std::string_view field, std::string_view text);

}  // namespace pelm::editor::command
