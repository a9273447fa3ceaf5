// The vector network of a vector element: nodes, edges with their handles, regions (faces as
// cycles of edges) and per-region fills. Coordinates are measured from the top-left of the
// element's box.
//
//   VectorNetwork tri{.nodes = {{0, 0, 0}, {1, 10, 0}, {2, 5, 8}}, .closed = true};
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/paint.h"
#include "doc/model/record.h"

namespace pelm::doc {

struct NodeKindCases {
  struct Mirrored : Unit<"Mirrored"> {};
  struct Disconnected : Unit<"Disconnected"> {};
  struct Straight : Unit<"Straight"> {};
  // A node type the format does not define, held as written.
  struct Other {
    std::string text;
    static constexpr std::string_view NAME = "Other";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(text); }
  };
  struct Asymmetric : Unit<"Asymmetric"> {};
};
struct NodeKind : NodeKindCases,
                  Tagged<NodeKindCases::Mirrored, NodeKindCases::Disconnected, NodeKindCases::Straight,
                         NodeKindCases::Other, NodeKindCases::Asymmetric> {
  using Tagged::Tagged;
};

struct VNode {
  uint32_t index = 0;
  double x = 0;
  double y = 0;
  std::optional<NodeKind> kind;  // absent is straight
  std::optional<std::string> cap;

  static constexpr std::string_view NAME = "VNode";
  static constexpr std::array<std::string_view, 5> FIELDS{"index", "x", "y", "kind", "cap"};
  auto fields() const { return std::tie(index, x, y, kind, cap); }
};

struct VEdge {
  uint32_t id = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  std::pair<double, double> ha{0, 0};  // handle leaving `a`, relative to it
  std::pair<double, double> hb{0, 0};  // handle entering `b`, relative to it
  bool implicit_handles = false;       // written in the short (id, a, b) form
  std::pair<bool, bool> explicit_zero{false, false};

  static constexpr std::string_view NAME = "VEdge";
  static constexpr std::array<std::string_view, 7> FIELDS{"id", "a", "b", "ha", "hb", "implicit_handles",
                                                          "explicit_zero"};
  auto fields() const { return std::tie(id, a, b, ha, hb, implicit_handles, explicit_zero); }
};

struct VRegion {
  std::vector<std::pair<uint32_t, bool>> edges;  // edge id, walked forward ("+") or backward ("-")
  bool hole = false;

  static constexpr std::string_view NAME = "VRegion";
  static constexpr std::array<std::string_view, 2> FIELDS{"edges", "hole"};
  auto fields() const { return std::tie(edges, hole); }
};

struct VectorNetwork {
  std::optional<std::string> icon;
  std::vector<VNode> nodes;
  std::vector<VEdge> edges;  // empty in the simple form, where nodes join in order
  bool closed = false;
  std::vector<VRegion> regions;
  std::vector<std::pair<uint32_t, std::vector<FillLayer>>> region_fills;
  bool no_regions = false;  // an explicitly empty region list

  static constexpr std::string_view NAME = "VectorNetwork";
  static constexpr std::array<std::string_view, 7> FIELDS{"icon",    "nodes",        "edges",     "closed",
                                                          "regions", "region_fills", "no_regions"};
  auto fields() const { return std::tie(icon, nodes, edges, closed, regions, region_fills, no_regions); }
};

}  // namespace pelm::doc
