/*
 * Checks resize edges and rotation zones against hand-worked numbers, and how a list of ids is
 * reduced to the nodes a transform moves. The first two tests are plain arithmetic. The third lays
 * out a small page, builds a scene index from it and looks its expected nodes up there, so no node
 * number is hard-coded.
 */
#include "editor/tool/transform.h"

#include <gtest/gtest.h>

#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/tool/moving.h"

namespace pelm::editor::transform {
namespace {

namespace lt = doc::layout::testing;
using doc::Id;

TEST(ResizeEdges, Table) {
  struct Case {
    Handle h;
    bool ratio, centre;
    double w, h_, dx, dy;
    Edges want;
  };
  // In the row with both flags set, dx = 10 frees the x edges to -10 and 110, so rx = 1.2 against
  // ry = 1; the box becomes 120 by 60 about its centre, hence top -5 and bottom 55.
  const Case cases[] = {
      {Handle::Right, false, false, 100, 50, 20, 7, {0, 0, 120, 50}},
      {Handle::Right, false, true, 100, 50, 20, 7, {-20, 0, 120, 50}},
      {Handle::BottomRight, true, false, 100, 50, 20, 5, {0, 0, 120, 60}},
      {Handle::TopLeft, true, false, 100, 50, -10, 0, {-10, -5, 100, 50}},
      {Handle::Left, true, false, 100, 50, -100, 0, {-100, -25, 100, 75}},
      {Handle::Bottom, true, false, 100, 50, 0, 50, {-50, 0, 150, 100}},
      {Handle::TopLeft, false, false, 100, 50, 5, 6, {5, 6, 100, 50}},
      {Handle::BottomRight, true, true, 100, 50, 10, 0, {-10, -5, 110, 55}},
      // Past the opposite corner with the ratio kept: the x ratio turns negative and wins.
      {Handle::BottomRight, true, false, 100, 50, -300, 10, {0, 0, -200, 100}},
      // A zero-width box ignores the ratio.
      {Handle::BottomRight, true, false, 0, 50, 20, 5, {0, 0, 20, 55}},
  };
  for (const Case& c : cases) {
    const Edges e = resize_edges(c.h, c.ratio, c.centre, c.w, c.h_, c.dx, c.dy);
    const double got[] = {e.left, e.top, e.right, e.bottom};
    const double want[] = {c.want.left, c.want.top, c.want.right, c.want.bottom};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << int(c.h) << " " << k;
  }
}

TEST(RotationZone, MapsThePointAndNormalisesTheDirection) {
  const doc::delta::Matrix turned{0, 1, -1, 0, 10, 20};  // 90 degrees, then moved
  const RotationZone z = rotation_zone(turned, 100, 50, Handle::BottomRight);
  // The corner (100, 50) turns to (-50, 100) before the move by (10, 20) is added.
  EXPECT_DOUBLE_EQ(z.point.x, 10 - 50);
  EXPECT_DOUBLE_EQ(z.point.y, 20 + 100);
  EXPECT_NEAR(z.outward.x, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(z.outward.y, std::sqrt(0.5), 1e-12);
  // An all-zero matrix shrinks the direction to length 0; dividing by that would give NaN, which
  // fails both comparisons.
  const RotationZone flat = rotation_zone({0, 0, 0, 0, 0, 0}, 1, 1, Handle::Top);
  EXPECT_EQ(flat.outward.x, 0);
  EXPECT_EQ(flat.outward.y, 0);
}

TEST(TransformTargets, OutermostUnlockedOnce) {
  // 1 frame { 2 rect, 3 locked frame { 4 rect } , 5 rect }, 6 rect
  doc::Element locked = lt::with_children(lt::make(3, doc::ElementKind::Frame{}, lt::fixed(10, 10)),
                                          {lt::rect(4, 1, 1)});
  // Must be set before the element is moved into the page below.
  locked.flags.locked = true;
  doc::Document page = lt::page_of(
      {lt::with_children(lt::make(1, doc::ElementKind::Frame{}, lt::fixed(10, 10)),
                         {lt::rect(2, 1, 1), std::move(locked), lt::rect(5, 1, 1)}),
       lt::rect(6, 1, 1)});
  doc::layout::testing::FakeMeasurer m;
  const auto layout = doc::layout::compute_resumable(page, m).first;
  const session::SceneIndex ix = session::SceneIndex::build(page, layout);
  const auto node = [&](uint64_t id) { return *ix.get(Id{id}); };
  struct Case {
    std::vector<Id> ids;
    std::vector<uint64_t> want;
  };
  // A listed ancestor covers its descendants, a locked frame drops out together with its unlocked
  // child 4, and a repeated id counts once. The ids 6, 6, 2 are expected as 2 then 6, so the
  // result does not follow list order.
  const Case cases[] = {
      {{Id{2}, Id{1}}, {node(1)}},
      {{Id{3}, Id{4}, Id{5}}, {node(5)}},
      {{Id{6}, Id{6}, Id{2}}, {node(2), node(6)}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    auto t = moving::transform_targets_of(ix, c.ids);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, c.want);
  }
  // One known id does not yield a partial result, and of two unknown ids the first is named: 77 is
  // 4d in hex.
  auto missing = moving::transform_targets_of(ix, std::vector{Id{2}, Id{77}, Id{78}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no element 000000000000004d");
  EXPECT_FALSE(moving::transform_targets_of(session::SceneIndex{}, std::vector{Id{1}}));
}

}  // namespace
}  // namespace pelm::editor::transform
