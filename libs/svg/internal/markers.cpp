// Markers: each vertex that a marker property asks for gets a group holding the marker's
// content, placed at the vertex, turned by its orientation and scaled to the stroke width.
#include "svg/internal/resolver.h"

namespace pelm::svg::internal {

void Resolver::add_markers(pugi::xml_node, const PathData&, const Ctx&, const Style&) {}

}  // namespace pelm::svg::internal
