#include "editor/command/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "editor/command/testing/fixture.h"
#include "editor/command/testing/geometry_pages.h"
#include "editor/tool/moving.h"
#include "editor/tool/transform.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Fixture;
using transform::Handle;
using Rng = doc::delta::testing::Rng;
namespace lt = doc::layout::testing;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::array<double, 8> quad_of(const Fixture& f, Id id) {
  return f.s.index.node_of(id)->quad();
}

geom::Pt world(const session::Node& n, double x, double y) {
  const auto& m = n.world;
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

double stored_x(const Fixture& f, Id id) {
  return f.find(id)->position->x.get_if<doc::Coord::Value>()->value;
}
double stored_y(const Fixture& f, Id id) {
  return f.find(id)->position->y.get_if<doc::Coord::Value>()->value;
}
double fixed_w(const Fixture& f, Id id) {
  return f.find(id)->size->w.get_if<doc::Dim::Fixed>()->value;
}

// Runs the command, then checks that undo prints the page as before and redo as after.
void run_and_replay(Fixture& f, Command c) {
  const std::string before = f.print();
  ASSERT_TRUE(f.run(std::move(c)).has_value());
  const std::string after = f.print();
  ASSERT_NE(after, before);
  ASSERT_TRUE(f.s.undo().has_value());
  EXPECT_EQ(f.print(), before);
  ASSERT_TRUE(f.s.redo().has_value());
  EXPECT_EQ(f.print(), after);
}

doc::VectorNetwork triangle() {
  doc::VectorNetwork n;
  n.nodes = {{0, 0, 0, std::nullopt, std::nullopt},
             {1, 100, 0, std::nullopt, std::nullopt},
             {2, 50, 40, std::nullopt, std::nullopt}};
  n.edges = {{0, 0, 1, {10, 5}, {0, 0}, false, {false, false}},
             {1, 1, 2, {0, 0}, {0, 0}, false, {false, false}},
             {2, 2, 0, {0, 0}, {-5, 2}, false, {false, false}}};
  n.closed = true;
  return n;
}

// 1 frame at (100, 100), 200 × 100, rotated 90, holding 2 (rect 20 × 10 at (10, 10));
// 3 auto layout with 4 in its flow; 5 rect with a centred x; 6 frame flipped horizontally with 7;
// 8 vector 100 × 40; 9 and 10 rects 50 × 50 at (0, 300) and (100, 300), 10 turned by 90;
// 11 rect with a max width of 100; 12 frame hugging vertically.
doc::Document sample() {
  Element f1 = lt::make(1, ElementKind::Frame{}, lt::fixed(200, 100), std::pair{100.0, 100.0});
  f1.rare.mut().rotation = 90;
  f1.children.push_back(lt::rect(2, 20, 10, std::pair{10.0, 10.0}));
  Element al = lt::flow(3, doc::AutoLayout{}, std::nullopt, {lt::rect(4, 10, 10)});
  Element centred = lt::rect(5, 30, 30);
  centred.position = doc::Position{doc::Coord::Center{}, doc::Coord::Value{40}};
  Element f6 = lt::make(6, ElementKind::Frame{}, lt::fixed(100, 100), std::pair{500.0, 0.0});
  f6.flip = std::pair{true, false};
  f6.children.push_back(lt::rect(7, 10, 10, std::pair{0.0, 0.0}));
  Element v = lt::make(8, ElementKind::Vector{triangle()}, lt::fixed(100, 40), std::pair{0.0, 600.0});
  Element r10 = lt::rect(10, 50, 50, std::pair{100.0, 300.0});
  r10.rare.mut().rotation = 90;
  Element capped = lt::rect(11, 50, 20, std::pair{0.0, 800.0});
  capped.rare.mut().max = doc::OptionalPair{100.0, std::nullopt};
  Element hug = lt::make(12, ElementKind::Frame{}, std::nullopt, std::pair{0.0, 900.0});
  hug.size = doc::Size{doc::Dim::Fixed{80}, doc::Dim::Hug{}, std::nullopt};
  return lt::page_of({std::move(f1), std::move(al), std::move(centred), std::move(f6), std::move(v),
                      lt::rect(9, 50, 50, std::pair{0.0, 300.0}), std::move(r10), std::move(capped),
                      std::move(hug)});
}

TEST(Geometry, MovesFollowTheParentsSpace) {
  Fixture f(sample());
  const auto q2 = quad_of(f, Id{2});
  run_and_replay(f, MoveBy{{Id{2}}, 10, 0});
  const auto moved = quad_of(f, Id{2});
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(moved[2 * k], q2[2 * k] + 10, 1e-9);
    EXPECT_NEAR(moved[2 * k + 1], q2[2 * k + 1], 1e-9);
  }
  EXPECT_EQ(stored_y(f, Id{2}), 0);  // the parent turned by 90: page x is the parent's -y

  const std::string before = f.print();
  ASSERT_TRUE(f.run(MoveBy{{Id{4}}, 10, 10}));  // in the flow: stays
  EXPECT_EQ(f.print(), before);

  run_and_replay(f, MoveBy{{Id{5}}, 0, 5});
  EXPECT_TRUE(f.find(Id{5})->position->x.is<doc::Coord::Center>());
  EXPECT_EQ(stored_y(f, Id{5}), 45);

  run_and_replay(f, MoveBy{{Id{7}}, 10, 0});  // the mirrored parent runs the other way
  EXPECT_EQ(stored_x(f, Id{7}), -10);

  // The same id twice and a child of a moved frame move once, with it.
  run_and_replay(f, MoveBy{{Id{6}, Id{7}, Id{6}}, 1, 0});
  EXPECT_EQ(stored_x(f, Id{6}), 501);
  EXPECT_EQ(stored_x(f, Id{7}), -10);

  f.s.selection.set(std::vector{Id{9}});
  run_and_replay(f, Nudge{-1, 2});
  EXPECT_EQ(stored_x(f, Id{9}), -1);
  EXPECT_EQ(stored_y(f, Id{9}), 302);
}

