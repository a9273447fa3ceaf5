// Layout results, sizing, flows, placement and the entry points.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "base/stack_thread.h"

#include "base/splitmix64.h"
#include "doc/layout/compute.h"
#include "doc/layout/engine.h"
#include "doc/layout/test_pages.h"

namespace pelm::doc::layout {
namespace {

using namespace testing;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Rect world(const Layout& l, uint64_t id) {
  const Placement* p = l.get(Id{id});
  EXPECT_NE(p, nullptr) << id;
  // The check above doesn't stop the test, so a missing placement yields a zero rectangle instead
  // of a null dereference.
  return p ? p->world : Rect{};
}

TEST(LayoutResults, CornersTurnAboutTheCentreExactlyOnQuarterTurns) {
  const Rect box{0, 0, 100, 50};
  // Corners run clockwise from the unturned box's top left. About the centre (50, 25), that
  // corner's offset (-50, -25) turns into (25, -50), which lands on (75, -25).
  const Corners quarter{75, -25, 75, 75, 25, 75, 25, -25};
  // The three angles are the same quarter turn, a full turn apart. The comparison is exact, so a
  // residue from computing sines and cosines of 90 degrees would fail it.
  for (double r : {90.0, -270.0, 450.0}) EXPECT_EQ(corners_of(box, r), quarter) << r;
  EXPECT_EQ(corners_of(box, 0), (Corners{0, 0, 100, 0, 100, 50, 0, 50}));
  Layout empty;
  EXPECT_FALSE(empty.world_corners(Id{1}));
}

TEST(LayoutResults, RememberedSizeTakesTheSizeClamp) {
  struct Case {
    std::optional<Size> size;
    double want;
  };
  // Covers each source of a remembered size: a fixed value clamped to 0..1e9 with NaN as 0, the
  // size stored in a hug, and ext for a fill. With none of these the answer is 0.
  const Case cases[] = {
      {std::nullopt, 0},
      {Size{.w = Dim::Fixed{-5}, .h = Dim::Hug{}}, 0},
      {Size{.w = Dim::Fixed{3e9}, .h = Dim::Hug{}}, 1e9},
      {Size{.w = Dim::Fixed{NaN}, .h = Dim::Hug{}}, 0},
      {Size{.w = Dim::Hug{80.0}, .h = Dim::Hug{}}, 80},
      {Size{.w = Dim::Hug{}, .h = Dim::Hug{}}, 0},
      {Size{.w = Dim::Fill{}, .h = Dim::Fill{}, .ext = std::pair{240.0, 80.0}}, 240},
      {Size{.w = Dim::Fill{}, .h = Dim::Fill{}}, 0},
  };
  for (const Case& c : cases) {
    Element e(Id{1}, ElementKind::Rect{});
    e.size = c.size;
    // Only the width is asked for here, which is why the fill with ext expects 240 and not 80.
    EXPECT_EQ(remembered(e, true), c.want) << (c.size ? debug_text(*c.size) : "no size");
  }
}

TEST(LayoutResults, OutRecordsHugOffsetsPreviousAndDuplicates) {
  Layout l;
  IdMap<Ctx> ctx;
  Out full{{}, l.placed, l.hug_offsets, &ctx, nullptr, false};
  full.put(Id{1}, Placement{}, Ctx{}, 3, 0);
  EXPECT_EQ(l.hug_offsets.at(Id{1}), (std::pair{3.0, 0.0}));
  // Negative zero equals zero, so this second put must erase the entry the first one made rather
  // than store a pair of zeros.
  full.put(Id{1}, Placement{}, Ctx{}, -0.0, 0);
  EXPECT_FALSE(l.hug_offsets.contains(Id{1})) << "zero offsets remove the entry";
  EXPECT_TRUE(full.duplicate) << "a second placement in a full computation";

  // With a `previous` map, an id that is already placed is no duplicate: its old placement is
  // remembered instead. Id 1 still has the default placement from the first half of the test,
  // while id 2 had none and is recorded as nullopt.
  IdMap<std::optional<Placement>> previous;
  Out re{{}, l.placed, l.hug_offsets, &ctx, &previous, false};
  Placement moved{Rect{5, 5, 1, 1}, Rect{5, 5, 1, 1}, 0};
  re.put(Id{1}, moved, Ctx{}, 0, 0);
  re.put(Id{2}, moved, Ctx{}, 0, 0);
  EXPECT_FALSE(re.duplicate);
  EXPECT_EQ(previous.at(Id{1}), Placement{});
  EXPECT_EQ(previous.at(Id{2}), std::nullopt);
  re.put(Id{2}, moved, Ctx{}, 0, 0);
  EXPECT_TRUE(re.duplicate) << "placed twice within one relayout";
}

TEST(LayoutResults, AppendingOutIndexesOnFinish) {
  Layout l;
  IdMap<Ctx> ctx;
  Out out{{}, l.placed, l.hug_offsets, &ctx, nullptr, false};
  // In append mode the placements, contexts and duplicate flag are read only after `finish`, so
  // each check below waits for that call.
  out.append = true;
  const Placement a{Rect{1, 1, 1, 1}, Rect{1, 1, 1, 1}, 0}, b{Rect{2, 2, 2, 2}, Rect{2, 2, 2, 2}, 0};
  out.put(Id{1}, a, Ctx{.depth = 1}, 3, 0);
  out.put(Id{2}, a, Ctx{.depth = 1}, 0, 0);
  out.finish();
  EXPECT_FALSE(out.duplicate);
  EXPECT_EQ(l.placed.at(Id{2}), a);
  EXPECT_EQ(l.hug_offsets.at(Id{1}), (std::pair{3.0, 0.0}));

  // An id put twice keeps its later placement and hug offsets, with or without the filter of
  // hugged ids (one word of it: every id falls in the same word).
  for (const bool filtered : {false, true}) {
    Layout d;
    IdMap<Ctx> dctx;
    Out twice{{}, d.placed, d.hug_offsets, &dctx, nullptr, false};
    twice.append = true;
    std::array<uint64_t, 1> hugged{};
    if (filtered) twice.hugged = hugged;
    // Five puts for three ids cover the ways an offset can change. Id 1 goes from 3 to none and
    // must lose its entry, id 3 goes from (0, 4) to (5, 0) and must keep the later pair, and id 2
    // never has one. A single entry is left.
    twice.put(Id{1}, a, Ctx{.depth = 1}, 3, 0);
    twice.put(Id{2}, a, Ctx{.depth = 1}, 0, 0);
    twice.put(Id{3}, a, Ctx{.depth = 1}, 0, 4);
    twice.put(Id{1}, b, Ctx{.depth = 2}, 0, 0);
    twice.put(Id{3}, b, Ctx{.depth = 2}, 5, 0);
    twice.finish();
    EXPECT_TRUE(twice.duplicate);
    EXPECT_EQ(d.placed.size(), 3u);
    EXPECT_EQ(d.placed.at(Id{1}), b) << "the later placement keeps the id";
    EXPECT_EQ(dctx.at(Id{1}).depth, 2u);
    EXPECT_FALSE(d.hug_offsets.contains(Id{1})) << filtered;
    EXPECT_EQ(d.hug_offsets.at(Id{3}), (std::pair{5.0, 0.0})) << filtered;
    EXPECT_EQ(d.hug_offsets.size(), 1u) << filtered;
  }
}

TEST(LayoutWarnings, ReadAsTheUserSeesThem) {
  LayoutWarning w{Id{0xab}, 1025, LayoutWarningKind::NestingTooDeep};
  // The id prints as sixteen hex digits padded with zeros, so 0xab gets fourteen of them in front.
  EXPECT_EQ(w.message(), "layout: 00000000000000ab not laid out (NestingTooDeep, depth 1025)");
}

// ---- Flows ------------------------------------------------------------------------------------

// Runs `linear` over fixed-size items.
FlexOut linear_of(const AutoLayout& al, Given known, const std::vector<std::pair<double, double>>& sizes) {
  std::vector<FlowItem> items;
  // The element pointer can stay null because `linear` reads only the two dimensions of an item
  // and leaves sizing to the callback. `run` reads the element's limits, so tests that call it
  // must supply real elements.
  for (auto [w, h] : sizes) items.push_back(FlowItem{Dim::Fixed{w}, Dim::Fixed{h}, nullptr});
  auto measure = [&](size_t i, const flex::Known&) -> flex::Size {
    if (i >= sizes.size()) return {};
    return {sizes[i].first, sizes[i].second};
  };
  return linear(al, known, items, measure);
}

std::vector<double> xs(const FlexOut& out) {
  std::vector<double> v;
  for (const Rect& r : out.rects) v.push_back(r.x);
  return v;
}

TEST(LayoutFlow, LinearPlacesItemsByGapPaddingAndMainAlignment) {
  // The paddings are given as top, right, bottom, left, so the row starts at 16 and ends 24 before
  // its edge. Items of 40, 60 and 20 with two gaps of 10 make 140, and the paddings bring the
  // hugged width to 180.
  AutoLayout row{.direction = Axis::Horizontal, .gap = num(10), .padding = pad(0, 24, 0, 16)};
  const std::vector<std::pair<double, double>> three{{40, 10}, {60, 10}, {20, 10}};
  FlexOut hug = linear_of(row, Given{}, three);
  EXPECT_EQ(xs(hug), (std::vector<double>{16, 66, 136}));
  EXPECT_EQ(hug.content_w, 180);

  AutoLayout between = row;
  between.align_x = Align::SpaceBetween;
  // In 300 the inner width is 260, which leaves 120 free and adds 60 to each of the two gaps. The
  // last item starts at 256 and ends at 276, exactly at the right padding.
  EXPECT_EQ(xs(linear_of(between, Given{300.0, std::nullopt}, three)), (std::vector<double>{16, 126, 256}));

  struct Case {
    Align align;
    double known_w;
    double want_x;
  };
  AutoLayout one{.direction = Axis::Horizontal};
  // A single item of 50 has 100 free in 150, so both spacing modes centre it at 50. In 30 the free
  // space is -20: the spacing modes stay at 0, while Center moves to -10 and End to -20.
  for (Case c : {Case{Align::SpaceAround, 150, 50}, Case{Align::SpaceEvenly, 150, 50},
                 Case{Align::SpaceAround, 30, 0}, Case{Align::SpaceEvenly, 30, 0}, Case{Align::Center, 30, -10},
                 Case{Align::End, 30, -20}}) {
    one.align_x = c.align;
    EXPECT_EQ(linear_of(one, Given{c.known_w, std::nullopt}, {{50, 10}}).rects[0].x, c.want_x)
        << debug_text(c.align) << " in " << c.known_w;
  }
}

// With too little room, space-around and space-evenly fall back to the main-start padding in
// both solvers (as space-between does); start, center and end still overflow as aligned.
TEST(LayoutFlow, NegativeFreeSpaceAlignsAlikeInBothSolvers) {
  // `run` looks up limits through each item's element, so both items need one even though the
  // elements have no limits set.
  const std::vector<Element> els(2, Element(Id{1}, ElementKind::Rect{}));
  const std::vector<FlowItem> items{{Dim::Fixed{50}, Dim::Fixed{10}, &els[0]}, {Dim::Fixed{40}, Dim::Fixed{10}, &els[1]}};
  auto measure = [](size_t i, const flex::Known&) -> flex::Size { return i == 0 ? flex::Size{50, 10} : flex::Size{40, 10}; };
  flex::Solver solver;
  struct Case {
    Align align;
    double want_x;
  };
  for (Case c : {Case{Align::SpaceAround, 4}, Case{Align::SpaceEvenly, 4}, Case{Align::SpaceBetween, 4},
                 Case{Align::Start, 4}, Case{Align::Center, -16}, Case{Align::End, -36}}) {
    // The paddings leave 50 of the 60 for items totalling 90, so the free space is -40. Center
    // shifts the first item by -20 from the padding at 4, to -16, and End by the full -40, to -36.
    AutoLayout al{.direction = Axis::Horizontal, .align_x = c.align, .padding = pad(0, 6, 0, 4)};
    const Given known{60.0, std::nullopt};
    EXPECT_EQ(linear(al, known, items, measure).rects[0].x, c.want_x) << debug_text(c.align);
    EXPECT_EQ(run(solver, al, known, items, measure).rects[0].x, c.want_x) << debug_text(c.align);
  }
}

TEST(LayoutFlow, NegativeGapsOverlapItems) {
  AutoLayout row{.direction = Axis::Horizontal, .gap = num(-10)};
  // The second item starts at 50 - 10 = 40, inside the first one.
  EXPECT_EQ(xs(linear_of(row, Given{}, {{50, 10}, {50, 10}})), (std::vector<double>{0, 40}));
  AutoLayout padded{.direction = Axis::Horizontal, .gap = num(-30), .padding = pad(0, 7, 0, 5)};
  FlexOut out = linear_of(padded, Given{}, {{5, 10}, {5, 10}});
  EXPECT_EQ(out.content_w, 12) << "a negative total leaves just the paddings";
}

TEST(LayoutFlow, CrossAlignmentAndCrossFill) {
  // In a column the cross axis is horizontal, so align_x is what moves items sideways: the rect of
  // 50 ends at the right edge of 200 and starts at 150. The filling child takes the whole 200 and
  // must stay at 0 despite the End alignment.
  AutoLayout col{.direction = Axis::Vertical, .align_x = Align::End};
  Document page = page_of({flow(1, col, fixed(200, 300), {rect(2, 50, 10), make(3, ElementKind::Rect{}, Size{.w = Dim::Fill{}, .h = Dim::Fixed{10}})})});
  FakeMeasurer m;
  Layout l = compute(page, m);
  EXPECT_EQ(world(l, 2).x, 150);
  EXPECT_EQ(world(l, 3).x, 0);
  EXPECT_EQ(world(l, 3).w, 200);
}

TEST(LayoutFlow, FillChildrenGoToTheSolverAndShareByWeight) {
  FakeMeasurer m;
  AutoLayout row{.direction = Axis::Horizontal};
  auto fill = [](uint64_t id, std::optional<double> weight) {
    return make(id, ElementKind::Rect{}, Size{.w = Dim::Fill{weight}, .h = Dim::Fixed{10}});
  };
  // The fixed child leaves 200 of the 300. One fill without a weight takes it all; weights 1 and 3
  // split it into 50 and 150.
  Layout one = compute(page_of({flow(1, row, fixed(300, 50), {rect(2, 100, 10), fill(3, std::nullopt)})}), m);
  EXPECT_EQ(world(one, 3).w, 200);
  EXPECT_EQ(world(one, 3).x, 100);
  Layout two = compute(page_of({flow(1, row, fixed(300, 50), {rect(2, 100, 10), fill(3, 1.0), fill(4, 3.0)})}), m);
  EXPECT_EQ(world(two, 3).w, 50);
  EXPECT_EQ(world(two, 4).w, 150);
}

TEST(LayoutFlow, WrappingWithoutCrossGapSeparatesLinesByGap) {
  FakeMeasurer m;
  // Two items of 60 with a gap of 10 need 130, more than the 100 available, so each gets its own
  // line. Lines of height 20 separated by the gap start at 0, 30 and 60, and the container hugs to
  // 80.
  AutoLayout wrap{.direction = Axis::Horizontal, .gap = num(10), .wrap = true};
  Layout l = compute(page_of({flow(1, wrap, Size{.w = Dim::Fixed{100}, .h = Dim::Hug{}},
                                   {rect(2, 60, 20), rect(3, 60, 20), rect(4, 60, 20)})}),
                     m);
  EXPECT_EQ(world(l, 3).y, 30);
  EXPECT_EQ(world(l, 4).y, 60);
  EXPECT_EQ(world(l, 1).h, 80);
}

// Linear and the flex solver must agree on every flow both can handle.
TEST(LayoutFlow, LinearAndSolverAgreeWithoutWrapOrFill) {
  // The fixed seed makes every run draw the same sequence, so the round number in a failure
  // message is enough to find the case again.
  base::SplitMix64 rng{7};
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng.next() % n); };
  flex::Solver solver;
  for (int round = 0; round < 400; ++round) {
    AutoLayout al{.direction = pick(2) ? Axis::Horizontal : Axis::Vertical};
    al.align_x = static_cast<Align>(pick(6));
    al.align_y = static_cast<Align>(pick(6));
    // Gaps range from -12 to 27, so overlapping items are compared as well.
    al.gap = num(static_cast<double>(pick(40)) - 12);
    al.padding = pad(pick(20), pick(20), pick(20), pick(20));
    Given known;
    // Known sizes start at 0 while two paddings can add up to 38, so some rounds leave no inner
    // room at all.
    if (pick(2)) known.w = static_cast<double>(pick(300));
    if (pick(2)) known.h = static_cast<double>(pick(300));
    const bool horizontal = al.direction == Axis::Horizontal;
    // As flow_items gives them: a cross fill only where the container's cross size is known.
    const bool cross_known = horizontal ? known.h.has_value() : known.w.has_value();
    std::vector<FlowItem> items;
    std::vector<std::pair<double, double>> sizes;
    const uint32_t n = pick(5);
    // The elements are created in full before the items take pointers to them, so no later growth
    // of the vector can invalidate those pointers.
    const std::vector<Element> els(n, Element(Id{1}, ElementKind::Rect{}));
    for (uint32_t i = 0; i < n; ++i) {
      sizes.push_back({static_cast<double>(pick(90)) + 0.5, static_cast<double>(pick(60)) + 0.25});
      const bool hug = pick(2);
      const bool cross_fill = cross_known && pick(4) == 0;
      // A fixed main size is set to the same number the callback would report. `linear` takes it
      // from the callback and `run` from the item, so anything else would make the two differ for
      // reasons outside the flow arithmetic.
      Dim main = hug ? Dim(Dim::Hug{}) : Dim(Dim::Fixed{horizontal ? sizes[i].first : sizes[i].second});
      Dim cross = cross_fill ? Dim(Dim::Fill{}) : Dim(Dim::Hug{});
      items.push_back(horizontal ? FlowItem{main, cross, &els[i]} : FlowItem{cross, main, &els[i]});
    }
    auto measure = [&](size_t i, const flex::Known& k) -> flex::Size {
      if (i >= sizes.size()) return {};
      // An offered width or height is taken as it is, which is how a cross fill gets its size in
      // `linear`; an absent one falls back to the item's own size.
      return {k.width.value_or(sizes[i].first), k.height.value_or(sizes[i].second)};
    };
    const FlexOut a = linear(al, known, items, measure);
    const FlexOut b = run(solver, al, known, items, measure);
    // The loop below indexes both results with one counter, so a differing count has to stop the
    // test here.
    ASSERT_EQ(a.rects.size(), b.rects.size());
    EXPECT_DOUBLE_EQ(a.content_w, b.content_w) << "round " << round;
    EXPECT_DOUBLE_EQ(a.content_h, b.content_h) << "round " << round;
    for (size_t i = 0; i < a.rects.size(); ++i) {
      EXPECT_NEAR(a.rects[i].x, b.rects[i].x, 1e-9) << "round " << round << " item " << i << " align "
                                                    << debug_text(al) << " known " << known.w.value_or(-1) << ","
                                                    << known.h.value_or(-1);
      EXPECT_NEAR(a.rects[i].y, b.rects[i].y, 1e-9) << "round " << round << " item " << i;
      EXPECT_NEAR(a.rects[i].w, b.rects[i].w, 1e-9) << "round " << round << " item " << i;
      EXPECT_NEAR(a.rects[i].h, b.rects[i].h, 1e-9) << "round " << round << " item " << i;
    }
  }
}

