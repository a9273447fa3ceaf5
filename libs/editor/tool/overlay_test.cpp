// What the overlay draws is what the pointer hits: handles, rotation zones, corner-radius handles,
// board titles and outlines, over random frames under turned, flipped and scaled parents.
#include "editor/tool/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "editor/tool/boards.h"
#include "editor/tool/radius.h"
#include "editor/tool/space.h"
#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using session::Matrix;
using session::SelectionBounds;

// The product applies b first and then a. A matrix maps x to m[0]x + m[2]y + m[4] and y to m[1]x +
// m[3]y + m[5], so the last two entries are the shift.
Matrix mul(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
          a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}
// Positive angles turn clockwise on screen, as y grows downwards: 90 degrees takes (1, 0) to (0,
// 1).
Matrix turn(double deg) {
  const double r = deg * std::numbers::pi / 180;
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}
geom::Pt apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}
// v must not have length 0. The callers pass axes scaled by at least 0.5, or a cosine and sine
// pair.
geom::Pt unit(geom::Pt v) { return v * (1 / v.len()); }

// Builds the selection bounds of a w by h box under m, with corners clockwise from the box's
// origin, so that drawing and hit testing get the same input.
SelectionBounds bounds_of(const Matrix& m, double w, double h) {
  SelectionBounds b;
  b.target = Id{1};
  b.matrix = m;
  b.size = {w, h};
  space::Bounds ext;
  const geom::Pt c[4] = {apply(m, 0, 0), apply(m, w, 0), apply(m, w, h), apply(m, 0, h)};
  for (int k = 0; k < 4; ++k) {
    b.corners[k] = {c[k].x, c[k].y};
    ext.add(c[k]);
  }
  // The extent has a rectangle here because four corners have been added to it.
  const auto r = *ext.rect();
  b.aabb = {r.x, r.y, r.w, r.h};
  // Taken from the x axis alone, so a flip in the frame does not show in the angle.
  b.angle = std::atan2(m[1], m[0]) * 180 / std::numbers::pi;
  return b;
}

// Compares the whole hit value, so a rotation hit with the same number does not pass for a handle.
bool is_handle(const std::optional<session::BoundsHit>& h, uint8_t k) {
  return h && h->v == session::BoundsHit{session::BoundsHit::Handle{k}}.v;
}

struct RandomFrame {
  Matrix m;
  double w, h, zoom;
};

// A child turned inside a parent that is turned, maybe flipped, and scaled (unevenly only while
// the child is turned by quarters, so that the frame's axes stay square to each other); the box
// is at least 40 screen pixels along each of its axes.
RandomFrame random_frame(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> deg(0, 360), scale(0.5, 2), pos(-500, 500), u(0, 1);
  const bool quarters = u(rng) < 0.5;
  const double sx = scale(rng), sy = quarters ? scale(rng) : sx;
  // About three parents in ten are mirrored, through a negative x scale.
  Matrix parent = mul(turn(deg(rng)), Matrix{sx * (u(rng) < 0.3 ? -1 : 1), 0, 0, sy, pos(rng), pos(rng)});
  Matrix child = turn(quarters ? 90 * std::floor(u(rng) * 4) : deg(rng));
  child[4] = pos(rng);
  child[5] = pos(rng);
  // The zoom runs from 1/8 to 8, spread evenly over the powers of two.
  RandomFrame f{mul(parent, child), 0, 0, std::exp2(u(rng) * 6 - 3)};
  // c1 and c2 are the lengths on the page of one unit along each frame axis. Dividing by zoom and
  // length turns screen pixels into frame units: at zoom 2 and length 0.5, 100 pixels are 100
  // units.
  const double c1 = std::hypot(f.m[0], f.m[1]), c2 = std::hypot(f.m[2], f.m[3]);
  f.w = (40 + u(rng) * 300) / (f.zoom * c1);
  f.h = (40 + u(rng) * 300) / (f.zoom * c2);
  return f;
}

