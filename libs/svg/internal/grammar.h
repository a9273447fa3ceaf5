// The attribute grammars with structure: path data and transform lists.
//
//   PathData d = parse_path_data("M0 0 L10 0 A5 5 0 0 1 10 10 z");
//   std::optional<Transform> t = parse_transform("translate(10) rotate(45 5 5)");
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "svg/tree/tree.h"

namespace pelm::svg::internal {

// Path data: the segments up to the first error (what came before an error is kept). Arcs
// become cubics; a segment with a point that is not finite is dropped.
PathData parse_path_data(std::string_view text);
// The same, also listing the verbs that continue an arc split into several cubics (the vertex
// before each is inside the arc, not one of the path's own vertices).
PathData parse_path_data(std::string_view text, std::vector<size_t>* arc_continuations);

// An angle in degrees: a number with an optional unit (deg, grad, rad or turn); none otherwise.
//   parse_angle("0.25turn") -> 90
std::optional<double> parse_angle(std::string_view text);

// The CSS `transform` property: "none" or a list of transform functions with units (px lengths,
// deg, grad, rad or turn angles), commas or spaces between arguments; the SVG forms (unitless
// numbers, rotate with a centre) are accepted as well. None when the text is malformed.
std::optional<Transform> parse_css_transform(std::string_view text);

// A transform list; none when the text does not follow the grammar. The result may hold values
// that are not finite (callers hide what such a transform places).
std::optional<Transform> parse_transform(std::string_view text);

}  // namespace pelm::svg::internal
