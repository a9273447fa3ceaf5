/*
 * Checks that rehome keeps an element where it was in the world. Elements come from one-row pages,
 * and world and parent matrices are mostly built with the same space helpers that turn the
 * rewritten position, flip and rotation back into a matrix. The later tests cover one rule each:
 * flips, sizes, oriented boxes, unchanged placements and extreme numbers.
 */
#include "editor/clipboard/rehome.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "doc/bl/parse.h"
#include "editor/tool/space.h"

namespace pelm::editor::clipboard {
namespace {

using doc::delta::IDENTITY;

// A row that fails to parse is reported and yields a default element, so the calling test runs on
// instead of reading an absent page.
doc::Element row(std::string_view r) {
  auto page = doc::bl::parse("bp:v1\n---\n" + std::string(r) + "\n");
  EXPECT_TRUE(page) << (page ? "" : page.error().to_string());
  return page ? page->roots.front() : doc::Element{};
}

// Needs an element that has a position with plain values on both axes; elements re-homed into a
// flow have none.
std::pair<double, double> position(const doc::Element& e) {
  const auto& p = *e.position;
  return {p.x.get_if<doc::Coord::Value>()->value, p.y.get_if<doc::Coord::Value>()->value};
}

// The element's local matrix as the layout would place it with the given size.
Matrix local_of(const doc::Element& e, double w, double h) {
  const auto [x, y] = position(e);
  const bool fx = e.flip && e.flip->first, fy = e.flip && e.flip->second;
  return space::local_matrix({x, y, w, h}, fx, fy, e.rare->rotation.value_or(0));
}

TEST(Rehome, KeepsWorldCornersUnderRotatedAndFlippedParents) {
  const Matrix parents[] = {
      IDENTITY,
      space::local_matrix({40, -30, 300, 200}, false, false, 30),
      space::local_matrix({-5, 7, 80, 60}, true, false, 90),
      space::local_matrix({0, 0, 50, 50}, false, true, 212.5),
  };
  // The boxes only serve to build matrices: the element itself is 20 × 30 throughout. The last
  // world is a nested one, a turned box inside a flipped and turned box.
  const Matrix worlds[] = {
      space::local_matrix({10, 20, 100, 50}, false, false, 45),
      space::local_matrix({10, 20, 100, 50}, false, true, 0),
      space::local_matrix({-300, 7.5, 12, 90}, true, true, 270),
      space::compose(space::local_matrix({3, 4, 200, 100}, true, false, 10),
                     space::local_matrix({5, 6, 20, 30}, false, false, 75)),
  };
  for (const Matrix& parent : parents)
    for (const Matrix& world : worlds) {
      doc::Element e = row("00000000000000a1 r s(20,30)");
      rehome(e, world, parent, false, 20, 30);
      // Corners are compared instead of fields, because one placement can be written in several
      // ways, such as a vertical flip or a horizontal one with half a turn.
      const auto want = space::quad(world, 20, 30);
      const auto got = space::quad(space::compose(parent, local_of(e, 20, 30)), 20, 30);
      for (size_t i = 0; i < 4; ++i) {
        // Positions are rounded to 4 decimals, which moves a coordinate by up to 0.00005, so an
        // exact match can't be asked for.
        EXPECT_NEAR(got[i].x, want[i].x, 2e-4);
        EXPECT_NEAR(got[i].y, want[i].y, 2e-4);
      }
      EXPECT_TRUE(e.edited);
    }
}

TEST(Rehome, VerticalFlipBecomesHorizontalFlipAndHalfTurn) {
  doc::Element e = row("00000000000000a1 r s(100,50) p(10,20) flip(0,1)");
  rehome(e, space::local_matrix({10, 20, 100, 50}, false, true, 0), IDENTITY, false, 100, 50);
  EXPECT_EQ(e.flip, (std::pair{true, false}));
  EXPECT_EQ(e.rare->rotation, 180.0);
  EXPECT_EQ(position(e), (std::pair{10.0, 20.0}));
}

TEST(Rehome, FillSizesBecomeFixedAndInFlowDropsThePosition) {
  doc::Element e = row("00000000000000a1 r s(fill,hug:40) p(3,4)");
  // The width 120.123456 is stored as 120.1235. The hug height stays, since only fill dimensions
  // are made fixed.
  rehome(e, space::local_matrix({3, 4, 120.123456, 40}, false, false, 0), IDENTITY, true,
         120.123456, 40);
  EXPECT_FALSE(e.position);
  const auto* w = e.size->w.get_if<doc::Dim::Fixed>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->value, 120.1235);
  EXPECT_TRUE(e.size->h.is<doc::Dim::Hug>());
}

TEST(Rehome, RotatedBoxesGetTheirTurnedCornersAndUnrotatedOnesLoseThem) {
  doc::Element e = row("00000000000000a1 r s(10,10) obb(0,0,10,0,10,10,0,10)");
  rehome(e, space::local_matrix({0, 0, 10, 10}, false, false, 90), IDENTITY, false, 10, 10);
  ASSERT_TRUE(e.rare->obb);
  // Corners keep their order while the box turns about (5, 5), so the list starts with the old top
  // left corner, now at (10, 0).
  EXPECT_EQ(*e.rare->obb, (std::array<double, 8>{10, 0, 10, 10, 0, 10, 0, 0}));
  rehome(e, space::local_matrix({0, 0, 10, 10}, false, false, 0), IDENTITY, false, 10, 10);
  EXPECT_FALSE(e.rare->obb);
}

TEST(Rehome, APlacementAlreadyHeldLeavesTheElementUnedited) {
  // A turned element keeps an oriented box; its corners are not compared.
  doc::Element e = row("00000000000000a1 r s(100,50) p(10,20) rot(30) obb(0,0,1,0,1,1,0,1)");
  ASSERT_FALSE(e.edited);
  rehome(e, space::local_matrix({10, 20, 100, 50}, false, false, 30), IDENTITY, false, 100, 50);
  EXPECT_FALSE(e.edited);
}

TEST(Rehome, DegenerateOrOverflowingPlacementsLeaveTheElementAlone) {
  const doc::Element before = row("00000000000000a1 r s(10,10) p(1,2)");
  // The first parent has determinant 1e-14, below the 1e-12 limit. The third has 1e-12 and may
  // pass that test, but dividing DBL_MAX by its scale of 1e-6 overflows.
  const std::pair<Matrix, Matrix> cases[] = {
      // A parent that flattens everything has no inverse.
      {IDENTITY, {1e-7, 0, 0, 1e-7, 0, 0}},
      {IDENTITY, {NAN, 0, 0, 1, 0, 0}},
      // A parent that can be inverted, but the element's place under it is not finite.
      {{1, 0, 0, 1, DBL_MAX, 0}, {1e-6, 0, 0, 1e-6, 0, 0}},
      {{1, 0, 0, 1, INFINITY, 0}, IDENTITY},
  };
  for (const auto& [world, parent] : cases) {
    doc::Element e = before;
    rehome(e, world, parent, false, 10, 10);
    EXPECT_EQ(e, before);
  }
}

TEST(Rehome, PositionsAreHeldToTheCoordinateRange) {
  // A parent shrunk to 1e-5 is still invertible; the element 1e6 away then sits 1e11 away.
  doc::Element e = row("00000000000000a1 r s(10,10)");
  rehome(e, {1, 0, 0, 1, 1e6, -1e6}, {1e-5, 0, 0, 1e-5, 0, 0}, false, 10, 10);
  EXPECT_EQ(position(e), (std::pair{1e9, -1e9}));
}

}  // namespace
}  // namespace pelm::editor::clipboard
