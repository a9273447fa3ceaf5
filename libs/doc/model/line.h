// Lines and connectors: the payload of a line element. A line is a vector (length and angle), a
// connector between two points or element anchors, or a rule along the longer side of a box.
//
//   LineSpec l = LineSpec::Vector{.len = 120};
//   Connector c{.from = Endpoint::Point{0, 0}, .to = Endpoint::Anchor{.target = Target::Handle{"b"}}};
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "doc/model/record.h"
#include "doc/model/target.h"

namespace pelm::doc {

enum class Side : uint8_t { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };
std::span<const std::string_view> case_names(Side);
enum class Route : uint8_t { Straight, Elbow, Elbow2, Bezier };
std::span<const std::string_view> case_names(Route);
enum class Avoid : uint8_t { None, Endpoints, All };
std::span<const std::string_view> case_names(Avoid);
enum class Intent : uint8_t { Dependency, Flow, Annotation };
std::span<const std::string_view> case_names(Intent);

struct EndpointCases {
  // A point in the parent's coordinates.
  struct Point {
    double x = 0;
    double y = 0;
    static constexpr std::string_view NAME = "Point";
    static constexpr std::array<std::string_view, 2> FIELDS{"", ""};
    auto fields() const { return std::tie(x, y); }
  };
  // An element's box, with the side or corner the line attaches to and the position along an edge.
  struct Anchor {
    Target target;
    std::optional<Side> side;
    std::optional<double> frac;
    static constexpr std::string_view NAME = "Anchor";
    static constexpr std::array<std::string_view, 3> FIELDS{"target", "side", "frac"};
    auto fields() const { return std::tie(target, side, frac); }
  };
};
struct Endpoint : EndpointCases, Tagged<EndpointCases::Point, EndpointCases::Anchor> {
  using Tagged::Tagged;
};

struct Connector {
  Endpoint from;
  Endpoint to;
  std::optional<Route> route;
  std::optional<Avoid> avoid;
  std::optional<Intent> intent;

  static constexpr std::string_view NAME = "Connector";
  static constexpr std::array<std::string_view, 5> FIELDS{"from", "to", "route", "avoid", "intent"};
  auto fields() const { return std::tie(from, to, route, avoid, intent); }
};

struct LineSpecCases {
  struct Vector {
    double len = 0;
    std::optional<double> angle;
    static constexpr std::string_view NAME = "Vector";
    static constexpr std::array<std::string_view, 2> FIELDS{"len", "angle"};
    auto fields() const { return std::tie(len, angle); }
  };
  struct Connector {
    doc::Connector connector;
    static constexpr std::string_view NAME = "Connector";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(connector); }
  };
  struct Box {
    double w = 0;
    double h = 0;
    static constexpr std::string_view NAME = "Box";
    static constexpr std::array<std::string_view, 2> FIELDS{"w", "h"};
    auto fields() const { return std::tie(w, h); }
  };
};
struct LineSpec : LineSpecCases, Tagged<LineSpecCases::Vector, LineSpecCases::Connector, LineSpecCases::Box> {
  using Tagged::Tagged;
};

}  // namespace pelm::doc
