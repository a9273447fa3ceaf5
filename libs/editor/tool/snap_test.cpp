/*
 * Tests the snapping index in two ways: on small layouts whose offsets and guides can be worked
 * out by hand, and on seeded random layouts compared with a slow exhaustive search written from
 * the same rules. The exhaustive side reads the boxes, parent and moving flags from the index
 * under test but finds lines, neighbours and gaps by itself, so the two share their input and not
 * their results. Snapped boxes are fed back in to check that they stay put. Ten thousand siblings,
 * where only limits are checked, and coordinates that are not finite close the set.
 */
#include "editor/tool/snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace pelm::editor::tool {
namespace {

// A gap must be larger than this to count, so boxes that touch form none. It is also how far a
// guide may lie from the line it stands for.
constexpr double EPS = 0.0001;

// Box i belongs to node 100 + i, which is why the tests pass 100 to `set_moving` for the first box
// and 101 for the second.
Snapper make(std::vector<Rect> rects, std::optional<Rect> parent = std::nullopt,
             std::pair<std::vector<double>, std::vector<double>> extra = {}) {
  std::vector<uint64_t> owners(rects.size());
  for (size_t i = 0; i < owners.size(); ++i) owners[i] = 100 + i;
  return Snapper::make(std::move(rects), std::move(owners), parent, std::move(extra));
}

// The snapping rules written plainly over every line and gap, without bisection or scan limits.
struct Brute {
  // Held by reference, so later `set_moving` calls are seen at once and the index must outlive
  // this object.
  const Snapper& sn;
  mutable std::optional<std::vector<Gap>> x_gaps;  // computed once: the plain form is cubic

  static double at(const Rect& r, Axis a) { return a == Axis::X ? r.x : r.y; }
  static double len(const Rect& r, Axis a) { return a == Axis::X ? r.w : r.h; }
  static double across(const Rect& r, Axis a) { return a == Axis::X ? r.y : r.x; }
  static double across_len(const Rect& r, Axis a) { return a == Axis::X ? r.h : r.w; }
  // Strict on both sides, so boxes that only touch across the axis do not overlap: 0 to 50 misses
  // 50 to 100 but meets 49 to 100.
  static bool overlap(const Rect& p, const Rect& q, Axis a) {
    return across(p, a) < across(q, a) + across_len(q, a) &&
           across(q, a) < across(p, a) + across_len(p, a);
  }
  bool moving(size_t i) const { return sn.moving[i] != 0; }

  // Lines of moving boxes stay in the list with their flag, and `nearest` skips them. Padding
  // lines are not here; the caller hands them to `nearest` separately.
  std::vector<std::pair<double, bool>> lines(Axis a) const {  // position, from a moving box
    std::vector<std::pair<double, bool>> out;
    const auto add = [&](const Rect& r, bool m) {
      for (double p : {at(r, a), at(r, a) + len(r, a) * 0.5, at(r, a) + len(r, a)})
        if (std::isfinite(p)) out.emplace_back(p, m);
    };
    for (size_t i = 0; i < sn.rects.size(); ++i) add(sn.rects[i], moving(i));
    if (sn.parent) add(*sn.parent, false);
    return out;
  }

  // Distance decides first and then the lower position, so the order in which lines are considered
  // does not matter: around 10, lines at 8 and 12 are both 2 away and 8 is returned.
  std::optional<double> nearest(Axis a, double p, double t, std::span<const double> extra) const {
    std::optional<double> best;
    auto consider = [&](double pos) {
      if (!(pos >= p - t && pos <= p + t)) return;
      const double d = std::fabs(pos - p);
      if (!best || d < std::fabs(*best - p) || (d == std::fabs(*best - p) && pos < *best))
        best = pos;
    };
    for (const auto& [pos, m] : lines(a))
      if (!m) consider(pos);
    for (double e : extra) consider(e);
    return best;
  }