TEST(Geometry, RotationTurnsAboutTheCentreAndRounds) {
  Fixture f(sample());
  const std::string start = f.print();
  ASSERT_TRUE(f.run(RotateBy{std::nullopt, {Id{9}}, 0}));
  EXPECT_EQ(f.print(), start);
  run_and_replay(f, RotateBy{std::nullopt, {Id{9}}, 90});
  EXPECT_EQ(f.find(Id{9})->rare->rotation, 90);
  EXPECT_EQ(stored_x(f, Id{9}), 0);  // a square keeps its box when turned about its centre
  // About a pivot: the centre (25, 325) turns about (0, 0) by 90 to (-325, 25).
  run_and_replay(f, RotateBy{std::pair{0.0, 0.0}, {Id{9}}, 90});
  EXPECT_EQ(f.find(Id{9})->rare->rotation, 180);
  EXPECT_EQ(stored_x(f, Id{9}), -350);
  EXPECT_EQ(stored_y(f, Id{9}), 0);
  // Inside a mirrored parent the stored rotation runs the other way.
  run_and_replay(f, RotateBy{std::nullopt, {Id{7}}, 30});
  EXPECT_EQ(f.find(Id{7})->rare->rotation, 330);
  // Two targets turn about the centre of their bounds; each stored rotation adds the angle.
  run_and_replay(f, RotateBy{std::nullopt, {Id{10}, Id{11}}, 45});
  EXPECT_EQ(f.find(Id{10})->rare->rotation, 135);
  EXPECT_EQ(f.find(Id{11})->rare->rotation, 45);
}

