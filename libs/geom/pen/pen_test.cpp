/*
 * Drives PenBuilder with scripted pointer and key events, then checks its nodes, handles, states,
 * results and overlay. Small helpers send the press, move and release of one gesture and unpack
 * the PenStep it returns. A builder carries its chain and modifier state from event to event, so
 * the order of calls inside a test is part of what it checks, and several tests run more than one
 * gesture on the same builder. Expected handles are offsets from their node, while overlay lines
 * and segments use absolute positions. Builders run with a hit radius of 8 and a drag threshold of
 * 3, which the chosen coordinates rely on.
 */
#include "geom/pen/pen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using NT = NodeType;

// Press and release share one position, so the drag threshold is not passed and an added node
// keeps zero handles. The returned steps are dropped, so a click that closes the path would lose
// its result here.
void click(PenBuilder& pen, Pt p, double zoom = 1, bool constrain = false) {
  pen.pointer_down(constrain, false, p.x, p.y, zoom);
  pen.pointer_up(constrain, false, p.x, p.y, zoom);
}

// One move covers the whole distance, and only the release's step is returned. When `from` lies on
// the last node the press grabs that node instead of adding one.
PenStep drag(PenBuilder& pen, Pt from, Pt to, bool alt = false, double zoom = 1) {
  pen.pointer_down(false, alt, from.x, from.y, zoom);
  pen.pointer_move(false, alt, to.x, to.y, zoom);
  return pen.pointer_up(false, alt, to.x, to.y, zoom);
}

// Keep the points more than 8 units from the first and last nodes drawn so far, or a click closes
// the path or grabs a node instead of adding one.
PenBuilder drawn(std::initializer_list<Pt> clicks) {
  PenBuilder pen;
  for (Pt p : clicks) click(pen, p);
  return pen;
}

// The result refers into `step`, so a caller passing a temporary must copy it within the same
// expression, as the tests do. For any other outcome the check fails and an empty static output is
// returned, which lets the test go on without reading a null pointer.
const PenOutput& done(const PenStep& step) {
  const auto* d = std::get_if<PenStep::Done>(&step.v);
  EXPECT_NE(d, nullptr);
  static const PenOutput none;
  return d ? d->output : none;
}

bool discarded(const PenStep& step) {
  return std::holds_alternative<PenStep::Discarded>(step.v);
}

// Looks at the kind of segment, not its shape: a cubic with all its points on one line is still
// not a line here.
bool is_line(const Seg& s) {
  return std::holds_alternative<Seg::Line>(s.v);
}

// A path of three open chains, the middle one (0, 0) – (10, 0) – (20, 0).
EditPath three_chains() {
  // The outer chains let a test check that continuing the middle one leaves its neighbours alone.
  // Nodes are 10 apart, beyond the hit radius, so a press on one does not reach the next.
  EditPath p;
  for (double y : {-50.0, 0.0, 50.0}) {
    EditSubpath sp;
    for (double x : {0.0, 10.0, 20.0})
      sp.nodes.push_back(PathNode{{}, {x, y}, {}, {}, NT::Straight});
    p.subpaths.push_back(sp);
  }
  return p;
}

TEST(PenGestures, ClicksDrawStraightSegments) {
  for (PenKey k : {PenKey::Enter, PenKey::Escape}) {
    PenBuilder pen = drawn({{0, 0}, {100, 0}});
    const PenOutput out = done(pen.key(k));
    EXPECT_FALSE(out.continued);
    EXPECT_FALSE(out.closed);
    EXPECT_EQ(out.subpath, 0u);
    ASSERT_EQ(out.path.subpaths.size(), 1u);
    const EditSubpath& s = out.path.subpaths[0];
    EXPECT_FALSE(s.closed);
    ASSERT_EQ(s.nodes.size(), 2u);
    for (const PathNode& n : s.nodes) EXPECT_EQ(n.kind, NT::Straight);
    Path p = out.path.to_path();
    // The move to the first node counts as a segment, so two nodes give a move and one line.
    ASSERT_EQ(p.segs.size(), 2u);
    EXPECT_TRUE(is_line(p.segs[1]));
    EXPECT_EQ(pen.state, PenState::Finished);
    // Finishing empties the builder's own chain; the nodes are now only in the output.
    EXPECT_TRUE(pen.subpath.nodes.empty());
  }
}