  // Every indexed gap as the rules define it.
  const std::vector<Gap>& gaps(Axis a) const {
    // The cached gaps ignore the moving flags, which `gap_near` tests for itself, so they stay
    // valid after `set_moving`. They would go stale if the boxes changed.
    if (a == Axis::X && x_gaps) return *x_gaps;
    std::vector<Gap> out;
    const auto& r = sn.rects;
    for (size_t i = 0; i < r.size(); ++i) {
      const double end = at(r[i], a) + len(r[i], a);
      std::optional<size_t> j;
      for (size_t c = 0; c < r.size(); ++c) {
        if (c == i || !(at(r[c], a) >= end) || !overlap(r[i], r[c], a)) continue;
        // Strictly less, so of several boxes with the same start the lowest index ends the gap.
        if (!j || at(r[c], a) < at(r[*j], a)) j = c;
      }
      if (!j) continue;
      // The band is the stretch across the axis that both boxes cover; a third box outside it
      // cannot block the gap.
      const double band0 = std::max(across(r[i], a), across(r[*j], a));
      const double band1 = std::min(across(r[i], a) + across_len(r[i], a),
                                    across(r[*j], a) + across_len(r[*j], a));
      bool blocked = false;
      // Only boxes lying over `end` need this test. One in the band that starts at or after `end`
      // also overlaps box i, so had it started before box j it would have been picked as j.
      for (size_t m = 0; m < r.size(); ++m)
        if (m != i && m != *j && at(r[m], a) < end && at(r[m], a) + len(r[m], a) > end &&
            across(r[m], a) < band1 && band0 < across(r[m], a) + across_len(r[m], a))
          blocked = true;
      const double g = at(r[*j], a) - end;
      if (!blocked && g > EPS) out.push_back({g, uint32_t(i), uint32_t(*j)});
    }
    x_gaps = std::move(out);  // only the x axis is asked for
    return *x_gaps;
  }

  // On equal ends the later index wins, while `after` keeps the earlier index on equal starts. The
  // tie rule matters because `snap` compares neighbours by index, not by position.
  std::optional<size_t> before(Axis a, const Rect& box, double limit) const {
    std::optional<size_t> best;
    for (size_t i = 0; i < sn.rects.size(); ++i) {
      const Rect& r = sn.rects[i];
      const double end = at(r, a) + len(r, a);
      if (moving(i) || !(end <= at(box, a) + limit) || !overlap(box, r, a)) continue;
      if (!best || end >= at(sn.rects[*best], a) + len(sn.rects[*best], a)) best = i;
    }
    return best;
  }

  std::optional<size_t> after(Axis a, const Rect& box, double x) const {
    std::optional<size_t> best;
    for (size_t i = 0; i < sn.rects.size(); ++i) {
      const Rect& r = sn.rects[i];
      if (moving(i) || !(at(r, a) >= x) || !overlap(box, r, a)) continue;
      if (!best || at(r, a) < at(sn.rects[*best], a)) best = i;
    }
    return best;
  }

  std::optional<double> gap_near(Axis a, double want, double t) const {
    std::optional<double> best;
    for (const Gap& g : gaps(a)) {
      if (moving(g.before) || moving(g.after) || !(g.size >= want - t && g.size <= want + t))
        continue;
      const double d = std::fabs(g.size - want);
      if (!best || d < std::fabs(*best - want) || (d == std::fabs(*best - want) && g.size < *best))
        best = g.size;
    }
    return best;
  }

