// Small pages for the canvas tools' tests.
//
//   Harness h(testing::board_page());
//   // board 1 (0, 0, 800 × 600): rects 2 (100, 100) and 3 (300, 100), 100 × 100; group 4 at
//   // (100, 300) holding rects 5 and 7 (50 × 50, 100 apart); text 6 at (500, 100); vector 8 at
//   // (500, 300), 50 × 50; rect 9 at (1000, 0) on the top level
#pragma once

#include "doc/layout/test_pages.h"
#include "doc/model/document.h"

namespace pelm::editor::tool::testing {

// A closed square with its corners numbered 0 to 3 from the origin; edge i leaves node i.
inline doc::VectorNetwork square_path(double size) {
  doc::VectorNetwork n;
  n.nodes = {{0, 0, 0, std::nullopt, std::nullopt},
             {1, size, 0, std::nullopt, std::nullopt},
             {2, size, size, std::nullopt, std::nullopt},
             {3, 0, size, std::nullopt, std::nullopt}};
  // The modulo closes the outline: edge 3 runs from node 3 back to node 0.
  for (uint32_t i = 0; i < 4; ++i)
    n.edges.push_back({i, i, (i + 1) % 4, {0, 0}, {0, 0}, false, {false, false}});
  n.regions.push_back({{{0, true}, {1, true}, {2, true}, {3, true}}, false});
  return n;
}

// Ids are fixed and unique, so tests can name elements directly. Positions are relative to the
// parent: rect 7 at (100, 0) in the group at (100, 300) sits at (200, 300) on the page.
inline doc::Document board_page() {
  namespace lt = doc::layout::testing;
  using doc::ElementKind;
  using P = std::pair<double, double>;
  doc::Element group = lt::make(4, ElementKind::Group{}, std::nullopt, P{100, 300});
  // Built from the inside out: the group is moved into the board and the board into the page, so
  // any change to either must come before its move.
  group.children = {lt::rect(5, 50, 50, P{0, 0}), lt::rect(7, 50, 50, P{100, 0})};
  doc::Element text = lt::text(6, "Label");
  text.position = doc::Position{doc::Coord::Value{500.0}, doc::Coord::Value{100.0}};
  doc::Element vector = lt::make(8, ElementKind::Vector{square_path(50)}, lt::fixed(50, 50),
                                 P{500, 300});
  doc::Element board = lt::make(1, ElementKind::Frame{}, lt::fixed(800, 600), P{0, 0});
  board.children = {lt::rect(2, 100, 100, P{100, 100}), lt::rect(3, 100, 100, P{300, 100}),
                    std::move(group), std::move(text), std::move(vector)};
  return lt::page_of({std::move(board), lt::rect(9, 100, 100, P{1000, 0})});
}

}  // namespace pelm::editor::tool::testing