TEST(PenGestures, DragPullsMirroredHandlesAndAltBreaksThem) {
  struct Case {
    bool alt;
    Pt live_in;
    NT live_kind;
    NT final_kind;
    bool cubic;
  };
  // With alt the incoming handle stays zero, so once the commit clears the outgoing one no handle
  // is left: the node turns Straight and its segment is a line. Without alt the incoming (-50,
  // -50) survives and keeps the segment a cubic.
  for (const Case& c : {Case{false, {-50, -50}, NT::Mirrored, NT::Mirrored, true},
                        Case{true, {0, 0}, NT::Disconnected, NT::Straight, false}}) {
    SCOPED_TRACE(c.alt);
    PenBuilder pen = drawn({{0, 0}});
    pen.pointer_down(false, c.alt, 100, 0, 1);
    pen.pointer_move(false, c.alt, 150, 50, 1);
    // This refers into the builder's node vector and is read only before the next event, because
    // adding nodes or finishing can invalidate it.
    const PathNode& live = pen.subpath.nodes[1];
    EXPECT_EQ(live.handle_out, (Pt{50, 50}));
    EXPECT_EQ(live.handle_in, c.live_in);
    EXPECT_EQ(live.kind, c.live_kind);
    EXPECT_EQ(pen.pointer_up(false, c.alt, 150, 50, 1), PenStep(PenStep::Pending{}));
    EXPECT_EQ(pen.state, PenState::Idle);

    // The last node of an open chain is committed without its outgoing handle, here (50, 50),
    // since no segment leaves it. The mirrored node keeps its kind even so.
    const PenOutput out = done(pen.key(PenKey::Enter));
    const PathNode& last = out.path.subpaths[0].nodes[1];
    EXPECT_EQ(last.handle_out, (Pt{0, 0}));
    EXPECT_EQ(last.handle_in, c.live_in);
    EXPECT_EQ(last.kind, c.final_kind);
    EXPECT_EQ(is_line(out.path.to_path().segs[1]), !c.cubic);
  }
  // Alt pressed in the middle of a drag breaks the mirror from then on and keeps the handle in.
  PenBuilder pen = drawn({{0, 0}});
  // The first move sets the handles to (-10, 0) and (10, 0). The alt move freezes the incoming
  // one, and the last move, though without alt, still changes only the outgoing one, to (120, 20)
  // - (100, 0) = (20, 20).
  pen.pointer_down(false, false, 100, 0, 1);
  pen.pointer_move(false, false, 110, 0, 1);
  pen.pointer_move(false, true, 110, 20, 1);
  pen.pointer_move(false, false, 120, 20, 1);
  EXPECT_TRUE(pen.broken);
  EXPECT_EQ(pen.subpath.nodes[1].handle_in, (Pt{-10, 0}));
  EXPECT_EQ(pen.subpath.nodes[1].handle_out, (Pt{20, 20}));
  EXPECT_EQ(pen.subpath.nodes[1].kind, NT::Disconnected);
}

TEST(PenGestures, DragThresholdIsStrictInScreenUnits) {
  struct Case {
    double dx;
    double zoom;
    bool pulls;
  };
  for (const Case& c :
       {Case{2, 1, false}, Case{3, 1, false}, Case{3.01, 1, true}, Case{1.5, 2, false},
        Case{1.6, 2, true}, Case{3, -1, false}, Case{3.01, testing::NaN, true}}) {
    SCOPED_TRACE(c.dx);
    PenBuilder pen = drawn({{0, 0}});
    drag(pen, {100, 0}, {100 + c.dx, 0}, false, c.zoom);
    EXPECT_EQ(pen.subpath.nodes[1].handle_out != Pt{}, c.pulls);
  }
}