  // The order of the offers is part of the rules: a later one must be strictly nearer, so lines
  // come before gaps and the start before the centre and the end.
  std::optional<double> snap(Axis a, const Rect& box, Edges e, bool translate, double t,
                             std::span<const double> extra) const {
    if (!e.any()) return std::nullopt;
    const double s = at(box, a), w = len(box, a);
    std::optional<double> best;
    auto offer = [&](double d, auto&& kept) {
      if (!std::isfinite(d) || !(std::fabs(d) <= t)) return;
      if (best && !(std::fabs(d) < std::fabs(*best))) return;
      // The neighbour test runs last and a refused candidate leaves `best` alone, so a farther one
      // that was accepted earlier still stands.
      if (kept(d)) best = d;
    };
    auto always = [](double) { return true; };
    if (e.start)
      if (auto l = nearest(a, s, t, extra)) offer(*l - s, always);
    if (e.centre)
      if (auto l = nearest(a, s + w * 0.5, t, extra)) offer(*l - (s + w * 0.5), always);
    if (e.end)
      if (auto l = nearest(a, s + w, t, extra)) offer(*l - (s + w), always);
    std::optional<size_t> b, af;
    // A resize looks only at the side whose edge moves. Both searches reach `t` into the box, so a
    // neighbour it overlaps by no more than the tolerance still counts.
    if (translate || e.start) b = before(a, box, t);
    if (translate || e.end) af = after(a, box, s + w - t);
    auto moved = [&](double d) {
      Rect r = box;
      (a == Axis::X ? r.x : r.y) += d;
      return r;
    };
    // An offset holds only if the search from the shifted box finds the same neighbour, or none
    // again. Otherwise a second snap would measure from another box.
    auto keeps_b = [&](double d) { return before(a, moved(d), t) == b; };
    auto keeps_a = [&](double d) {
      const Rect r = moved(d);
      return after(a, r, at(r, a) + len(r, a) - t) == af;
    };
    if (b) {
      const double be = at(sn.rects[*b], a) + len(sn.rects[*b], a);
      // Puts the start one indexed gap after the neighbour's end: with that end at 190, the box at
      // 211 and a gap of 20, the offset is 190 + 20 - 211 = -1.
      if (auto g = gap_near(a, s - be, t)) offer(be + *g - s, keeps_b);
    }
    if (af) {
      const double as = at(sn.rects[*af], a);
      if (auto g = gap_near(a, as - (s + w), t)) offer(as - *g - (s + w), keeps_a);
    }
    if (translate && b && af) {
      const double be = at(sn.rects[*b], a) + len(sn.rects[*b], a), as = at(sn.rects[*af], a);
      // Centring needs more room than the box is wide. Between 100 and 174 a box of width 50
      // belongs at (100 + 174 - 50) / 2 = 112, so from 110 the offset is 2. Both neighbours must
      // hold, as both distances change.
      if (as - be > w)
        offer((be + as - w) * 0.5 - s, [&](double d) { return keeps_b(d) && keeps_a(d); });
    }
    return best;
  }
};

TEST(Snapper, TheRulesCases) {
  struct Case {
    const char* what;
    std::vector<Rect> siblings;
    Rect box;
    Edges edges;
    bool translate;
    std::optional<double> want;
  };
  const Edges all = Edges::all();
  // In the second case the start would need -2.5 to reach 0, but the centre at 17.5 needs only 1
  // to reach 18.5. In the fourth, the start is 3 above the line at 7 and the end 3 below the one
  // at 63, and the start is asked first.
  const std::vector<Case> cases = {
      {"a left edge 2.5 right of a sibling's", {{0, 0, 50, 50}}, {2.5, 100, 30, 30}, all, true, -2.5},
      {"the centre 1 from a line is strictly nearer",
       {{0, 0, 50, 50}, {18.5, 200, 10, 10}}, {2.5, 100, 30, 30}, all, true, 1},
      {"lines on either side: the lower wins",
       {{8, 0, 100, 10}, {12, 50, 200, 10}}, {10, 100, 1000, 10}, all, true, -2},
      {"start and end as near: the start wins",
       {{-93, 500, 100, 10}, {63, 500, 100, 10}}, {10, 100, 50, 10}, all, true, -3},
      {"centred between gaps of 10 and 14",
       {{0, 0, 100, 50}, {174, 0, 60, 50}}, {110, 0, 50, 50}, all, true, 2},
      {"a gap of 21 beside gaps of 20",
       {{0, 0, 50, 50}, {70, 0, 50, 50}, {140, 0, 50, 50}}, {211, 0, 50, 50}, all, true, -1},
      {"outside the tolerance", {{0, 0, 50, 50}}, {4.5, 100, 30, 30}, all, true, std::nullopt},
      {"no edge may snap", {{0, 0, 50, 50}}, {2, 100, 30, 30}, {}, true, std::nullopt},
      {"a resized end edge only", {{0, 0, 50, 50}}, {-30, 100, 32, 30}, {false, false, true}, false,
       -2},
  };
  for (const Case& c : cases) {
    Snapper sn = make(c.siblings);
    EXPECT_EQ(sn.snap_axis(Axis::X, c.box, c.edges, c.translate, 4), c.want) << c.what;
  }
}

TEST(Snapper, SpacingGuidesOfCentringAndOfEqualGaps) {
  Snapper centred = make({{0, 0, 100, 50}, {174, 0, 60, 50}});
  // The box is already centred here, since guides are asked for after the offset is applied. Each
  // side then shows 12: 100 to 112 and 162 to 174.
  const Guides g = centred.guides({112, 0, 50, 50}, Edges::all(), Edges::all(), true);
  ASSERT_EQ(g.spacing.size(), 2u);
  EXPECT_EQ(g.spacing[0].label, "12");
  EXPECT_EQ(g.spacing[0].from, (geom::Pt{100, 25}));
  EXPECT_EQ(g.spacing[0].to, (geom::Pt{112, 25}));
  EXPECT_EQ(g.spacing[1].label, "12");
  EXPECT_EQ(g.spacing[1].to, (geom::Pt{174, 25}));

  // Twelve boxes 20 apart and one more at 20: its own gap and 8 of the 11 others.
  std::vector<Rect> row;
  for (int i = 0; i < 12; ++i) row.push_back({70.0 * i, 0, 50, 50});
  Snapper sn = make(row);
  const Rect box{70.0 * 12, 0, 50, 50};
  // The twelfth box ends at 820, so a start of 841 leaves 21 and goes back by 1 to the common 20.
  EXPECT_EQ(sn.snap_axis(Axis::X, {box.x + 1, 0, 50, 50}, Edges::all(), true, 4), -1);
  const Guides eq = sn.guides(box, Edges::all(), Edges::all(), true);
  ASSERT_EQ(eq.spacing.size(), 9u);
  for (const auto& s : eq.spacing) EXPECT_EQ(s.label, "20");
  // The box's own gap comes first, starting at 820 where the twelfth box ends.
  EXPECT_EQ(eq.spacing[0].from, (geom::Pt{70 * 11 + 50, 25}));
  EXPECT_EQ(eq.spacing[1].from, (geom::Pt{50, 25}));  // the others in ascending size, page order
}

TEST(Snapper, ABlockedGapIsNotIndexed) {
  // The third box starts before the first one's end, ends after it and crosses the band.
  Snapper sn = make({{0, 0, 50, 50}, {100, 0, 50, 50}, {30, 10, 40, 10}});
  ASSERT_EQ(sn.x.gaps.size(), 1u);
  // What remains is the third box's own gap, from its end at 70 to the second box at 100.
  EXPECT_EQ(sn.x.gaps[0], (Gap{30, 2, 1}));
  EXPECT_FALSE(sn.gap_near(Axis::X, 50, 4));
  // Moved down to 60, the third box is outside the band of 0 to 50, so the gap of 50 is indexed
  // again.
  Snapper open = make({{0, 0, 50, 50}, {100, 0, 50, 50}, {30, 60, 40, 10}});
  EXPECT_EQ(open.gap_near(Axis::X, 51, 4), 50);
}

TEST(Snapper, MovingBoxesNeitherAttractNorOfferGaps) {
  Snapper sn = make({{0, 0, 50, 50}, {70, 0, 50, 50}, {140, 0, 50, 50}});
  sn.set_moving(std::vector<uint64_t>{100}, true);  // the first box
  EXPECT_FALSE(sn.snap_axis(Axis::X, {2, 100, 30, 30}, Edges::all(), true, 4));
  EXPECT_EQ(sn.gap_near(Axis::X, 21, 4), 20);  // the second gap is still there
  // Flags add up over calls, so the first box is still moving. The second borders both gaps, which
  // leaves none to offer.
  sn.set_moving(std::vector<uint64_t>{101}, true);
  EXPECT_FALSE(sn.gap_near(Axis::X, 21, 4));
  sn.set_moving(std::vector<uint64_t>{100, 101}, false);
  EXPECT_EQ(sn.snap_axis(Axis::X, {2, 100, 30, 30}, Edges::all(), true, 4), -2);
}

TEST(Snapper, ParentAndPaddingLines) {
  Snapper sn = make({}, Rect{0, 0, 200, 100}, {{16}, {}});
  // The start could reach the parent's centre line at 100 with +3, but the centre at 102 needs
  // only -2.
  EXPECT_EQ(sn.snap_axis(Axis::X, {97, 10, 10, 10}, Edges::all(), true, 4), -2);  // centre 100
  EXPECT_EQ(sn.snap_axis(Axis::X, {18, 10, 10, 10}, {true, false, false}, false, 4), -2);
  const Guides g = sn.guides({16, 10, 10, 10}, Edges::all(), {}, true);
  ASSERT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(g.lines[0].from, (geom::Pt{16, 0}));  // spans the parent, which the line stands for
  EXPECT_EQ(g.lines[0].to, (geom::Pt{16, 100}));
}

// The one corner where an equal-gap snap changes the before-neighbour: the snapped box must not
// move again.
TEST(Snapper, SnappingTheSnappedBoxAgainGivesNothing) {
  // The last two boxes supply the gap of 10. The line at 13 is 5 from the start at 8, beyond the
  // tolerance, so no line interferes.
  Snapper sn = make({{-10, 0, 10, 50}, {-20, 0, 33, 50}, {300, 0, 50, 50}, {360, 0, 50, 50}});
  const Rect box{8, 0, 30, 50};
  // The gap of 8 after [-10, 0] would become the indexed 10, but at 10 the box [-20, 13] ends
  // within the tolerance of the start and becomes the neighbour, so that spacing is not offered.
  const auto d = sn.snap_axis(Axis::X, box, Edges::all(), true, 4);
  EXPECT_FALSE(d);
  const double moved = d.value_or(0);
  const auto again = sn.snap_axis(Axis::X, {box.x + moved, 0, 30, 50}, Edges::all(), true, 4);
  EXPECT_LE(std::fabs(again.value_or(0)), 1e-9);
  // Without the box that would take over, the equal gap applies and holds on a second snap.
  Snapper plain = make({{-10, 0, 10, 50}, {300, 0, 50, 50}, {360, 0, 50, 50}});
  // The neighbour ends at 0 and the gap of 8 grows to 10, which gives the offset 2.
  EXPECT_EQ(plain.snap_axis(Axis::X, box, Edges::all(), true, 4), 2);
  EXPECT_LE(std::fabs(plain.snap_axis(Axis::X, {10, 0, 30, 50}, Edges::all(), true, 4).value_or(0)),
            1e-9);
}

// `extra` holds positions for the x axis only.
struct Rig {
  std::vector<Rect> rects;
  std::optional<Rect> parent;
  std::vector<double> extra;
};

Rig random_rig(std::mt19937_64& rng, size_t n) {
  std::uniform_int_distribution<int> cell(0, 40), span(1, 8), coin(0, 9);
  std::uniform_real_distribution<double> jitter(-3, 3);
  Rig r;
  for (size_t i = 0; i < n; ++i) {
    // Grid positions make aligned clusters and repeated gaps; some boxes are off the grid.
    Rect b{10.0 * cell(rng), 10.0 * cell(rng), 10.0 * span(rng), 10.0 * span(rng)};
    if (coin(rng) < 3) b.x += jitter(rng);
    // The jitter is raised by 3, so a width grows by 0 to 6 and never shrinks below its grid size.
    if (coin(rng) < 3) b.w += jitter(rng) + 3;
    r.rects.push_back(b);
  }
  if (coin(rng) < 5) r.parent = Rect{-20, -20, 460, 460};
  // With the parent spanning -20 to 440, these lie 16 and 12 inside its edges.
  if (r.parent && coin(rng) < 5) r.extra = {-4, 428};
  return r;
}

TEST(Snapper, AgreesWithThePlainRulesAndStaysWithinTheTolerance) {
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> pos(-30, 450), size(0, 90), u(0, 1);
  const double tolerances[] = {0.5, 2, 4, 9};
  // Even 200 boxes stay under the 256 entries a scan may look at, so neighbour and gap searches
  // can reach them all and must match the unlimited search. Sets beyond the cap could differ
  // without breaking a rule.
  for (int round = 0; round < 320; ++round) {
    // Mostly small sets; the last rounds are large enough for many blocks of the scans.
    const Rig rig = random_rig(rng, round < 300 ? 1 + round % 40 : 200);
    Snapper sn = make(rig.rects, rig.parent, {rig.extra, {}});
    std::vector<uint64_t> moving;
    for (size_t i = 0; i < rig.rects.size(); ++i)
      if (u(rng) < 0.2) moving.push_back(100 + i);
    sn.set_moving(moving, true);
    const Brute brute{sn};
    for (int k = 0; k < 20; ++k) {
      const Rect box{pos(rng), pos(rng), size(rng), size(rng)};
      const Edges e{u(rng) < 0.6, u(rng) < 0.5, u(rng) < 0.6};
      const bool translate = u(rng) < 0.5;
      const double t = tolerances[k % 4];
      const auto got = sn.snap_axis(Axis::X, box, e, translate, t);
      const auto want = brute.snap(Axis::X, box, e, translate, t, rig.extra);
      // The doubles are compared exactly, so a formula regrouped on one side only may differ in
      // its last bit and fail here.
      ASSERT_EQ(got, want) << "round " << round << " box " << box.x << "," << box.y << " "
                           << box.w << "x" << box.h;
      if (!got) continue;
      ASSERT_TRUE(std::isfinite(*got) && std::fabs(*got) <= t);
      const auto again = sn.snap_axis(Axis::X, {box.x + *got, box.y, box.w, box.h}, e, translate, t);
      // Adding the offset to the box's position rounds, so the second snap may return a tiny
      // remainder instead of zero.
      ASSERT_LE(std::fabs(again.value_or(0)), 1e-9) << "round " << round;
      // Every guide line lies on an edge of the box and on some line it snapped to.
      const Rect snapped{box.x + *got, box.y, box.w, box.h};
      const Guides g = sn.guides(snapped, e, {}, translate);
      for (const auto& line : g.lines) {
        ASSERT_EQ(line.from.x, line.to.x);
        const double p = line.from.x;
        const bool on_edge = (e.start && p == snapped.x) || (e.centre && p == snapped.x + snapped.w * 0.5) ||
                             (e.end && p == snapped.x + snapped.w);
        EXPECT_TRUE(on_edge);
        // The same rounding can leave the edge a hair off its line, hence a search within EPS and
        // not an equality.
        EXPECT_TRUE(brute.nearest(Axis::X, p, EPS, rig.extra).has_value());
        EXPECT_LE(line.marks.size(), 64u);
      }
      // At most the gaps to the two neighbours plus 8 further ones on this axis; with both axes
      // on, the limit is 20.
      EXPECT_LE(g.spacing.size(), 10u);
    }
    // The index holds exactly the rules' gaps.
    std::vector<Gap> gaps = brute.gaps(Axis::X);  // a copy, sorted
    // The plain search lists gaps by the index of the box before them. A stable sort keeps that
    // order among equal sizes, so this also fixes how the index orders ties.
    std::ranges::stable_sort(gaps, {}, &Gap::size);
    ASSERT_EQ(sn.x.gaps, gaps) << "round " << round;
  }
}

TEST(Snapper, TenThousandSiblingsStayBounded) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  struct Layout {
    const char* what;
    std::function<Rect(size_t)> box;
  };
  const std::vector<Layout> layouts = {
      {"aligned on one edge", [](size_t i) { return Rect{0, 60.0 * double(i), 100, 50}; }},
      {"equal gaps in a row", [](size_t i) { return Rect{30.0 * double(i), 0, 20, 50}; }},
      {"random", [&](size_t) { return Rect{u(rng) * 5000, u(rng) * 5000, 1 + u(rng) * 80, 1 + u(rng) * 80}; }},
  };
  for (const Layout& l : layouts) {
    std::vector<Rect> rects;
    for (size_t i = 0; i < 10000; ++i) rects.push_back(l.box(i));
    Snapper sn = make(rects);
    std::vector<uint64_t> moving;
    // Flags every seventh box among the first 7000, so the scans meet moving boxes scattered
    // between still ones.
    for (size_t i = 0; i < 1000; ++i) moving.push_back(100 + i * 7);
    sn.set_moving(moving, true);
    for (int k = 0; k < 300; ++k) {
      const Rect box{u(rng) * 5000, u(rng) * 5000, u(rng) * 100, u(rng) * 100};
      for (Axis a : {Axis::X, Axis::Y})
        if (const auto d = sn.snap_axis(a, box, Edges::all(), true, 4)) {
          ASSERT_TRUE(std::isfinite(*d) && std::fabs(*d) <= 4) << l.what;
        }
      const Guides g = sn.guides(box, Edges::all(), Edges::all(), true);
      for (const auto& line : g.lines) EXPECT_LE(line.marks.size(), 64u) << l.what;
      EXPECT_LE(g.spacing.size(), 20u) << l.what;
    }
  }
}

TEST(Snapper, NonFiniteBoxesGiveNothing) {
  Snapper sn = make({{0, 0, 50, 50}, {NAN, 0, 10, 10}, {INFINITY, 0, 10, 10}});
  for (const SnapLine& l : sn.x.lines) EXPECT_TRUE(std::isfinite(l.pos));
  for (const Rect box : {Rect{NAN, 0, 10, 10}, Rect{-INFINITY, 0, 1, 1}})
    EXPECT_FALSE(sn.snap_axis(Axis::X, box, Edges::all(), true, 4));
  // Only the start gives a finite offset, from 1 to the line at 0; the infinite centre and end
  // must not spoil it.
  EXPECT_EQ(sn.snap_axis(Axis::X, {1, 0, INFINITY, 10}, Edges::all(), true, 4), -1);  // its start
  EXPECT_TRUE(sn.guides({NAN, NAN, 1, 1}, Edges::all(), Edges::all(), true).empty());
}

}  // namespace
}  // namespace pelm::editor::tool
