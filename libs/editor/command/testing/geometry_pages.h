// Test support for the geometry commands and hit testing: random pages of frames, groups,
// auto-layout frames (hugging or fixed, with children in the flow and absolute ones), rectangles
// and ellipses, nested up to four levels, with rotations, flips, pins, limits and a few locked
// or hidden elements. Positions and sizes are whole numbers; ids run from 1 in page order.
//
//   doc::delta::testing::Rng rng{7};
//   doc::Document page = command::testing::geometry_page(rng, 40);
#pragma once

#include <array>
#include <cstdint>

#include "doc/delta/testing/gen.h"
#include "doc/layout/test_pages.h"
#include "doc/model/document.h"

namespace pelm::editor::command::testing {

struct GeometryPageOptions {
  bool flips = true;
  bool locks = true;
  bool pins = true;
  bool flows = true;
  bool hidden = true;
  bool circles = true;
  bool turned_groups = true;  // groups may be rotated and flipped
  bool groups = true;
};

inline doc::Element geometry_element(doc::delta::testing::Rng& r, uint64_t& next, int depth,
                                     const GeometryPageOptions& o) {
  using doc::ElementKind;
  namespace lt = doc::layout::testing;
  static constexpr std::array<double, 8> ANGLES{0, 0, 0, 30, 45, 90, 180, 17.5};
  const uint64_t id = next++;
  const uint32_t pick = depth >= 4 ? 3 + r.below(2) : r.below(5);
  doc::Element e(doc::Id{id}, ElementKind::Rect{});
  if (pick == 0) e.kind = ElementKind::Frame{};
  if (pick == 1) e.kind = o.groups ? ElementKind(ElementKind::Group{}) : ElementKind(ElementKind::Frame{});
  if (pick == 2) {
    doc::AutoLayout al;
    al.direction = r.chance(50) ? doc::Axis::Horizontal : doc::Axis::Vertical;
    al.gap = lt::num(double(r.below(10)));
    e.kind = o.flows ? ElementKind(ElementKind::AutoLayout{al}) : ElementKind(ElementKind::Frame{});
  }
  if (pick == 4 && o.circles) e.kind = ElementKind::Circle{};
  const double w = 1 + r.below(200), h = 1 + r.below(200);
  if ((pick == 1 && o.groups) || (pick == 2 && r.chance(50)))
    e.size = doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}, std::nullopt};
  else
    e.size = lt::fixed(w, h);
  e.position = doc::Position{doc::Coord::Value{double(r.below(400)) - 200},
                             doc::Coord::Value{double(r.below(400)) - 200}};
  const bool turns = pick != 1 || o.turned_groups;
  if (const double a = ANGLES[r.below(ANGLES.size())]; a != 0 && turns) e.rare.mut().rotation = a;
  if (o.flips && turns && r.chance(20)) e.flip = std::pair{r.chance(50), r.chance(50)};
  if (o.locks && r.chance(5)) e.flags.locked = true;
  if (o.hidden && r.chance(4)) e.flags.hidden = true;
  if (o.flows && r.chance(10)) e.flags.abs = true;
  if (o.pins && r.chance(25))
    e.pin = std::pair{doc::Pin(r.below(5)), doc::Pin(r.below(5))};
  if (r.chance(10)) e.rare.mut().max = doc::OptionalPair{double(50 + r.below(100)), std::nullopt};
  if (r.chance(10)) e.rare.mut().min = doc::OptionalPair{std::nullopt, double(1 + r.below(40))};
  if (pick <= 2) {
    const uint32_t kids = 1 + r.below(4);
    for (uint32_t k = 0; k < kids; ++k) e.children.push_back(geometry_element(r, next, depth + 1, o));
  }
  return e;
}

inline doc::Document geometry_page(doc::delta::testing::Rng& r, uint32_t roots,
                                   const GeometryPageOptions& o = {}) {
  doc::Document page;
  uint64_t next = 1;
  for (uint32_t i = 0; i < roots; ++i) page.roots.push_back(geometry_element(r, next, 1, o));
  return page;
}

}  // namespace pelm::editor::command::testing