TEST(PenGestures, HitRadiusScalesWithZoomAndClosingEndsTheDrawing) {
  // Five units from the first node at zoom 2 misses it (10 > 8): a fourth node.
  PenBuilder miss = drawn({{0, 0}, {100, 0}, {100, 100}});
  miss.pointer_down(false, false, 0, 5, 2);
  EXPECT_EQ(miss.state, PenState::Placing);
  EXPECT_EQ(miss.subpath.nodes.size(), 4u);

  // At 3.9 units it closes; a drag pulls the first node's handles; release commits.
  PenBuilder hit = drawn({{0, 0}, {100, 0}, {100, 100}});
  hit.pointer_down(false, false, 0, 3.9, 2);
  EXPECT_EQ(hit.state, PenState::Closing);
  EXPECT_TRUE(hit.preview().closing);
  // Handles are measured from the node at (0, 0), not from the press at (0, 3.9): the outgoing one
  // is (0, -20), not (0, -23.9).
  hit.pointer_move(false, false, 0, -20, 2);
  EXPECT_EQ(hit.subpath.nodes[0].handle_in, (Pt{0, 20}));
  EXPECT_EQ(hit.subpath.nodes[0].handle_out, (Pt{0, -20}));
  EXPECT_EQ(hit.subpath.nodes[0].kind, NT::Mirrored);
  const PenOutput out = done(hit.pointer_up(false, false, 0, -20, 2));
  EXPECT_TRUE(out.closed);
  const EditSubpath& s = out.path.subpaths[0];
  EXPECT_TRUE(s.closed);
  EXPECT_EQ(s.nodes.size(), 3u);
  EXPECT_EQ(s.nodes[0].kind, NT::Mirrored);
  EXPECT_EQ(hit.state, PenState::Finished);

  // With alt the first node's outgoing handle stays and the node breaks.
  PenBuilder alt = drawn({{0, 0}, {100, 0}});
  // The press is about 1.4 units from the first node and so closes. The incoming handle is the
  // pointer's offset (0, -20) negated, as in a mirrored drag.
  alt.pointer_down(false, true, 1, 1, 1);
  alt.pointer_move(false, true, 0, -20, 1);
  EXPECT_EQ(alt.subpath.nodes[0].handle_in, (Pt{0, 20}));
  EXPECT_EQ(alt.subpath.nodes[0].handle_out, (Pt{}));
  EXPECT_EQ(alt.subpath.nodes[0].kind, NT::Disconnected);

  // The idle pointer over the first node offers to close, and the rubber band bends to it.
  PenBuilder idle = drawn({{0, 0}, {100, 0}});
  idle.pointer_move(false, false, 2, 2, 1);
  EXPECT_TRUE(idle.near_first);
  PenPreview pv = idle.preview();
  EXPECT_TRUE(pv.closing);
  ASSERT_TRUE(pv.rubber_band);
  // The band ends on the node at (0, 0), not at the pointer's (2, 2), and is a line because
  // neither node has a handle.
  EXPECT_EQ(pv.rubber_band->segs[1], Seg(Seg::Line{{0, 0}}));
}

TEST(PenGestures, PressOnTheLastNodePullsItsHandleAgain) {
  // One node: its own first node is its last, and a press there re-pulls rather than closing.
  PenBuilder one = drawn({{0, 0}});
  one.pointer_down(false, false, 1, 0, 1);
  EXPECT_EQ(one.state, PenState::Placing);
  EXPECT_TRUE(one.repull);
  EXPECT_EQ(one.subpath.nodes.size(), 1u);
  one.pointer_move(false, false, 20, 10, 1);
  EXPECT_EQ(one.subpath.nodes[0].handle_out, (Pt{20, 10}));
  EXPECT_EQ(one.subpath.nodes[0].kind, NT::Disconnected);

  // After a mirrored drag the re-pull moves only the outgoing handle.
  PenBuilder pen = drawn({{0, 0}});
  drag(pen, {100, 0}, {110, 0});
  // This press lands on the node just drawn, so the count stays at 2. The first drag left handles
  // (-10, 0) and (10, 0), and only the second of them is replaced.
  drag(pen, {100, 0}, {100, 30});
  const PathNode& last = pen.subpath.nodes[1];
  EXPECT_EQ(pen.subpath.nodes.size(), 2u);
  EXPECT_EQ(last.handle_in, (Pt{-10, 0}));
  EXPECT_EQ(last.handle_out, (Pt{0, 30}));
  EXPECT_EQ(last.kind, NT::Disconnected);
  // Delete during a re-pull keeps the node.
  pen.pointer_down(false, false, 100, 0, 1);
  pen.key(PenKey::Delete);
  EXPECT_EQ(pen.subpath.nodes.size(), 2u);
  EXPECT_EQ(pen.state, PenState::Idle);
}

