// Vector network syntax: the `v(...)` head that holds a vector element's nodes, edges, regions,
// closed flag and icon tag, and the `vr(rN) f[...]` continuation rows that fill single regions.
// Any item that does not read refuses the whole `v(...)`.
//
//   auto net = parse_vector("nodes[(0,0),(10,0)],edges[(0,0,1)],closed");
//   fmt_vector(*net);              // "v(nodes[(0,0,0),(1,10,0)],edges[(0,0,1)],closed)"
//   parse_region_fill_row("vr(r1) f[(#FF0000)]");   // {1, one fill layer}
//
// Public functions:
//   parse_vector, parse_edge, parse_region, parse_node_kind, parse_region_fill_row, fmt_vector,
//   fmt_node, fmt_edge, fmt_region, fmt_region_fill_row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/vector.h"

namespace pelm::doc::bl {

// The argument text of `v(...)`.
std::optional<VectorNetwork> parse_vector(std::string_view args);
// The trimmed items of one edge group: (id,a,b), (id,a,b,ax,ay,bx,by) or with a last "a"/"b"/"ab".
std::optional<VEdge> parse_edge(std::span<const std::string_view> items);
// The trimmed items of one region group: (edges) or (edges,hole), edges like "0+1+2-".
std::optional<VRegion> parse_region(std::span<const std::string_view> items);
// "mi", "di", "st", "as", or any other word as `Other`.
NodeKind parse_node_kind(std::string_view word);

// "vr(rN) f[...]" to the region number and its fill layers.
std::optional<std::pair<uint32_t, std::vector<FillLayer>>> parse_region_fill_row(
    std::string_view row);
// "vr(rN) f[...]".
std::string fmt_region_fill_row(uint32_t region, std::span<const FillLayer> fills);

// The `v(...)` head; nodes always in the full form.
std::string fmt_vector(const VectorNetwork& net);
std::string fmt_node(const VNode& node);
std::string fmt_edge(const VEdge& edge);
std::string fmt_region(const VRegion& region);

}  // namespace pelm::doc::bl
