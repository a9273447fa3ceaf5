// The attribute grammars with structure: path data and transform lists.
//
//   PathData d = parse_path_data("M0 0 L10 0 A5 5 0 0 1 10 10 z");
//   std::optional<Transform> t = parse_transform("translate(10) rotate(45 5 5)");
#pragma once

#include <optional>
#include <string_view>

#include "svg/tree/tree.h"

namespace pelm::svg::internal {

// Path data: the segments up to the first error (what came before an error is kept). Arcs
// become cubics; a segment with a point that is not finite is dropped.
PathData parse_path_data(std::string_view text);

// A transform list; none when the text does not follow the grammar. The result may hold values
// that are not finite (callers hide what such a transform places).
std::optional<Transform> parse_transform(std::string_view text);

}  // namespace pelm::svg::internal