TEST(PenGestures, DeleteDropsNodesAndFinishedIgnoresEverything) {
  PenBuilder pen;
  click(pen, {0, 0});
  drag(pen, {100, 0}, {120, 10});
  click(pen, {200, 0});
  // Dropping (200, 0) makes (100, 0) the last node again. Its outgoing handle (20, 10) is cleared
  // and its incoming one (-20, -10) stays, because the segment before it still uses that.
  pen.key(PenKey::Delete);
  ASSERT_EQ(pen.subpath.nodes.size(), 2u);
  EXPECT_EQ(pen.subpath.nodes[1].handle_out, (Pt{}));
  EXPECT_EQ(pen.subpath.nodes[1].handle_in, (Pt{-20, -10}));
  pen.key(PenKey::Delete);
  EXPECT_EQ(pen.subpath.nodes.size(), 1u);
  // A single node has no segment to commit, so Enter discards the drawing and still finishes the
  // builder.
  EXPECT_TRUE(discarded(pen.key(PenKey::Enter)));

  EXPECT_EQ(pen.state, PenState::Finished);
  // Saved to show that the moves to (5, 5) and (9, 5) below are not recorded once the drawing is
  // finished. From then on keys answer Discarded and pointer events answer Pending.
  const std::optional<Pt> cursor = pen.cursor;
  for (PenKey k : {PenKey::Enter, PenKey::Escape, PenKey::Delete})
    EXPECT_TRUE(discarded(pen.key(k)));
  EXPECT_EQ(pen.pointer_down(false, false, 5, 5, 1), PenStep(PenStep::Pending{}));
  EXPECT_EQ(pen.pointer_move(false, false, 9, 5, 1), PenStep(PenStep::Pending{}));
  EXPECT_EQ(pen.pointer_up(false, false, 9, 5, 1), PenStep(PenStep::Pending{}));
  EXPECT_TRUE(pen.subpath.nodes.empty());
  EXPECT_EQ(pen.cursor, cursor);
  EXPECT_EQ(pen.state, PenState::Finished);
  PenPreview pv = pen.preview();
  EXPECT_TRUE(pv.path.segs.empty() && pv.nodes.empty() && pv.handles.empty());
  EXPECT_FALSE(pv.rubber_band || pv.closing);

  // Delete while placing drops the node being placed.
  PenBuilder placing = drawn({{0, 0}});
  placing.pointer_down(false, false, 50, 0, 1);
  placing.key(PenKey::Delete);
  EXPECT_EQ(placing.subpath.nodes.size(), 1u);
  EXPECT_EQ(placing.state, PenState::Idle);
}

TEST(PenGestures, NonFiniteEventsAreIgnored) {
  PenBuilder pen = drawn({{0, 0}, {10, 0}});
  // A full copy of the builder, so that the chain, cursor and state can be compared after the
  // ignored events.
  PenBuilder before = pen;
  for (Pt p : {Pt{testing::NaN, 0}, Pt{0, testing::INF}}) {
    EXPECT_EQ(pen.pointer_down(false, false, p.x, p.y, 1), PenStep(PenStep::Pending{}));
    EXPECT_EQ(pen.pointer_move(false, false, p.x, p.y, 1), PenStep(PenStep::Pending{}));
    EXPECT_EQ(pen.pointer_up(false, false, p.x, p.y, 1), PenStep(PenStep::Pending{}));
  }
  EXPECT_EQ(pen.subpath, before.subpath);
  EXPECT_EQ(pen.cursor, before.cursor);
  EXPECT_EQ(pen.state, before.state);
  // A drag whose handle overflows leaves the handles alone.
  PenBuilder far = drawn({{-1.5e308, 0}});
  // The handle would be -1.5e308 - 1.5e308 = -3e308, beyond the range of a double, so it would
  // become infinite.
  drag(far, {1.5e308, 0}, {-1.5e308, 0});
  for (const PathNode& n : far.subpath.nodes)
    EXPECT_TRUE(n.handle_in.is_finite() && n.handle_out.is_finite());
}

