/*
 * Drives small pages through settling and fitting, then checks the deltas sent, the roads counted,
 * the oriented boxes, the printed page and the world matrices. A test either runs commands on a
 * Live session or edits an element by hand, in which case it must collect the prior states itself
 * and hand the settle's deltas to the mirror before the final check. The counters run on for a
 * Live's whole life, so tests compare them with a copy taken just before the edit. Later pages
 * build on the first board: one nests a second group in it, while others repeat an id or centre an
 * axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_map>

#include "base/stack_thread.h"
#include "doc/bl/print.h"
#include "doc/layout/engine.h"
#include "editor/internal/round.h"
#include "editor/session/test_support.h"
#include "editor/structure/fit.h"
#include "editor/structure/testing/settling.h"

namespace pelm::editor::structure {
namespace {

using doc::Id;
using doc::delta::Delta;
using doc::layout::testing::fixed;
using doc::layout::testing::make;
using doc::layout::testing::rect;
using testing::Live;

doc::Element& at(session::Session& s, uint64_t id) {
  return *s.live(Id{id});
}

// Board 1 holds a group 2 (children 3, 4, 5), a rotated rectangle 6 with an oriented box, and
// rectangle 7 with a fill.
doc::Document board() {
  // The group gets no size of its own, and its children's smallest x and y are both 0 (rectangle 3
  // sits at the origin). So the group starts out fitted, and a fit has work only once a child
  // moves left of or above that origin.
  doc::Element group = make(2, doc::ElementKind::Group{}, std::nullopt, std::pair{100.0, 100.0});
  group.children = {rect(3, 20, 20, std::pair{0.0, 0.0}), rect(4, 20, 20, std::pair{30.0, 10.0}),
                    rect(5, 10, 10, std::pair{5.0, 40.0})};
  doc::Element turned = rect(6, 40, 20, std::pair{300.0, 50.0});
  turned.rare.mut().rotation = 30;
  // A unit square, not the corners of the 40 by 20 rectangle, so a box written by settling can be
  // told from the one the page came with.
  turned.rare.mut().obb = std::array<double, 8>{0, 0, 1, 0, 1, 1, 0, 1};
  doc::Element filled = rect(7, 30, 30, std::pair{400.0, 300.0});
  filled.fills.push_back(doc::FillLayer{
      std::nullopt, std::nullopt,
      doc::Paint{doc::Paint::Solid{doc::ColorSpec{doc::ColorSpec::Hex{doc::Color{1, 2, 3, 255}}},
                                   std::nullopt}},
      false, std::nullopt});
  doc::Element b = make(1, doc::ElementKind::Frame{}, fixed(800, 600), std::pair{0.0, 0.0});
  b.children = {std::move(group), std::move(turned), std::move(filled)};
  return doc::layout::testing::page_of({std::move(b)});
}

// Hands the result to the Live before returning it, so a caller may look at the deltas but must
// not take them a second time.
session::EditorResult<session::Update> run(Live& live, command::Command c) {
  auto u = live.s.execute(command::wrap(std::move(c)));
  live.take(u);
  return u;
}

// Counts by the alternative a delta holds, whatever element it names.
template <class T>
size_t count_of(const std::vector<Delta>& d) {
  return static_cast<size_t>(
      std::ranges::count_if(d, [](const Delta& x) { return x.get_if<T>(); }));
}

TEST(Settle, FillOnlyChangeRelaysOutNothingAndSendsOneUpsert) {
  Live live(board());
  session::StateMap before, touched;
  doc::Element& el = at(live.s, 7);
  // The prior state has to be boxed before the edit below; afterwards the old fill would be gone
  // and the settle would have nothing to compare with.
  before.emplace(Id{7}, session::boxed(el));
  el.edit([](doc::Element& e) {
    e.fills[0].paint = doc::Paint{doc::Paint::Solid{
        doc::ColorSpec{doc::ColorSpec::Hex{doc::Color{9, 9, 9, 255}}}, std::nullopt}};
  });
  // A copy, not a reference: the settle counts into the same object, and the expectations below
  // need the values from before it.
  const SettleCounts was = *live.counts;
  // The element was edited in place without a command, so the call says itself that the tree kept
  // its shape.
  const std::vector<Delta> d = settle_with(live.s, before, &touched, 1, true, live.counts.get());
  ASSERT_EQ(d.size(), 1u);
  ASSERT_TRUE(d[0].get_if<Delta::Upsert>());
  EXPECT_EQ(d[0].get_if<Delta::Upsert>()->id, Id{7});
  EXPECT_EQ(live.counts->in_place, was.in_place + 1);
  // A fill has no influence on placement, so no node may be handed to a relayout and no index node
  // derived again.
  EXPECT_EQ(live.counts->relaid_nodes, was.relaid_nodes);
  EXPECT_EQ(live.counts->refreshed_nodes, was.refreshed_nodes);
  // Settling writes into this map just the pins and oriented boxes it changes itself. Element 7
  // has neither, so the edit leaves the map empty.
  EXPECT_TRUE(touched.empty());
  ASSERT_TRUE(live.mirror.apply(d).has_value());
  EXPECT_TRUE(live.check());
}

TEST(Settle, StructuralEditsSendTheFewestDeltas) {
  {
    Live live(board());  // deleting a group with children: one Delete
    auto u = run(live, command::Delete{{Id{2}}});
    ASSERT_TRUE(u);
    ASSERT_EQ(u->deltas.size(), 1u);
    // Children 3, 4 and 5 leave with their group; a Delete for each of them would be superfluous.
    EXPECT_EQ(u->deltas[0], Delta{Delta::Delete{Id{2}}});
    EXPECT_TRUE(live.check());
  }
  {
    Live live(board());  // the last child to the front: one Reparent
    auto u = live.s.execute(testing::reorder({Id{5}, Id{2}, 0}));
    live.take(u);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->deltas.size(), 1u);
    // The parent stays group 2 and only the index changes, from 2 to 0. The siblings that shift by
    // one place get no delta of their own.
    EXPECT_EQ(u->deltas[0], Delta{(Delta::Reparent{Id{5}, Id{2}, 0})});
    EXPECT_TRUE(live.check());
  }
  {
    Live live(board());  // out of a group deleted in the same edit: Delete, then a full Upsert
    // Copied out of the index because the span below needs an object to point at while the element
    // is taken.
    const auto node = *live.s.index.get(Id{4});
    // Element 4 has to leave group 2 before the group is removed, or it would be removed along
    // with it.
    std::vector<session::Placed> out =
        session::take(live.s.document, live.s.index, std::span(&node, 1));
    // No parent means the top level of the page, and index 1 is the place right after board 1.
    out[0].parent = std::nullopt;
    out[0].index = 1;
    (void)session::put(live.s.document, out);
    (void)session::take_ids(live.s.document, session::IdSet{Id{2}});
    // No prior states are passed and the tree has changed shape, so the deltas must come from the
    // moved and missing nodes alone.
    const std::vector<Delta> d = settle_with(live.s, {}, nullptr, 0, false, live.counts.get());
    ASSERT_EQ(d.size(), 2u);
    // The order matters: deleting 2 also drops the 4 that the receiver still holds beneath it. A
    // Reparent would then have nothing left to move, which is why 4 is sent whole afterwards.
    EXPECT_EQ(d[0], Delta{Delta::Delete{Id{2}}});
    ASSERT_TRUE(d[1].get_if<Delta::Upsert>());
    EXPECT_EQ(d[1].get_if<Delta::Upsert>()->id, Id{4});
    ASSERT_TRUE(live.mirror.apply(d).has_value());
    EXPECT_TRUE(live.check());
  }
}

TEST(Settle, DragSendsTransformsOnly) {
  Live live(board());
  ASSERT_TRUE(live.s.begin("Move"));
  // The last step, 90.5, goes left of the starting x of 100, so the drag covers both directions
  // and a fractional position.
  for (double x : {120.0, 140.0, 90.5}) {
    auto u = live.s.preview(command::wrap(command::SetPosition{Id{2}, x, 100}));
    live.take(u);
    ASSERT_TRUE(u);
    EXPECT_EQ(count_of<Delta::Upsert>(u->deltas), 0u);
    // Moving the group changes the world matrix of 2, 3, 4 and 5, even though the children's own
    // positions stay as they were.
    EXPECT_EQ(count_of<Delta::Transform>(u->deltas), 4u) << "the group and its three children";
    EXPECT_TRUE(live.check());
  }
  // The commit's result goes to the Live as well, since ending the gesture settles the page once
  // more.
  live.take(live.s.commit());
  EXPECT_TRUE(live.check());
}

TEST(Settle, OrientedBoxFollowsRotation) {
  struct Case {
    double degrees;
    bool kept;
  };
  // The box is dropped for 0 and 360 degrees. 359.99995 belongs with them because the rotation is
  // rounded to four decimals first, which gives 360. For 45 and -90 it has to be replaced by the
  // new corners.
  for (const Case c : {Case{0, false}, Case{360, false}, Case{359.99995, false}, Case{45, true},
                       Case{-90, true}}) {
    Live live(board());
    ASSERT_TRUE(run(live, command::SetRotation{Id{6}, c.degrees})) << c.degrees;
    const doc::Element& el = at(live.s, 6);
    EXPECT_EQ(static_cast<bool>(el.rare->obb), c.kept) << c.degrees;
    if (c.kept) {
      auto corners = live.s.layout.get(Id{6})->local_corners();
      // Stored corners are rounded to four decimals while the layout's are not, so the expected
      // values are rounded the same way before an exact comparison.
      for (double& v : corners) v = internal::round4(v);
      EXPECT_EQ(*el.rare->obb, corners) << c.degrees;
    }
    EXPECT_TRUE(live.check()) << c.degrees;
  }
}

TEST(Settle, RepeatedIdsTakeTheFullRoad) {
  doc::Document page = board();
  // Index 1 is the rotated rectangle, formerly 6. Id 7 now names two elements, so an id alone no
  // longer tells which one changed.
  page.roots[0].children[1].id = Id{7};  // the rotated rectangle now shares the id 7
  Live live(std::move(page));
  const SettleCounts was = *live.counts;
  // An opacity change keeps the tree's shape and would settle in place on a page with unique ids;
  // the reorder after it would take the reshaped road.
  ASSERT_TRUE(run(live, command::SetField{{Id{3}},
                                          command::FieldValue{command::FieldNumber{0.5}},
                                          command::ElementField::Opacity}));
  live.take(live.s.execute(testing::reorder({Id{3}, Id{2}, 2})));
  live.take(live.s.undo());
  // One full settle each for the opacity change, the reorder and the undo.
  EXPECT_EQ(live.counts->full, was.full + 3);
  EXPECT_EQ(live.counts->in_place + live.counts->reshaped, was.in_place + was.reshaped);
  EXPECT_TRUE(live.check());
}

TEST(Settle, UndoAndRedoRunNoPinsAndKeepOrientedBoxes) {
  Live live(board());
  ASSERT_TRUE(run(live, command::SetRotation{Id{6}, 50}));
  const SettleCounts after = *live.counts;
  // Makes sure the rotation did refresh a box. Without this, the equal counts after undo and redo
  // would prove nothing.
  EXPECT_GT(after.obb_refreshes, 0u);
  // Undo, redo and undo again, so the page ends in the state before the rotation and can be
  // compared with a fresh board.
  live.take(live.s.undo());
  live.take(live.s.redo());
  live.take(live.s.undo());
  // Undo and redo put back recorded states. Computing boxes or pins anew here could give values
  // that differ from the recorded ones.
  EXPECT_EQ(live.counts->obb_refreshes, after.obb_refreshes);
  EXPECT_EQ(live.counts->pin_rounds, after.pin_rounds);
  EXPECT_EQ(doc::bl::print(live.s.document), doc::bl::print(board()));
  EXPECT_TRUE(live.check());
}

// World matrices of every element but `except`, by id.
std::map<Id, session::Matrix> worlds(const session::Session& s, Id except) {
  // Keyed by id, and emplace keeps the first entry, so on a page with repeated ids only the first
  // node of an id is represented.
  std::map<Id, session::Matrix> out;
  for (const session::Node& n : s.index.nodes)
    if (n.id != except) out.emplace(n.id, n.world);
  return out;
}

void expect_near(const std::map<Id, session::Matrix>& a, const std::map<Id, session::Matrix>& b) {
  // The sizes must agree first: the loop walks only the ids of the first map, so an extra id in
  // the second would otherwise go unnoticed.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [id, m] : a)
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(m[i], b.at(id)[i], 1e-9) << id.value;
}

// Group 8 becomes the fourth child of group 2. Its own content starts at its origin, and at (60,
// 0) it does not reach past the origin of 2, so both groups are fitted at the start.
doc::Document nested_groups() {
  doc::Document page = board();
  // A group 8 nested in group 2, holding 9 and 10.
  doc::Element inner = make(8, doc::ElementKind::Group{}, std::nullopt, std::pair{60.0, 0.0});
  inner.children = {rect(9, 10, 10, std::pair{0.0, 0.0}), rect(10, 10, 10, std::pair{20.0, 5.0})};
  page.roots[0].children[0].children.push_back(std::move(inner));
  return page;
}

TEST(Fit, FittingMovesNothingOnThePage) {
  // The three moves differ in how far the fit reaches. Moving 3 to x = -10 concerns group 2 alone.
  // Moving 9 to x = -70.1235 shifts group 8 from 60 to -10.1235, which in turn pushes group 2.
  // Moving 10 right and down leaves the smallest x and y at 0, where 9 sits, so there is nothing
  // to fit.
  for (auto [id, x, y] :
       {std::tuple{3, -10.0, 0.0}, std::tuple{9, -70.1235, -3.0}, std::tuple{10, 50.5, 80.0}}) {
    Live live(nested_groups());
    // The child moves without fitting; the groups' content is then away from their origins.
    session::StateMap before, touched;
    doc::Element& el = at(live.s, id);
    // Boxed ahead of the edit, since both settles and the fit work from this map.
    before.emplace(el.id, session::boxed(el));
    el.edit([&](doc::Element& e) {
      e.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
    });
    live.mirror.apply(settle_with(live.s, before, nullptr, 0, true));
    // The reference for the comparison: the child has moved, the groups have not been fitted yet.
    // No element carries id 0, so no node is left out.
    const auto unfitted = worlds(live.s, Id{0});
    std::vector<session::Step> steps;
    fit_touched(live.s, before, steps);
    // A second settle is needed because the fit changes positions in the document, while the world
    // matrices are read from the index.
    live.mirror.apply(settle_with(live.s, before, nullptr, 0, true));
    // A group's shift and the opposite shift of its children must cancel out. They do so in
    // floating point, hence a tolerance rather than equality.
    expect_near(worlds(live.s, Id{0}), unfitted);
    for (uint64_t g : {2, 8}) {
      // An offset of zero on both axes means the content starts exactly at the group's origin
      // again. Both levels are checked because fitting the inner group can unfit the outer one.
      const auto [dx, dy] = doc::layout::hug_offset(at(live.s, g));
      EXPECT_EQ(dx, 0) << g;
      EXPECT_EQ(dy, 0) << g;
      // Rounding the position again must not change it: the fit writes x with at most four
      // decimals, also when the child's move had a fraction.
      const doc::Coord& gx = at(live.s, g).position->x;
      EXPECT_EQ(gx.get_if<doc::Coord::Value>()->value,
                internal::round4(gx.get_if<doc::Coord::Value>()->value));
    }
    EXPECT_TRUE(live.check());
  }
}

TEST(Fit, DraggingTheLeftmostChildMovesTheGroupAndUndoRestoresThePrint) {
  Live live(nested_groups());
  const std::string printed = doc::bl::print(live.s.document);
  // The content now starts at -10, so the group goes from 100 to 90 and every child gets 10 added:
  // 3 from -10 to 0, and 4 from 30 to 40.
  ASSERT_TRUE(run(live, command::SetPosition{Id{3}, -10, 0}));
  const doc::Element& group = at(live.s, 2);
  EXPECT_EQ(group.position->x.get_if<doc::Coord::Value>()->value, 90);
  EXPECT_EQ(at(live.s, 3).position->x.get_if<doc::Coord::Value>()->value, 0);
  EXPECT_EQ(at(live.s, 4).position->x.get_if<doc::Coord::Value>()->value, 40);
  EXPECT_TRUE(live.check());
  // More than four decimals on purpose, in the nested group, so rounding and fitting of two levels
  // meet in one command.
  ASSERT_TRUE(run(live, command::SetPosition{Id{9}, -70.123456, -3}));
  EXPECT_TRUE(live.check());
  // Two commands, two undos: what fitting changed belongs to the command that caused it and needs
  // no undo step of its own.
  live.take(live.s.undo());
  live.take(live.s.undo());
  EXPECT_EQ(doc::bl::print(live.s.document), printed);
  EXPECT_TRUE(live.check());
}

TEST(Fit, AFittedGroupRecordsNothing) {
  Live live(board());
  // Any edit made by the fit should show as a new generation, even if it wrote back equal values.
  const uint64_t generation = live.s.edit_generation;
  session::StateMap touched;
  touched.emplace(Id{3}, session::boxed(at(live.s, 3)));
  std::vector<session::Step> steps;
  fit_touched(live.s, touched, steps);
  // Still just element 3; group 2 would have been added had the fit changed it.
  EXPECT_EQ(touched.size(), 1u);
  EXPECT_EQ(live.s.edit_generation, generation);
  EXPECT_FALSE(fit_legacy(live.s, {Id{2}}));
}

TEST(Fit, ACentredAxisStays) {
  doc::Document page = board();
  // A centred x holds no number that a fit could shift, so fitting must leave this axis as it is
  // and not turn it into a value.
  page.roots[0].children[0].position->x = doc::Coord{doc::Coord::Center{}};
  Live live(std::move(page));
  // Element 5 moves up from y = 40 to -8, which makes it the topmost child. The group's y
  // therefore becomes 100 - 8 = 92.
  ASSERT_TRUE(run(live, command::SetPosition{Id{5}, 5, -8}));
  const doc::Element& group = at(live.s, 2);
  EXPECT_TRUE(group.position->x.get_if<doc::Coord::Center>());
  EXPECT_EQ(group.position->y.get_if<doc::Coord::Value>()->value, 92);
  EXPECT_TRUE(live.check());
}

// Offsets worked out bottom-up from the children's known offsets equal the full walk at every
// level of a chain deeper than the layout's depth limit, where the limit cuts the walk short: the
// innermost rectangle, far to the top left, counts only for the levels whose walk reaches it.
TEST(Fit, KnownOffsetsEqualTheFullWalk) {
  // Sixteen levels more than the layout walks, so the walk from the outer levels ends before the
  // innermost rectangle, while the walk from the inner ones reaches it.
  constexpr uint64_t LEVELS = doc::layout::MAX_DEPTH + 16;
  doc::Element chain = rect(1, 10, 10, std::pair{-1e6, -1e6});
  std::vector<std::pair<double, double>> expected;
  // Builds from the inside out: each turn wraps the chain so far in a new group, so k = 0 is the
  // innermost group and the last one built is the outermost.
  for (uint64_t k = 0; k < LEVELS; ++k) {
    doc::Element group = make(100 + k, doc::ElementKind::Group{}, std::nullopt,
                              std::pair{double(k % 5), double(k % 3) - 1});
    // The remainders by 5, 3, 7 and 4 vary the positions from level to level, so an offset taken
    // from the wrong level would rarely match by chance.
    group.children.push_back(rect(5000 + k, 4, 4, std::pair{double(k % 7) - 2, 0.5 * (k % 4)}));
    if (k % 9 == 0) group.children.back().flags.hidden = true;  // out of the flow
    // The chain is added last, so the next inner group is found at children.back() on the way
    // down.
    group.children.push_back(std::move(chain));
    chain = std::move(group);
  }
  // Levels from the top: level 0 is the outermost group.
  std::vector<const doc::Element*> level;
  // Ends at the innermost rectangle, the one last child that is not a group. The pointers stay
  // valid because the chain is not changed from here on.
  for (const doc::Element* at = &chain; at->kind.is<doc::ElementKind::Group>();
       at = &at->children.back())
    level.push_back(at);
  ASSERT_EQ(level.size(), LEVELS);
  std::unordered_map<const doc::Element*, doc::layout::HugOffset> known;
  // Null stands for an offset that has not been worked out yet.
  const doc::layout::KnownHugs lookup = [&](const doc::Element& e) {
    auto it = known.find(&e);
    return it == known.end() ? nullptr : &it->second;
  };
  // Goes from the innermost group outwards, so the offset of a group's only nested group is
  // already known when its own turn comes.
  for (size_t k = level.size(); k-- > 0;) {
    const doc::layout::HugOffset off = doc::layout::hug_offset_known(*level[k], lookup);
    known.emplace(level[k], off);
    // The full walk starts afresh at each level it is asked for, so it is compared on a sample:
    // the 40 outermost levels, every 97th, and the stretch from 991 to 1049.
    if (k < 40 || k % 97 == 0 || (k > 990 && k < 1050)) {
      const auto [x, y] = doc::layout::hug_offset(*level[k]);
      EXPECT_EQ(off.x, x) << "level " << k;
      EXPECT_EQ(off.y, y) << "level " << k;
    }
  }
  // Nothing known: the same walk, without recursion.
  const auto [x, y] = doc::layout::hug_offset(chain);
  const doc::layout::HugOffset alone =
      doc::layout::hug_offset_known(chain, [](const doc::Element&) { return nullptr; });
  EXPECT_EQ(alone.x, x);
  EXPECT_EQ(alone.y, y);
}

TEST(Settle, BadPagesStillSettle) {
  std::vector<doc::Document> pages;
  pages.push_back({});
  pages.push_back(doc::layout::testing::page_of({rect(1, 10, 10)}));
  pages.push_back(session::testing::deep_page(1100));  // the layout warns: nested too deep
  for (auto& page : pages) {
    Live live(std::move(page));
    // The last node in index order. The empty page has none, so id 1 stands in and the commands on
    // it may be refused.
    const Id first = live.s.index.nodes.empty() ? Id{1} : live.s.index.nodes.back().id;
    command::Create c;
    c.shape = create::Shape{create::Shape::Rectangle{}};
    c.x = -1e9;
    c.y = 1e9;
    c.width = 10;
    c.height = 10;
    (void)run(live, c);
    // Results of the commands are ignored on purpose. Whether a command is accepted or refused,
    // the session has to be consistent after it.
    EXPECT_TRUE(live.check());
    (void)run(live, command::SetPosition{first, 1e9, -1e9});
    EXPECT_TRUE(live.check());
    (void)run(live, command::Delete{{first}});
    EXPECT_TRUE(live.check());
    for (int i = 0; i < 3; ++i) {
      // Two undos and then one redo, each followed by its own check.
      live.take(i == 2 ? live.s.redo() : live.s.undo());
      EXPECT_TRUE(live.check()) << i;
    }
  }
}

// Board 1 holds group 2, hugging its width, with rectangle 4 (100 wide) and rectangle 3 pinned to
// both sides. When 3 becomes the widest child, every round of pins widens the group, which widens
// 3 again: the pins never agree and settling stops after 8 rounds.
doc::Document pushing_pins(bool repeated_id, bool pinned_outside) {
  doc::Element group = make(2, doc::ElementKind::Group{},
                            doc::Size{doc::Dim::Hug{}, doc::Dim::Fixed{100.0}},
                            std::pair{0.0, 0.0});
  // Inside the group, 3 starts as wide as 4, so the pins are at rest until the edit widens it to
  // 110. Outside, it is 110 wide from the start, because there the edit only moves it.
  doc::Element pinned = rect(3, pinned_outside ? 110 : 100, 20, std::pair{0.0, 0.0});
  pinned.pin = std::pair{doc::Pin::Both, doc::Pin::Leading};
  group.children.push_back(rect(4, 100, 20, std::pair{0.0, 40.0}));
  doc::Element b = make(1, doc::ElementKind::Frame{}, fixed(800, 600), std::pair{0.0, 0.0});
  b.children.push_back(std::move(group));
  // The group was added first, so it is child 0 of the board in either case.
  if (pinned_outside)
    b.children.push_back(std::move(pinned));
  else
    b.children[0].children.push_back(std::move(pinned));
  // Reusing id 4 here is what forces the full road.
  b.children.push_back(rect(repeated_id ? 4 : 5, 10, 10, std::pair{500.0, 500.0}));
  return doc::layout::testing::page_of({std::move(b)});
}

TEST(Settle, PinsThatKeepPushingEachOtherStopAfterEightRounds) {
  struct Case {
    const char* road;
    bool repeated_id;
    bool pinned_outside;  // the edit moves 3 into the group instead of widening it
    // A pointer to the counter that must go up by one for this road.
    uint64_t SettleCounts::*path;
  };
  const Case cases[] = {
      {"in place", false, false, &SettleCounts::in_place},
      {"reshaped", false, true, &SettleCounts::reshaped},
      {"full", true, false, &SettleCounts::full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    Live live(pushing_pins(c.repeated_id, c.pinned_outside));
    const SettleCounts was = *live.counts;
    if (c.pinned_outside)
      live.take(live.s.execute(testing::reorder({Id{3}, Id{2}, 1})));
    else
      ASSERT_TRUE(run(live, command::SetSize{Id{3}, 110, 20}));
    EXPECT_EQ((*live.counts).*c.path, was.*c.path + 1);
    EXPECT_EQ(live.counts->pin_rounds, was.pin_rounds + 8);
    const session::Node* group = live.s.index.node_of(Id{2});
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->width, 190.0);  // 110, then 10 more in each of the 8 rounds
    EXPECT_EQ(live.s.index.node_of(Id{3})->width, 190.0);
    EXPECT_TRUE(live.check());
    live.take(live.s.undo());
    // A single undo takes back the edit together with every width the eight rounds wrote.
    EXPECT_EQ(doc::bl::print(live.s.document),
              doc::bl::print(pushing_pins(c.repeated_id, c.pinned_outside)));
    EXPECT_TRUE(live.check());
  }
}

TEST(Settle, DeepPageOnASmallStack) {
  Live live(session::testing::deep_page(1024));
  // The page is built outside, on the normal stack; the edits, the undos and the redo run inside.
  // With 1024 nested levels on 1 << 20 bytes, about 1024 bytes remain per level, which leaves
  // little room for a walk that recurses.
  const bool ran = base::run_with_stack(1 << 20, [&] {
    (void)run(live, command::SetField{{Id{1024}},
                                      command::FieldValue{command::FieldNumber{0.5}},
                                      command::ElementField::Opacity});
    (void)run(live, command::SetPosition{Id{1024}, 30, 40});
    (void)run(live, command::Delete{{Id{600}}});
    live.take(live.s.undo());
    live.take(live.s.undo());
    live.take(live.s.redo());
  });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(live.check());
}

}  // namespace
}  // namespace pelm::editor::structure