TEST(Geometry, ResizeKeepsTheOppositeSideAndTheLimits) {
  Fixture f(sample());
  run_and_replay(f, ResizeBy{{Id{9}}, 10, 7, false, true, Handle::Right});
  EXPECT_EQ(stored_x(f, Id{9}), -10);
  EXPECT_EQ(fixed_w(f, Id{9}), 70);
  // A max width of 100 stops the drag and keeps the left edge.
  run_and_replay(f, ResizeBy{{Id{11}}, 500, 0, false, false, Handle::Right});
  EXPECT_EQ(fixed_w(f, Id{11}), 100);
  EXPECT_EQ(stored_x(f, Id{11}), 0);
  // Two boxes side by side scale with their gap: 0..150 becomes 0..300.
  run_and_replay(f, ResizeBy{{Id{9}, Id{10}}, 150, 0, false, false, Handle::Right});
  EXPECT_NEAR(quad_of(f, Id{10})[0], 300, 1e-6);
  // A hugging height stays hugging when only the width changes; the width becomes fixed.
  run_and_replay(f, SetSize{Id{12}, 120, f.s.index.node_of(Id{12})->height});
  EXPECT_EQ(fixed_w(f, Id{12}), 120);
  EXPECT_TRUE(f.find(Id{12})->size->h.is<doc::Dim::Hug>());
  run_and_replay(f, SetField{{Id{9}, Id{11}}, {FieldValue::Number{33}}, ElementField::Height});
  EXPECT_EQ(f.find(Id{9})->size->h.get_if<doc::Dim::Fixed>()->value, 33);
  EXPECT_EQ(f.find(Id{11})->size->h.get_if<doc::Dim::Fixed>()->value, 33);
}

TEST(Geometry, ApplyBoxFloorsClampsAndLeavesNonFiniteBoxesAlone) {
  Fixture f(sample());
  const uint64_t n = *f.s.index.get(Id{9});
  session::StateMap before;
  EXPECT_TRUE(apply_box(f.s, before, n, {0, 300, -5, 50}));
  EXPECT_EQ(fixed_w(f, Id{9}), 0);
  EXPECT_FALSE(apply_box(f.s, before, n, {NaN, 300, 10, 10}));
  EXPECT_FALSE(apply_box(f.s, before, n, {0, INF, 10, 10}));
  EXPECT_TRUE(apply_box(f.s, before, n, {5e12, -5e12, 1e15, NaN}));
  EXPECT_EQ(stored_x(f, Id{9}), 1e9);
  EXPECT_EQ(stored_y(f, Id{9}), -1e9);
  EXPECT_EQ(fixed_w(f, Id{9}), 1e9);
  EXPECT_EQ(f.find(Id{9})->size->h.get_if<doc::Dim::Fixed>()->value, 0);
}

TEST(Geometry, GroupResizeOfANearlyEmptyBoxStaysBounded) {
  Element a = lt::rect(1, 0.0001, 0.0001, std::pair{3.0, 3.0});
  Element b = lt::rect(2, 0.0001, 0.0001, std::pair{3.0, 3.0});
  Fixture f(lt::page_of({std::move(a), std::move(b)}));
  ASSERT_TRUE(f.run(ResizeBy{{Id{1}, Id{2}}, 1e9, -1e9, false, false, Handle::BottomRight}));
  for (Id id : {Id{1}, Id{2}}) {
    const Element* e = f.find(id);
    for (double v : {stored_x(f, id), stored_y(f, id)}) EXPECT_LE(std::fabs(v), 1e9);
    for (const doc::Dim* d : {&e->size->w, &e->size->h}) {
      const double v = d->get_if<doc::Dim::Fixed>()->value;
      EXPECT_TRUE(v >= 0 && v <= 1e9) << v;
    }
  }
}