TEST(LayoutFlow, WidenGivesTheShortestDecimal) {
  // The comparison with the double 0.1 is exact, so a plain cast of the float would fail it.
  EXPECT_EQ(widen(0.1f), 0.1);
  EXPECT_EQ(widen(3.0f), 3.0);
  EXPECT_EQ(widen(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(widen(std::numeric_limits<float>::quiet_NaN()), 0);
}

// ---- Sizing -----------------------------------------------------------------------------------

TEST(LayoutSizing, ClampsLimitsAndFixedSizes) {
  FakeMeasurer m;
  struct Case {
    const char* what;
    Size size;
    std::optional<double> min_w, max_w;
    double want_w;
  };
  // Limits that are negative, NaN or infinite count as absent, while one above 1e9 is cut to 1e9
  // and still applies. When both apply the minimum has the last word: 250 is cut to 200 and then
  // raised to 300.
  const Case cases[] = {
      {"min wins over max", fixed(250, 10), 300, 200, 300},
      {"negative limit ignored", fixed(250, 10), -1, std::nullopt, 250},
      {"NaN limit ignored", fixed(250, 10), NaN, NaN, 250},
      {"infinite limit ignored", fixed(250, 10), std::nullopt, INF, 250},
      {"limit capped at 1e9", fixed(3e9, 10), std::nullopt, 2e9, 1e9},
      {"negative fixed", fixed(-5, 10), std::nullopt, std::nullopt, 0},
      {"huge fixed", fixed(2e9, 10), std::nullopt, std::nullopt, 1e9},
      {"NaN fixed", fixed(NaN, 10), std::nullopt, std::nullopt, 0},
      {"hug with remembered size", Size{.w = Dim::Hug{80.0}, .h = Dim::Hug{}}, std::nullopt, std::nullopt, 80},
      {"hug without remembered size", Size{.w = Dim::Hug{}, .h = Dim::Hug{}}, std::nullopt, std::nullopt, 0},
      {"top-level fill with ext", Size{.w = Dim::Fill{}, .h = Dim::Fixed{1}, .ext = std::pair{240.0, 1.0}},
       std::nullopt, std::nullopt, 240},
  };
  for (const Case& c : cases) {
    Element e = make(1, ElementKind::Rect{}, c.size);
    // Only the width half of each limit is set, leaving the height without one.
    if (c.min_w) e.rare.mut().min = OptionalPair{c.min_w, std::nullopt};
    if (c.max_w) e.rare.mut().max = OptionalPair{std::nullopt, c.max_w};
    EXPECT_EQ(world(compute(page_of({e}), m), 1).w, c.want_w) << c.what;
  }
}

TEST(LayoutSizing, ContainersHugTheirContent) {
  FakeMeasurer m;
  // A top-level fill without ext hugs its content.
  Element fill_root = with_children(make(1, ElementKind::Frame{}, Size{.w = Dim::Fill{}, .h = Dim::Hug{}}),
                                    {rect(2, 70, 30, std::pair{5.0, 5.0})});
  EXPECT_EQ(world(compute(page_of({fill_root}), m), 1).w, 75);

  // A flow without children still keeps its paddings, 16 + 16 in both directions.
  Element empty_al = flow(1, AutoLayout{.padding = pad(16, 16, 16, 16)}, Size{.w = Dim::Hug{}, .h = Dim::Hug{}}, {});
  Rect r = world(compute(page_of({empty_al}), m), 1);
  EXPECT_EQ(std::pair(r.w, r.h), std::pair(32.0, 32.0));

  // The child spans -50 to -30 on both axes. Its own extent is only 20, but the group's size is 50
  // because it is measured up to the origin.
  Element stray = with_children(make(1, ElementKind::Group{}), {rect(2, 20, 20, std::pair{-50.0, -50.0})});
  r = world(compute(page_of({stray}), m), 1);
  EXPECT_EQ(std::pair(r.w, r.h), std::pair(50.0, 50.0)) << "the extent reaches the group's own origin";
}

TEST(LayoutSizing, HugGroupsWrapTheirChildren) {
  FakeMeasurer m;
  // The children together span 10 to 50 across and 5 to 30 down, so the group is 40 by 25. Its
  // origin moves by (10, 5), from (100, 100) to (110, 105), and the children's local positions
  // shrink by the same amount, which leaves them where they were on the page.
  Element group = with_children(make(1, ElementKind::Group{}, std::nullopt, std::pair{100.0, 100.0}),
                                {rect(2, 20, 20, std::pair{10.0, 10.0}), rect(3, 10, 10, std::pair{40.0, 5.0})});
  EXPECT_EQ(hug_offset(group), (std::pair{10.0, 5.0}));
  Layout l = compute(page_of({group}), m);
  EXPECT_EQ(world(l, 1), (Rect{110, 105, 40, 25}));
  EXPECT_EQ(l.get(Id{2})->local, (Rect{0, 5, 20, 20}));
  EXPECT_EQ(l.get(Id{3})->local, (Rect{30, 0, 10, 10}));
  EXPECT_EQ(l.hug_offsets.at(Id{1}), (std::pair{10.0, 5.0}));

  Element centred = group;
  centred.children[0].position->x = Coord::Center{};
  // One centred child is enough to drop the horizontal offset: the answer is 0, not the 40 of the
  // other child.
  EXPECT_EQ(hug_offset(centred).first, 0);
}

TEST(LayoutSizing, FillChildrenFollowTheirParent) {
  FakeMeasurer m;
  auto fill_w = [](uint64_t id) { return make(id, ElementKind::Rect{}, Size{.w = Dim::Fill{}, .h = Dim::Fixed{10}}); };
  Layout fixed_parent = compute(page_of({with_children(make(1, ElementKind::Frame{}, fixed(400, 100)), {fill_w(2)})}), m);
  EXPECT_EQ(world(fixed_parent, 2).w, 400);
  // The parent takes its width from its content, so the child has no width to fill. It falls back
  // to hugging and, with no remembered size, comes out 0 wide.
  Layout hug_parent = compute(
      page_of({with_children(make(1, ElementKind::Frame{}), {fill_w(2), rect(3, 30, 10, std::pair{0.0, 20.0})})}), m);
  EXPECT_EQ(world(hug_parent, 2).w, 0) << "a fill child of a hug frame hugs";

  AutoLayout row{.direction = Axis::Horizontal};
  Layout mixed = compute(page_of({flow(1, row, std::nullopt, {rect(2, 100, 10), fill_w(3)})}), m);
  EXPECT_EQ(world(mixed, 3).w, 0) << "keeps its fill, growing into no free room";
  EXPECT_EQ(world(mixed, 1).w, 100);
}

TEST(LayoutSizing, TextIsMeasuredWithTheWidthItMayTake) {
  FakeMeasurer m;
  Element t = text(2, "0123456789", Size{.w = Dim::Fill{}, .h = Dim::Hug{}});
  compute(page_of({with_children(make(1, ElementKind::Frame{}, fixed(300, 100)), {t})}), m);
  ASSERT_FALSE(m.widths.empty());
  // Only the last width offered is checked, so earlier measuring passes are free to offer others.
  EXPECT_EQ(m.widths.back(), 300.0);

  FakeMeasurer m2;
  Element capped = text(1, "0123456789");  // 80 wide on one line
  capped.rare.mut().max = OptionalPair{40.0, std::nullopt};
  Rect r = world(compute(page_of({capped}), m2), 1);
  // The first measurement offers no width and finds 80, over the maximum of 40, so the text is
  // measured again at 40 and wraps to two lines. The exact list also shows that there is no third
  // call.
  EXPECT_EQ(m2.widths, (std::vector<std::optional<double>>{std::nullopt, 40.0}));
  EXPECT_EQ(std::pair(r.w, r.h), std::pair(40.0, 32.0)) << "measured again at the cut width";
}

// A flow that fills the width of a hugging row is sized twice in one computation: first with no
// width offered (the row's content: a 100-wide rect and a 320-wide text), then at the room the
// row's minimum width leaves it. Each offer keeps its own answer, and the answers of one card
// do not leak into its siblings (a hidden first child shifts the indices of the others).
TEST(LayoutSizing, OneElementSizedUnderSeveralOffersKeepsEachAnswer) {
  FakeMeasurer m;
  AutoLayout row{.direction = Axis::Horizontal};
  AutoLayout column{.direction = Axis::Vertical};
  const Size fill_w{.w = Dim::Fill{}, .h = Dim::Hug{}};
  auto card = [&](uint64_t id, double min_w) {
    Element hidden = rect(id + 9, 5, 5);
    hidden.flags.hidden = true;
    Element filling = flow(id + 1, column, fill_w, {text(id + 2, std::string(40, 'x'), fill_w)});
    Element e = flow(id, row, std::nullopt, {hidden, rect(id + 3, 100, 10), filling});
    e.rare.mut().min = OptionalPair{min_w, std::nullopt};
    return e;
  };
  // The 600-wide card sits between two equal ones, so an answer kept from it would show up in the
  // third card. Cards with minimum 300 grow to their content, 100 + 320 = 420, while the middle
  // one leaves 600 - 100 = 500 for its flow.
  Layout l = compute(page_of({with_children(make(1, ElementKind::Frame{}, fixed(900, 900)),
                                            {card(10, 300), card(20, 600), card(30, 300)})}),
                     m);
  for (auto [id, card_w, room] : {std::tuple{10u, 420.0, 320.0}, {20u, 600.0, 500.0}, {30u, 420.0, 320.0}}) {
    EXPECT_EQ(world(l, id).w, card_w) << id;
    EXPECT_EQ(world(l, id + 1).w, room) << id;
    EXPECT_EQ(world(l, id + 2).w, room) << id;
    // The rect is the first visible child, so it starts at the card's edge only if the hidden
    // child before it takes no room.
    EXPECT_EQ(world(l, id + 3).x, world(l, id).x) << id;
  }
}

// ---- Placement and entry points ---------------------------------------------------------------

TEST(LayoutPlacement, CentredTopLevelElementsSitAtZero) {
  FakeMeasurer m;
  Element e = rect(1, 10, 10);
  // A top-level element has no parent to be centred in, so the centred axis becomes 0 while the
  // plain coordinate 7 on the other axis is kept.
  e.position = Position{Coord::Center{}, Coord::Value{7}};
  EXPECT_EQ(world(compute(page_of({e}), m), 1), (Rect{0, 7, 10, 10}));
}

TEST(LayoutPlacement, HiddenAndAbsChildrenTakeNoRoomInAFlow) {
  FakeMeasurer m;
  Element hidden = rect(3, 500, 500, std::pair{1.0, 2.0});
  hidden.flags.hidden = true;
  Element abs = rect(4, 500, 500, std::pair{3.0, 4.0});
  abs.flags.abs = true;
  AutoLayout row{.direction = Axis::Horizontal};
  // The row hugs just the visible 30-wide rect. The hidden and abs children still get placements,
  // at their own coordinates and full size rather than at a spot in the flow.
  Layout l = compute(page_of({flow(1, row, std::nullopt, {hidden, rect(2, 30, 10), abs})}), m);
  EXPECT_EQ(world(l, 1).w, 30);
  EXPECT_EQ(world(l, 2).x, 0);
  EXPECT_EQ(l.get(Id{3})->local, (Rect{1, 2, 500, 500}));
  EXPECT_EQ(l.get(Id{4})->local, (Rect{3, 4, 500, 500}));
}

// Siblings that wait while a deep subtree before them is placed keep their own parent's origin,
// in a free frame and in a flow (whose children outside the flow are placed after its items).
TEST(LayoutPlacement, SiblingsAfterDeepSubtreesArePlacedInTheirOwnParent) {
  FakeMeasurer m;
  Element inner = with_children(make(3, ElementKind::Frame{}, fixed(50, 50), std::pair{1.0, 1.0}),
                                {rect(4, 5, 5, std::pair{2.0, 2.0})});
  Element a = with_children(make(2, ElementKind::Frame{}, fixed(100, 100), std::pair{5.0, 5.0}), {inner});
  Element abs = rect(9, 5, 5, std::pair{7.0, 8.0});
  abs.flags.abs = true;
  Element nested = with_children(make(7, ElementKind::Frame{}, fixed(20, 20)), {rect(8, 4, 4, std::pair{3.0, 3.0})});
  Element row = flow(6, AutoLayout{.direction = Axis::Horizontal, .gap = num(10)}, std::nullopt,
                     {nested, abs, rect(10, 6, 6)});
  row.position = Position{Coord::Value{200}, Coord::Value{300}};
  Element root = with_children(make(1, ElementKind::Frame{}, fixed(500, 500), std::pair{10.0, 20.0}),
                               {a, rect(5, 3, 3, std::pair{30.0, 40.0}), row, rect(11, 1, 1, std::pair{9.0, 9.0})});
  // World positions are sums down the tree. Id 4 is at 10 + 5 + 1 + 2 = 18 across, and id 8 at 10
  // + 200 + 3 = 213. Id 10 follows a 20-wide item and a gap of 10 in the row at 210, so it is at
  // 240. Ids 5, 11 and 12 come after deeper subtrees and would be off if an origin from inside
  // them were still in use.
  const Layout l = compute(page_of({root, rect(12, 2, 2, std::pair{50.0, 60.0})}), m);
  EXPECT_EQ(world(l, 4), (Rect{18, 28, 5, 5}));
  EXPECT_EQ(world(l, 5), (Rect{40, 60, 3, 3}));
  EXPECT_EQ(world(l, 8), (Rect{213, 323, 4, 4}));
  EXPECT_EQ(world(l, 10), (Rect{240, 320, 6, 6}));
  EXPECT_EQ(world(l, 9), (Rect{217, 328, 5, 5}));
  EXPECT_EQ(world(l, 11), (Rect{19, 29, 1, 1}));
  EXPECT_EQ(world(l, 12), (Rect{50, 60, 2, 2}));
}

TEST(LayoutEntryPoints, EmptyPagesAndDuplicateIds) {
  FakeMeasurer m;
  auto [empty, w0] = compute_resumable(Document{}, m);
  EXPECT_TRUE(empty.placed.empty());
  EXPECT_TRUE(w0.empty());
  // Contexts exist even for an empty page, and the next line dereferences them, so their absence
  // has to stop the test.
  ASSERT_TRUE(empty.contexts);
  EXPECT_TRUE(empty.contexts->empty());

  // A duplicate id gives no warning; it shows only in the missing contexts. Both rects have id 1,
  // and the width of 20 tells that the second one won.
  auto [dup, w1] = compute_resumable(page_of({rect(1, 10, 10), rect(1, 20, 20)}), m);
  EXPECT_TRUE(w1.empty());
  EXPECT_FALSE(dup.contexts) << "duplicate ids make the layout not resumable";
  EXPECT_EQ(world(dup, 1).w, 20) << "the element placed later keeps the id";
}

// A chain of `depth` frames (or flows), each the only child of the one above.
Element chain(uint64_t depth, bool flows) {
  // The chain is built from the leaf outwards by moving each element into its parent, so building
  // it needs neither recursion nor copies. Ids equal nesting levels, from 1 outermost to `depth`
  // at the leaf, which lets the tests below read a warning's id as a level.
  Element leaf = rect(depth, 5, 5);
  for (uint64_t id = depth - 1; id >= 1; --id) {
    Element parent = flows ? flow(id, AutoLayout{}, std::nullopt, {}) : make(id, ElementKind::Frame{});
    parent.children.push_back(std::move(leaf));
    leaf = std::move(parent);
  }
  return leaf;
}

TEST(LayoutEntryPoints, TooDeepSubtreesArePlacedWithOneWarning) {
  FakeMeasurer m;
  // Levels 1025 to 1030 are all past the limit of 1024, yet only the topmost of them is reported.
  // All 1030 elements are still placed, but the layout has no contexts and so can't be resumed.
  auto [deep, warnings] = compute_resumable(page_of({chain(1030, false)}), m);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], (LayoutWarning{Id{1025}, 1025, LayoutWarningKind::NestingTooDeep}));
  EXPECT_FALSE(deep.contexts);
  EXPECT_EQ(deep.placed.size(), 1030u);
  EXPECT_EQ(world(deep, 1030).w, 5) << "placed at its remembered size";

  // Nested flows have a lower limit of their own: level 129 is the first one refused, long before
  // the general limit.
  auto [flows, fw] = compute_resumable(page_of({chain(200, true)}), m);
  ASSERT_EQ(fw.size(), 1u);
  EXPECT_EQ(fw[0], (LayoutWarning{Id{129}, 129, LayoutWarningKind::AutoLayoutTooDeep}));
  EXPECT_EQ(flows.placed.size(), 200u);
}


TEST(LayoutEntryPoints, ThousandLevelPagesFitAOneMegabyteStack) {
  // 1024 is the deepest nesting laid out without a warning, so this is the worst case for stack
  // use. The page is built, laid out and destroyed inside the lambda, so all three have to fit in
  // the 1 MiB.
  ASSERT_TRUE(base::run_with_stack(1 << 20, [] {
    FakeMeasurer m;
    Document page = page_of({chain(1024, false)});
    auto [l, w] = compute_resumable(page, m);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(l.placed.size(), 1024u);
  }));
}

}  // namespace
}  // namespace pelm::doc::layout