TEST(PenGestures, ConstrainSnapsNodesHandlesAndTheRubberBand) {
  PenBuilder pen = drawn({{0, 0}});
  // The node is snapped relative to the one before it: the offset (10, 1) becomes (10, 0). The
  // press is just over 10 units from the first node, so it does not grab it.
  click(pen, {10, 1}, 1, true);
  EXPECT_EQ(pen.subpath.nodes[1].pos, (Pt{10, 0}));
  pen.pointer_down(true, false, 20, 0, 1);
  pen.pointer_move(true, false, 30, 1, 1);
  EXPECT_EQ(pen.subpath.nodes[2].handle_out, (Pt{10, 0}));
  EXPECT_EQ(pen.subpath.nodes[2].handle_in, (Pt{-10, 0}));
  pen.pointer_up(true, false, 30, 1, 1);
  // The offset from (20, 0) to the pointer is (0, 31), already on an axis, so snapping leaves it.
  // The band's first control point is the node plus its outgoing handle (10, 0), and the second
  // sits on the band's end.
  pen.pointer_move(true, false, 20, 31, 1);
  PenPreview pv = pen.preview();
  ASSERT_TRUE(pv.rubber_band);
  EXPECT_EQ(pv.rubber_band->segs[1], Seg(Seg::Cubic{{30, 0}, {20, 31}, {20, 31}}));
}

TEST(Snap45, TurnsToTheNearestEighthAndProjects) {
  struct Case {
    Pt in;
    Pt out;
  };
  // Exact on the axes.
  for (const Case& c : {Case{{10, 1}, {10, 0}}, Case{{0, 0}, {0, 0}}, Case{{-1, 10}, {0, 10}},
                        Case{{0, -5}, {0, -5}}, Case{{-10, 0.5}, {-10, 0}}}) {
    EXPECT_EQ(snap45(c.in), c.out) << c.in.x << "," << c.in.y;
  }
  // 42 degrees is nearest the 45-degree diagonal, and projecting gives (10 + 9) / 2 = 9.5 on both
  // axes. Diagonal results are compared within a tolerance because 1/√2 has no exact double.
  Pt d = snap45({10, 9});
  EXPECT_NEAR(d.x, 9.5, 1e-12);
  EXPECT_NEAR(d.y, 9.5, 1e-12);
  Pt e = snap45({-3, 4});  // 127 degrees: the 135-degree diagonal, length the projection
  EXPECT_NEAR(e.x, -3.5, 1e-12);
  EXPECT_NEAR(e.y, 3.5, 1e-12);
}

TEST(PenPreviewTest, RolesHandlesAndRubberBand) {
  PenBuilder pen;
  EXPECT_TRUE(pen.preview().nodes.empty());
  click(pen, {0, 0});
  pen.pointer_move(false, false, 40, 0, 1);
  PenPreview single = pen.preview();
  // A single node is marked in the overlay, but the path stays empty until there is a segment to
  // draw.
  EXPECT_TRUE(single.path.segs.empty());
  ASSERT_EQ(single.nodes.size(), 1u);
  EXPECT_EQ(single.nodes[0].role, 0);
  ASSERT_TRUE(single.rubber_band);
  EXPECT_EQ(single.rubber_band->segs[1], Seg(Seg::Line{{40, 0}}));

  drag(pen, {100, 0}, {120, 10});
  drag(pen, {200, 0}, {200, 30});
  pen.pointer_move(false, false, 300, 0, 1);
  PenPreview pv = pen.preview();
  ASSERT_EQ(pv.nodes.size(), 3u);
  EXPECT_EQ(pv.nodes[0], (PenNodeMark{{0, 0}, NT::Straight, 0}));
  EXPECT_EQ(pv.nodes[1], (PenNodeMark{{100, 0}, NT::Mirrored, 1}));
  EXPECT_EQ(pv.nodes[2], (PenNodeMark{{200, 0}, NT::Mirrored, 2}));
  ASSERT_EQ(pv.handles.size(), 3u);
  // The last node shows both handles, its incoming one first, then the node before it shows only
  // its outgoing one. That node's incoming handle, ending at (80, -10), is left out.
  EXPECT_EQ(pv.handles[0], (PenHandleLine{{200, 0}, {200, -30}}));
  EXPECT_EQ(pv.handles[1], (PenHandleLine{{200, 0}, {200, 30}}));
  EXPECT_EQ(pv.handles[2], (PenHandleLine{{100, 0}, {120, 10}}));
  EXPECT_EQ(pv.path.segs.size(), 3u);  // move and two cubics, open
  EXPECT_FALSE(pv.closing);
  ASSERT_TRUE(pv.rubber_band);
  EXPECT_EQ(pv.rubber_band->segs[0], Seg(Seg::Move{{200, 0}}));
  EXPECT_EQ(pv.rubber_band->segs[1], Seg(Seg::Cubic{{200, 30}, {300, 0}, {300, 0}}));
  // No rubber band while a press is placing a node.
  pen.pointer_down(false, false, 300, 0, 1);
  EXPECT_FALSE(pen.preview().rubber_band);
}