TEST(Geometry, SquashedVectorsGetTheirShapeBack) {
  Fixture f(sample());
  const doc::VectorNetwork start = triangle();
  ASSERT_TRUE(f.run(SetSize{Id{8}, 0, 40}));
  ASSERT_TRUE(f.run(SetSize{Id{8}, 100, 40}));
  const auto net = [&] { return *f.find(Id{8})->kind.get_if<ElementKind::Vector>()->network; };
  EXPECT_TRUE(same_network(net(), start));
  for (size_t i = 0; i < start.nodes.size(); ++i) EXPECT_NEAR(net().nodes[i].x, start.nodes[i].x, 1e-9);
  EXPECT_NEAR(net().edges[0].ha.first, 10, 1e-9);
  // An edited path in between is what the next resize starts from.
  ASSERT_TRUE(f.run(SetSize{Id{8}, 100, 0}));
  doc::VectorNetwork line;
  line.nodes = {{0, 0, 0, std::nullopt, std::nullopt}, {1, 50, 0, std::nullopt, std::nullopt}};
  ASSERT_TRUE(f.run(EditPath{line, Id{8}, 0, 600, 50, 0}));
  ASSERT_TRUE(f.run(SetSize{Id{8}, 100, 0}));
  EXPECT_EQ(net().nodes.size(), 2u);
  EXPECT_NEAR(net().nodes[1].x, 100, 1e-9);
}

TEST(Geometry, SameNetworkTolerance) {
  doc::VectorNetwork a = triangle(), b = triangle();
  EXPECT_TRUE(same_network(a, b));
  b.nodes[1].x = 100 * (1 + 5e-7);
  EXPECT_TRUE(same_network(a, b));
  b.nodes[1].x = 100 * (1 + 2e-6);
  EXPECT_FALSE(same_network(a, b));
  b = triangle();
  b.closed = false;
  EXPECT_FALSE(same_network(a, b));
  b = triangle();
  b.edges.pop_back();
  EXPECT_FALSE(same_network(a, b));
  b = triangle();
  b.region_fills.push_back({1, {}});  // region fills are not compared
  EXPECT_TRUE(same_network(a, b));
}

TEST(Geometry, Refusals) {
  Fixture f(sample());
  f.s.selection.set(std::vector{Id{9}});
  const std::pair<Command, std::string_view> cases[] = {
      {MoveBy{{Id{9}}, INF, 0}, "dx must be a finite number in range, not inf"},
      {MoveBy{{Id{9}}, 0, NaN}, "dy must be a finite number in range, not NaN"},
      {MoveBy{{Id{9}, Id{99}}, 1, 0}, "no element 0000000000000063"},
      {Nudge{2e9, 0}, "dx must be a finite number in range, not 2000000000"},
      {SetSize{Id{9}, -1, 1}, "width must be a finite number in range, not -1"},
      {SetSize{Id{9}, 1, INF}, "height must be a finite number in range, not inf"},
      {SetSize{Id{99}, 1, 1}, "no element 0000000000000063"},
      {ResizeBy{{Id{9}}, NaN, 0}, "dx must be a finite number in range, not NaN"},
      {ResizeBy{{Id{99}}, 1, 0}, "no element 0000000000000063"},
      {RotateBy{std::nullopt, {Id{9}}, INF}, "rotation must be a finite number in range, not inf"},
      {RotateBy{std::pair{NaN, 0.0}, {Id{9}}, 5}, "pivot x must be a finite number in range, not NaN"},
      {RotateBy{std::pair{0.0, -2e9}, {Id{9}}, 5},
       "pivot y must be a finite number in range, not -2000000000"},
      {SetField{{Id{9}}, {FieldValue::Flag{true}}, ElementField::Width},
       "W / H takes a different kind of value"},
      {SetField{{Id{9}}, {FieldValue::Number{NaN}}, ElementField::Width},
       "width must be a finite number in range, not NaN"},
  };
  for (const auto& [c, message] : cases) {
    const std::string before = f.print();
    const size_t entries = f.s.journal.undo_stack.size();
    auto r = f.run(c);
    ASSERT_FALSE(r.has_value()) << message;
    EXPECT_EQ(r.error().message(), message);
    EXPECT_EQ(f.print(), before);
    EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
  }
}