TEST(WhatYouSeeIsWhatYouHit, FrameHandlesAndRotationZones) {
  std::mt19937_64 rng(71);
  // Position of each handle as a fraction of the box, by handle number. The test uses it to tell
  // which way is out of the frame.
  static constexpr double FX[8] = {0, 0.5, 1, 1, 1, 0.5, 0, 0};
  static constexpr double FY[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
  for (int round = 0; round < 400; ++round) {
    const RandomFrame f = random_frame(rng);
    const SelectionBounds b = bounds_of(f.m, f.w, f.h);
    session::OverlayInputs in;
    in.frame = {b, true};
    // An empty index is enough, as nothing is selected or hovered and the frame comes from the
    // inputs.
    const session::Overlay o = overlay::build(in, session::SceneIndex{});
    ASSERT_TRUE(o.frame && o.frame->show_handles);
    // Unit vectors on the page, so a step of n / zoom along them is n pixels on screen whatever
    // the frame's scale.
    const geom::Pt ax = unit({f.m[0], f.m[1]}), ay = unit({f.m[2], f.m[3]});
    for (const session::HandlePoint& hp : o.frame->handles) {
      const uint8_t k = hp.handle;
      ASSERT_TRUE(is_handle(session::hit(b, hp.at.x, hp.at.y, f.zoom), k)) << round << " " << int(k);
      // Out of the frame along each frame axis on which the handle sits at an edge.
      for (const auto& [frac, axis] : {std::pair{FX[k], ax}, std::pair{FY[k], ay}}) {
        // The handle sits midway along this axis, so neither direction leads out of the frame.
        if (frac == 0.5) continue;
        const geom::Pt out = frac == 0 ? axis * -1 : axis;
        // Brackets a reach of 6 screen pixels: 5.9 must still hit the handle and 6.1 must not.
        const geom::Pt near = hp.at + out * (5.9 / f.zoom), far = hp.at + out * (6.1 / f.zoom);
        EXPECT_TRUE(is_handle(session::hit(b, near.x, near.y, f.zoom), k)) << round << " " << int(k);
        EXPECT_FALSE(is_handle(session::hit(b, far.x, far.y, f.zoom), k)) << round << " " << int(k);
      }
    }
    for (const session::RotationZone& z : o.frame->zones) {
      // The frame's axes are square to each other, so 10 pixels in any direction go at least 7.07
      // along one of them. That is past the handle's reach of 6, and the rotation zone has to
      // answer.
      const geom::Pt p = z.corner + z.direction * (10 / f.zoom);
      const auto h = session::hit(b, p.x, p.y, f.zoom);
      ASSERT_TRUE(h) << round;
      EXPECT_EQ(h->v, session::BoundsHit{session::BoundsHit::Rotate{z.handle}}.v) << round;
    }
  }
}

TEST(WhatYouSeeIsWhatYouHit, CornerRadiusHandles) {
  std::mt19937_64 rng(72);
  std::uniform_real_distribution<double> u(0, 1);
  for (int round = 0; round < 400; ++round) {
    const RandomFrame f = random_frame(rng);
    session::CornerHandles ch;
    ch.transform = f.m;
    ch.width = f.w;
    ch.height = f.h;
    // About a fifth of the radii are negative, and the rest go up to 0.6 of the shorter side, past
    // the half at which handles meet.
    for (double& r : ch.radii) r = u(rng) < 0.2 ? -5 : u(rng) * std::min(f.w, f.h) * 0.6;
    const auto pts = radius::points(ch, f.zoom);
    // Even the smallest frame, 40 pixels along a side, has to show its radius handles.
    ASSERT_TRUE(pts) << round;
    for (uint8_t k = 0; k < 4; ++k) {
      const geom::Pt p = (*pts)[k];
      // Handles that stand together (radius at half the side) answer the first of them.
      bool alone = true;
      // Two handles with a reach of 7 pixels can compete for a point until they are 14 apart; the
      // extra half pixel leaves room for the probes at 6.9 and 7.1.
      for (uint8_t j = 0; j < 4; ++j)
        if (j != k && ((*pts)[j] - p).len() * f.zoom < 14.5) alone = false;
      if (!alone) continue;
      const auto corner = static_cast<radius::Corner>(k);
      EXPECT_EQ(radius::hit(ch, p.x, p.y, f.zoom), corner);
      // The direction changes by 1.3 radians each round, so the probes go all around the handles
      // without drawing more random numbers.
      const geom::Pt dir = unit({std::cos(round * 1.3), std::sin(round * 1.3)});
      const geom::Pt in = p + dir * (6.9 / f.zoom), out = p + dir * (7.1 / f.zoom);
      EXPECT_EQ(radius::hit(ch, in.x, in.y, f.zoom), corner) << round;
      // Another corner may answer out here, so the check rules out this corner and not every hit.
      EXPECT_NE(radius::hit(ch, out.x, out.y, f.zoom), corner) << round;
    }
  }
}

doc::Element board(uint64_t id, std::string name, double x, double y, double w, double h) {
  namespace lt = doc::layout::testing;
  doc::Element b = lt::make(id, doc::ElementKind::Frame{}, lt::fixed(w, h), std::pair{x, y});
  b.name = name;
  return b;
}

TEST(WhatYouSeeIsWhatYouHit, BoardTitlesAndOutlines) {
  std::mt19937_64 rng(73);
  std::uniform_real_distribution<double> u(0, 1);
  const char* names[] = {"Home", "A rather long board name that will not fit", "Ünïcödé ✓ board",
                         "x", "Settings  and  more"};
  for (int round = 0; round < 30; ++round) {
    std::vector<doc::Element> roots;
    // Twelve boards up to 320 wide start within a square of 600, so titles often overlap. Shifting
    // the names by the round gives each board a different name from one round to the next.
    for (uint64_t i = 0; i < 12; ++i)
      roots.push_back(board(10 + i, names[(round + i) % 5], std::round(u(rng) * 600),
                            std::round(u(rng) * 600), 20 + std::round(u(rng) * 300), 100));
    testing::Harness h(doc::layout::testing::page_of(std::move(roots)));
    const double zoom = std::exp2(u(rng) * 4 - 2);
    const session::Overlay o = h.s().overlay(zoom);
    ASSERT_EQ(o.board_titles.size(), 12u);
    for (size_t i = 0; i < o.board_titles.size(); ++i) {
      const session::BoardTitle& t = o.board_titles[i];
      // A title without fitted text has no width to probe.
      if (!t.fitted) continue;
      // The fitted width is in screen pixels, hence the division by zoom. bounds[1] is the bottom
      // of the title, and the band reaches upwards from it.
      const double x0 = t.bounds[0], y0 = t.bounds[1], x1 = x0 + t.fitted->second / zoom;
      const double top = y0 - boards::BAND / zoom;
      const auto covered = [&](double x, double y) {  // by a title drawn in front
        // Later titles lie in front, so a point inside one of them is expected to answer that
        // board and is not probed for this one.
        for (size_t j = i + 1; j < o.board_titles.size(); ++j) {
          const auto& f = o.board_titles[j];
          if (!f.fitted) continue;
          if (x >= f.bounds[0] && x <= f.bounds[0] + f.fitted->second / zoom &&
              y >= f.bounds[1] - boards::BAND / zoom && y <= f.bounds[1])
            return true;
        }
        return false;
      };
      const auto at = [&](double x, double y) { return boards::at_session(h.s(), x, y, zoom); };
      const double in = 0.01 / zoom;  // a hundredth of a pixel inside each corner
      const std::pair<double, double> inside[] = {
          {x0 + in, y0 - in}, {x1 - in, top + in}, {(x0 + x1) / 2, (y0 + top) / 2}};
      for (const auto& [x, y] : inside) {
        if (covered(x, y)) continue;
        EXPECT_EQ(at(x, y), t.id) << round << " " << t.text;
      }
      const double px = 1 / zoom;
      // One pixel beyond the left, right, top and bottom of the title. The side probes sit 9
      // pixels up, within the height of the band.
      const std::pair<double, double> outside[] = {
          {x0 - px, y0 - 9 * px}, {x1 + px, y0 - 9 * px}, {x0 + px, top - px}, {x0 + px, y0 + px}};
      // No check for covering is needed here: a title in front answers with its own id, which
      // differs from this one.
      for (const auto& [x, y] : outside) EXPECT_NE(at(x, y), t.id) << round << " " << t.text;
    }
  }
  // Outlines carry the quads hit testing uses.
  testing::Harness h(testing::board_page());
  h.select({Id{2}, Id{4}, Id{8}});
  const session::Overlay o = h.s().overlay(2);
  ASSERT_EQ(o.outlines.size(), 3u);
  for (const session::Outline& out : o.outlines) {
    const session::Node& n = *h.s().index.node_of(out.id);
    const space::Quad q = space::quad(n.world, n.width, n.height);
    for (int k = 0; k < 4; ++k) {
      // The outline's quad is flat, x and y for each corner in turn. Equality is exact because
      // both sides should come from the same node's transform and size.
      EXPECT_EQ(out.quad[2 * k], q[k].x);
      EXPECT_EQ(out.quad[2 * k + 1], q[k].y);
    }
  }
}

}  // namespace
}  // namespace pelm::editor::tool
