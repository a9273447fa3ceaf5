// Line elements: a free vector (length and angle), a rule across a box, or a connector between
// two ends, each a fixed point or an anchor on another element's box. `line_geometry` turns the
// model's `LineSpec` into the routed path in the line element's own coordinates, with the box
// fill, the default stroke of the connector's intent and its default caps.
//
//   using namespace pelm::geom;
//   struct PageAnchors : Anchors {
//     std::optional<AnchorRect> rect(const doc::Target& t) const override { ... }
//   };
//   doc::Connector c{.from = doc::Endpoint::Point{0, 0},
//                    .to = doc::Endpoint::Anchor{.target = doc::Target::Handle{"card"}}};
//   std::optional<LineGeom> g = line_geometry(doc::LineSpecCases::Connector{c}, PageAnchors{},
//                                             /*origin_x=*/0, /*origin_y=*/0);
//   // an elbow from (0, 0) to the card's nearest side; no geometry when "card" is unknown
//
// Implementations of `Anchors` are read from the render engine's and exporters' worker threads,
// so `rect` must be safe to call concurrently.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/line.h"
#include "geom/path/path.h"
#include "geom/stroke/cap.h"

namespace pelm::geom {

// An element's box in page coordinates.
struct AnchorRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const AnchorRect&, const AnchorRect&) = default;
};

// Where anchored elements lie.
class Anchors {
 public:
  virtual ~Anchors() = default;
  // The box of the element `target` names; none when it is unknown (deleted, not laid out).
  virtual std::optional<AnchorRect> rect(const doc::Target& target) const = 0;
};

// Knows no element: every anchored connector has no geometry.
class NoAnchors final : public Anchors {
 public:
  std::optional<AnchorRect> rect(const doc::Target&) const override { return std::nullopt; }
};

// The default stroke a connector's intent implies, drawn opaque.
struct IntentStyle {
  double width = 1;
  std::array<uint8_t, 3> color{};  // r, g, b
  friend bool operator==(const IntentStyle&, const IntentStyle&) = default;
};

struct LineGeom {
  // Drawn when the line element has no stroke layer that is on; absent for vectors, boxes and
  // connectors without intent.
  std::optional<IntentStyle> intent_style;
  Path path;                     // the line in the element's coordinates, non-zero
  std::optional<Path> fill;      // the rectangle of a box line with positive size
  std::optional<Cap> cap_start;  // absent: the line has no default caps
  Cap cap_end = Cap::None;       // used only when `cap_start` is present

  friend bool operator==(const LineGeom&, const LineGeom&) = default;
};

// A connector end placed: its point and, on a side of a box, that side's outward direction.
struct ResolvedEnd {
  Pt point;
  std::optional<Pt> dir;
  friend bool operator==(const ResolvedEnd&, const ResolvedEnd&) = default;
};

// The geometry of a line; (origin_x, origin_y) is the page point of the element's local (0, 0)
// that connector points are made relative to. None for a zero or non-finite vector length or
// angle, a negative or non-finite box size, an unknown or non-finite anchor box, a non-finite
// point or origin, or a route whose points all coincide.
//   Vector{len 100, angle 90} -> (0, 0) to (0, 100): angles grow clockwise on screen
//   Box{100, 20} -> a horizontal rule at y = 10 and a 100 × 20 fill
std::optional<LineGeom> line_geometry(const doc::LineSpec& spec, const Anchors& anchors,
                                      double origin_x, double origin_y);

// Places one connector end facing the point `faces`: a point end as it is; an anchor on the
// given side of its box, or without a side on the side that faces the point, at `frac` along it
// (finite values clamped to 0 … 1, else 0.5).
//   a 200 × 20 box at (0, 0) facing (250, −40) -> Top at (100, 0), direction (0, −1)
std::optional<ResolvedEnd> resolve(const doc::Endpoint& end, const Anchors& anchors, Pt faces);

// The points a connector's route passes through, in page coordinates (a Bézier route sampled at
// 17 points); empty when an end cannot be resolved. `line_geometry` makes them relative.
std::vector<Pt> route_points(const doc::Connector& connector, const Anchors& anchors);

}  // namespace pelm::geom