TEST(Geometry, MillionIdListsWithRepeats) {
  Fixture f(sample());
  Ids ids(1'000'000, Id{9});
  ids[500'000] = Id{10};
  ASSERT_TRUE(f.run(MoveBy{ids, 3, 0}));
  EXPECT_EQ(stored_x(f, Id{9}), 3);
  EXPECT_EQ(stored_x(f, Id{10}), 103);
  Ids same(1'000'000, Id{9});
  ASSERT_TRUE(f.run(ResizeBy{same, 10, 0, false, false, Handle::Right}));  // one distinct id
  EXPECT_EQ(fixed_w(f, Id{9}), 60);
}

// The nodes of the targets' subtrees, and the ancestors of the targets.
void subtrees(const session::SceneIndex& index, const std::vector<uint64_t>& targets,
              std::set<Id>& inside, std::set<Id>& above) {
  for (uint64_t t : targets) {
    for (uint64_t i = t; i < index.nodes[t].end; ++i) inside.insert(index.nodes[i].id);
    for (uint64_t a : index.ancestors(t)) above.insert(index.nodes[a].id);
  }
}

// World quads of every node by id.
std::map<Id, std::array<double, 8>> quads(const session::SceneIndex& index) {
  std::map<Id, std::array<double, 8>> out;
  for (const session::Node& n : index.nodes) out.emplace(n.id, n.quad());
  return out;
}

// Whether a node lies below a container that may refit around a target, where more than the
// targets can move: inside an ancestor of a target that lays out a flow or hugs (a group).
bool near_refit(const session::SceneIndex& index, uint64_t i, const std::set<Id>& above) {
  for (uint64_t a : index.ancestors(i))
    if (above.contains(index.nodes[a].id)) return true;
  return false;
}

TEST(Geometry, MoveByOracleOnRandomPages) {
  int checked = 0;
  for (uint64_t seed = 0; seed < 50; ++seed) {
    Rng r{seed};
    // A hugging group refits around a moved child and turns about its new centre, so turned
    // groups would move the child's world quad by more than the delta.
    Fixture f(testing::geometry_page(r, 6, {.turned_groups = false}));
    f.without_legacy_fit();
    const uint32_t n = uint32_t(f.s.index.nodes.size());
    Ids ids;
    for (uint32_t k = 0, count = 1 + r.below(3); k < count; ++k)
      ids.push_back(f.s.index.nodes[r.below(n)].id);
    const double dx = double(r.below(100)) - 50.25, dy = double(r.below(100)) - 50.5;
    auto targets = moving::transform_targets_of(f.s.index, ids);
    ASSERT_TRUE(targets);
    std::vector<uint64_t> moving;
    for (uint64_t t : *targets)
      if (!f.s.index.nodes[t].in_flow && f.s.index.nodes[t].inverse) moving.push_back(t);
    // A hugging group placed by an auto layout keeps its place when its children's extent
    // changes, so its children shift with the extent: those pages are not checked.
    const auto in_flowing_group = [&](uint64_t t) {
      return std::ranges::any_of(f.s.index.ancestors(t), [&](uint64_t a) {
        return f.s.index.nodes[a].kind == session::Kind::Group && f.s.index.nodes[a].in_flow;
      });
    };
    if (std::ranges::any_of(moving, in_flowing_group)) continue;
    ++checked;
    std::set<Id> inside, above;
    subtrees(f.s.index, moving, inside, above);
    const auto was = quads(f.s.index);
    const session::SceneIndex old = f.s.index;
    ASSERT_TRUE(f.run(MoveBy{ids, dx, dy}));
    for (uint64_t i = 0; i < old.nodes.size(); ++i) {
      const Id id = old.nodes[i].id;
      const auto now = quad_of(f, id);
      const auto& q = was.at(id);
      if (inside.contains(id)) {
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(now[2 * k], q[2 * k] + dx, 1e-4) << seed << " " << id.value;
          EXPECT_NEAR(now[2 * k + 1], q[2 * k + 1] + dy, 1e-4) << seed << " " << id.value;
        }
      } else if (!above.contains(id) && !near_refit(old, i, above)) {
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(now[k], q[k], 1e-9) << seed << " " << id.value;
      }
    }
  }
  EXPECT_GT(checked, 25);
}

