// The basic shapes as path data, and viewport helpers: rect (with the rx and ry rules), circle,
// ellipse, line, polyline, polygon and path; viewBox, preserveAspectRatio and their transform.
//
//   std::optional<PathData> d = shape_path(element, local_name(element), style, viewport);
//   Transform t = view_box_transform({0, 0, 10, 10}, AspectRatio{}, {100, 50});
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "svg/internal/style.h"
#include "svg/tree/tree.h"

namespace pelm::svg::internal {

// A length attribute in user units (`fallback` when absent or malformed).
float length_attr(pugi::xml_node n, const char* name, Axis axis, const Style& s, const Viewport& vp,
                  float fallback = 0);

// The element's `transform` attribute: the identity when absent or malformed; it may hold
// values that are not finite (callers hide what it places).
Transform transform_attr(pugi::xml_node n);

// The element's transform as styled: the CSS `transform` property when set (else the attribute),
// about its `transform-origin` (keywords, lengths and percentages of the viewport).
Transform element_transform(pugi::xml_node n, const Style& s, const Viewport& vp);

// The path of a shape element; none when the element draws nothing (a zero-sized rect, an
// empty path, ...) or is not a shape.
std::optional<PathData> shape_path(pugi::xml_node n, std::string_view name, const Style& s,
                                   const Viewport& vp);

std::optional<Rect> parse_view_box(std::string_view text);
AspectRatio parse_aspect_ratio(std::string_view text);
// Maps the viewBox `vb` into a viewport of `size` at the origin.
Transform view_box_transform(const Rect& vb, const AspectRatio& ar, Size size);

}  // namespace pelm::svg::internal