TEST(PenContinue, ExtendsChainsInTheirOwnDirection) {
  EditPath base = three_chains();
  // The base has chains 0 to 2, so index 3 is just out of range.
  EXPECT_FALSE(PenBuilder::continue_path(base, 3, false, 8, 3));
  EditPath closed = base;
  closed.subpaths[1].closed = true;
  EXPECT_FALSE(PenBuilder::continue_path(closed, 1, false, 8, 3));
  EditPath empty = base;
  empty.subpaths[1].nodes.clear();
  EXPECT_FALSE(PenBuilder::continue_path(empty, 1, true, 8, 3));

  // At the start: the new node comes first, the chain keeps its direction.
  std::optional<PenBuilder> start = PenBuilder::continue_path(base, 1, true, 8, 3);
  ASSERT_TRUE(start);
  // The working chain is reversed, so its back is the original first node and new nodes can be
  // appended as in any drawing. The output is turned back, giving x from -10 to 20.
  EXPECT_EQ(start->subpath.nodes.back().pos, (Pt{0, 0}));
  click(*start, {-10, 0});
  const PenOutput out = done(start->key(PenKey::Enter));
  EXPECT_TRUE(out.continued);
  EXPECT_FALSE(out.closed);
  EXPECT_EQ(out.subpath, 1u);
  ASSERT_EQ(out.path.subpaths.size(), 3u);
  EXPECT_EQ(out.path.subpaths[0], base.subpaths[0]);
  EXPECT_EQ(out.path.subpaths[2], base.subpaths[2]);
  const std::vector<PathNode>& nodes = out.path.subpaths[1].nodes;
  ASSERT_EQ(nodes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(nodes[i].pos, (Pt{i * 10.0 - 10, 0}));

  // Delete never eats into the continued chain; Enter with nothing added discards.
  std::optional<PenBuilder> same = PenBuilder::continue_path(base, 1, false, 8, 3);
  ASSERT_TRUE(same);
  same->key(PenKey::Delete);
  EXPECT_EQ(same->subpath.nodes.size(), 3u);
  EXPECT_TRUE(discarded(same->key(PenKey::Enter)));

  // Closing on the other end without adding anything commits a closed chain.
  for (bool at_start : {false, true}) {
    std::optional<PenBuilder> loop = PenBuilder::continue_path(base, 1, at_start, 8, 3);
    ASSERT_TRUE(loop);
    // The end opposite the drawing end is the working chain's first node: (20, 0) when it is
    // reversed, else (0, 0).
    Pt other = at_start ? Pt{20, 0} : Pt{0, 0};
    loop->pointer_down(false, false, other.x, other.y, 1);
    EXPECT_EQ(loop->state, PenState::Closing);
    const PenOutput closed_out = done(loop->pointer_up(false, false, other.x, other.y, 1));
    EXPECT_TRUE(closed_out.closed);
    EXPECT_TRUE(closed_out.continued);
    EXPECT_TRUE(closed_out.path.subpaths[1].closed);
    EXPECT_EQ(closed_out.path.subpaths[1].nodes.size(), 3u);
  }
}

}  // namespace
}  // namespace pelm::geom