TEST(Geometry, ResizeOracleKeepsTheOppositeSide) {
  int checked = 0;
  for (uint64_t seed = 0; seed < 60; ++seed) {
    Rng r{seed};
    Fixture f(testing::geometry_page(r, 4, {.flows = false}));
    const session::SceneIndex& ix = f.s.index;
    std::vector<uint64_t> fit;
    for (uint64_t i = 0; i < ix.nodes.size(); ++i) {
      const session::Node& n = ix.nodes[i];
      if (n.in_flow || n.locked || !n.inverse || n.kind == session::Kind::Group ||
          n.width < 8 || n.height < 8 || n.parent)
        continue;
      fit.push_back(i);
    }
    if (fit.empty()) continue;
    const uint64_t i = fit[r.below(uint32_t(fit.size()))];
    const session::Node n = ix.nodes[i];
    const Handle h = Handle(r.below(8));
    const bool centre = r.chance(30);
    const double reach = std::min(n.width, n.height) / 4;
    const double dx = (double(r.below(1000)) / 1000 - 0.5) * reach;
    const double dy = (double(r.below(1000)) / 1000 - 0.5) * reach;
    // Anchor points as fractions of the box: the side opposite the handle, or the centre.
    const auto anchors = [&](transform::Moves m) -> std::vector<double> {
      if (centre) return {0.5};
      if (m == transform::Moves::Start) return {1};
      if (m == transform::Moves::End) return {0};
      return {0, 1};
    };
    std::vector<geom::Pt> before;
    for (double fx : anchors(transform::moves_x(h)))
      for (double fy : anchors(transform::moves_y(h)))
        before.push_back(world(n, fx * n.width, fy * n.height));
    const Id id = n.id;
    ASSERT_TRUE(f.run(ResizeBy{{id}, dx, dy, false, centre, h}));
    const session::Node& m = *f.s.index.node_of(id);
    size_t k = 0;
    for (double fx : anchors(transform::moves_x(h)))
      for (double fy : anchors(transform::moves_y(h))) {
        const geom::Pt p = world(m, fx * m.width, fy * m.height);
        EXPECT_NEAR(p.x, before[k].x, 1e-3) << seed;
        EXPECT_NEAR(p.y, before[k].y, 1e-3) << seed;
        ++k;
      }
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST(Geometry, RotationsReturn) {
  for (uint64_t seed = 0; seed < 30; ++seed) {
    Rng r{seed};
    Fixture f(testing::geometry_page(r, 5, {.turned_groups = false}));
    // A turned child's hug group refits about a new centre, so the reverse turn need not bring the
    // child back: the oracle holds for the command alone.
    f.without_fitting();
    const uint32_t count = uint32_t(f.s.index.nodes.size());
    const Id id = f.s.index.nodes[r.below(count)].id;
    const auto q = quad_of(f, id);
    const double angle = double(r.below(3600)) / 10 - 180;
    std::optional<XY> pivot;
    if (r.chance(50)) pivot = XY{double(r.below(200)) - 100, double(r.below(200)) - 100};
    ASSERT_TRUE(f.run(RotateBy{pivot, {id}, angle}));
    ASSERT_TRUE(f.run(RotateBy{pivot, {id}, -angle}));
    const auto back = quad_of(f, id);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(back[k], q[k], 1e-4) << seed;
    const std::string start = f.print();
    for (int turn = 0; turn < 4; ++turn) ASSERT_TRUE(f.run(RotateBy{std::nullopt, {id}, 90}));
    const auto four = quad_of(f, id);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(four[k], back[k], 1e-9) << seed;
  }
}

}  // namespace
}  // namespace pelm::editor::command
