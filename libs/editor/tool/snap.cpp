// The snapping index: building the axis indices, the bounded lookups and the snap and guide rules.
#include "editor/tool/snap.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <bit>

#include "editor/session/views.h"

namespace pelm::editor::tool {
namespace {

// Sorts box edges, centres and gaps per axis, then finds snaps and guides by searching outward
// from a binary-search position. Snapper::make builds both axes through axis_index, which relies
// on sorted_indices and gap_of. set_moving marks the dragged boxes, and the lookups skip marked
// ones, so a drag needs no new index. snap_axis returns the shift to the best line or spacing,
// while guides reports the lines and gaps a rect already meets within EPS. Scans stop after
// SCAN_CAP entries, skipped ones included, so a match behind a long run can be missed.
constexpr double EPS = 0.0001;

double start_of(const Rect& r, Axis a) { return a == Axis::X ? r.x : r.y; }
double size_of(const Rect& r, Axis a) { return a == Axis::X ? r.w : r.h; }
double end_of(const Rect& r, Axis a) { return start_of(r, a) + size_of(r, a); }
// The across helpers measure the other axis: for Axis::X, a box at y 20 with height 30 runs from
// 20 to 50 across.
double across_start(const Rect& r, Axis a) { return a == Axis::X ? r.y : r.x; }
double across_size(const Rect& r, Axis a) { return a == Axis::X ? r.h : r.w; }
double across_end(const Rect& r, Axis a) { return across_start(r, a) + across_size(r, a); }

// Strict on both sides, so boxes that only touch do not overlap: 0 to 10 and 10 to 20 give false.
// NaN gives false as well.
bool overlaps_across(const Rect& a, const Rect& b, Axis axis) {
  return across_start(a, axis) < across_end(b, axis) && across_start(b, axis) < across_end(a, axis);
}

// The IEEE total order of doubles as unsigned integers: sorting keys is much cheaper than
// comparing with std::strong_order, and orders NaNs and signed zeros the same way.
uint64_t order_key(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  // Flipping a negative's bits puts larger magnitudes lower; setting the top bit of the others
  // puts them above all negatives. -0.0 lands directly below +0.0.
  return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

bool less_total(double a, double b) { return order_key(a) < order_key(b); }

// Indices 0..n-1 stably sorted by the key of each: a least-significant-digit radix sort in
// 11-bit digits, skipping digits that every key shares (a comparison sort spent half the
// index's build time here).
template <class Key>
std::vector<uint32_t> sorted_indices(size_t n, Key key) {
  constexpr int BITS = 11;
  constexpr size_t BUCKETS = size_t{1} << BITS;
  std::vector<uint64_t> keys(n), keys_tmp(n);
  std::vector<uint32_t> idx(n), idx_tmp(n);
  uint64_t all_or = 0, all_and = ~uint64_t{0};
  for (size_t i = 0; i < n; ++i) {
    keys[i] = order_key(key(i));
    idx[i] = static_cast<uint32_t>(i);
    all_or |= keys[i];
    all_and &= keys[i];
  }
  std::vector<size_t> count(BUCKETS);
  for (int shift = 0; shift < 64; shift += BITS) {
    const uint64_t mask = BUCKETS - 1;
    // The xor leaves just the bits in which some keys differ. With no such bit in this digit, the
    // pass would keep the order as it is.
    if ((((all_or ^ all_and) >> shift) & mask) == 0) continue;  // every key has this digit
    std::ranges::fill(count, 0);
    for (size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & mask];
    size_t sum = 0;
    // Turns counts into first output slots: counts 3, 0, 2 become 0, 3, 3.
    for (size_t& c : count) sum += std::exchange(c, sum);
    for (size_t i = 0; i < n; ++i) {
      // Going forward keeps keys with equal digits in their previous order. Each later pass
      // depends on that, or it would undo the order of the lower digits.
      const size_t to = count[(keys[i] >> shift) & mask]++;
      keys_tmp[to] = keys[i];
      idx_tmp[to] = idx[i];
    }
    keys.swap(keys_tmp);
    idx.swap(idx_tmp);
  }
  return idx;
}

// The boxes of one axis in start order, laid out flat for the neighbour scans.
struct Flat {
  // These four arrays are indexed by place in start order, not by box index; AxisIndex::by_start
  // leads back to the box. a0 and a1 are the across start and end.
  std::vector<double> start, end, a0, a1;
  std::vector<uint32_t> rank;  // each box's place in start order
  // Per block of 8 boxes in start order (NaNs left out): the smallest across start, the largest
  // across end and the largest end, so that a scan passes over a block no box of which can
  // count.
  std::vector<double> block_a0, block_a1, block_end;
  double widest = 0;  // the largest size on the axis (0 when any is not finite)
};

Rect shifted(Rect r, Axis a, double d) {
  (a == Axis::X ? r.x : r.y) += d;
  return r;
}

geom::Pt on_axis(Axis a, double along, double across) {
  return a == Axis::X ? geom::Pt{along, across} : geom::Pt{across, along};
}

// Gap `i` of the axis: the neighbour j after it and whether a third box blocks the gap.
std::optional<Gap> gap_of(std::span<const Rect> rects, const AxisIndex& ax, const Flat& f, Axis axis,
                          uint32_t i) {
  const Rect& ri = rects[i];
  const double i_end = end_of(ri, axis);
  const double i0 = across_start(ri, axis), i1 = across_end(ri, axis);
  // k is the first place whose start is not below i's end. The comparison must be the total order
  // used for sorting, since starts may be NaN and plain < would not split them cleanly.
  const auto k = static_cast<size_t>(
      std::ranges::partition_point(f.start, [&](double st) { return less_total(st, i_end); }) -
      f.start.begin());
  const size_t n = f.start.size();
  // A box of size 0 starts where it ends, so it can lie at or after k and would otherwise find
  // itself as its neighbour.
  const size_t self = f.rank[i];
  // In blocks of eight without branches: most boxes do not overlap across, and a mispredicted
  // branch per box costs more than testing the whole block.
  std::optional<size_t> jn;
  const size_t stop = std::min(n, k + SCAN_CAP);
  for (size_t m = k; m < stop && !jn;) {
    // The block summary is used only from a block boundary and when all eight boxes lie before
    // stop. Otherwise the boxes are tested one by one, up to the next boundary.
    if ((m & 7) == 0 && m + 8 <= stop) {
      const size_t b = m >> 3;
      if (!(f.block_a0[b] < i1) || !(i0 < f.block_a1[b])) {
        m += 8;
        continue;
      }
    }
    const size_t e = std::min(stop, (m & ~size_t{7}) + 8);
    uint32_t hits = 0;
    for (size_t q = m; q < e; ++q)
      hits |= uint32_t((i0 < f.a1[q]) & (f.a0[q] < i1) & (q != self)) << (q - m);
    // The lowest set bit is the earliest start. With m = 13 and hits = 0b100, the neighbour is at
    // place 15.
    if (hits) jn = m + static_cast<size_t>(std::countr_zero(hits));
    m = e;
  }
  if (!jn) return std::nullopt;
  const uint32_t j = ax.by_start[*jn];
  const double gap = f.start[*jn] - i_end;
  // The across range that i and j share; a third box blocks only if it reaches into it. For i at 0
  // to 100 and j at 60 to 200 the band is 60 to 100.
  const double band0 = std::max(i0, f.a0[*jn]);
  const double band1 = std::min(i1, f.a1[*jn]);
  // Touching boxes make no gap, and no later neighbour is tried in their place. Gap sizes are
  // therefore finite and above EPS, which the plain comparisons in gap_near rely on.
  if (!(gap > EPS) || !std::isfinite(gap)) return std::nullopt;
  // Neither i nor j can block: i does not end after itself and j starts after i's end. Once a
  // box's start plus the widest size falls short of i's end, no box before it reaches past that
  // end: starts only fall from here.
  const size_t low = k > SCAN_CAP ? k - SCAN_CAP : 0;
  for (size_t m = k; m > low;) {
    // [b0, m): down to the block boundary below m, or to `low`.
    const size_t b0 = std::max(low, (m - 1) & ~size_t{7});
    const bool whole = (b0 & 7) == 0 && m - b0 == 8;
    if (!whole || f.block_end[b0 >> 3] > i_end) {
      bool blocked = false;
      for (size_t b = b0; b < m; ++b)
        blocked |= (f.end[b] > i_end) & (f.a0[b] < band1) & (band0 < f.a1[b]);
      if (blocked) return std::nullopt;
    }
    // With widest 50 and i_end 300, a start below 250 ends the scan. A widest of 0 gives no usable
    // bound, so the scan then runs down to low.
    if (f.widest > 0 && f.start[b0] + f.widest < i_end) break;
    m = b0;
  }
  return Gap{gap, i, j};
}

}  // namespace

// Makes up to three lines per box: x 10 with width 40 gives 10, 30 and 50. A line's owner is its
// box's index in rects; lines of the parent and the extra positions carry NO_OWNER. Non-finite
// positions are dropped here, whereas by_start and by_end keep all boxes and so need less_total
// when searched.
AxisIndex Snapper::axis_index(Axis axis, std::span<const Rect> rects, std::optional<Rect> parent,
                              std::span<const double> extra) {
  AxisIndex ax;
  std::vector<SnapLine> lines;
  lines.reserve(rects.size() * 3 + 3 + extra.size());
  const auto add_box = [&](const Rect& r, uint32_t owner) {
    const double s = start_of(r, axis), w = size_of(r, axis);
    for (double p : {s, s + w * 0.5, s + w})
      if (std::isfinite(p)) lines.push_back({p, owner});
  };
  for (size_t i = 0; i < rects.size(); ++i) add_box(rects[i], static_cast<uint32_t>(i));
  if (parent) add_box(*parent, NO_OWNER);
  for (double p : extra)
    if (std::isfinite(p)) lines.push_back({p, NO_OWNER});
  const std::vector<uint32_t> order = sorted_indices(lines.size(), [&](size_t i) { return lines[i].pos; });
  ax.lines.reserve(lines.size());
  for (uint32_t i : order) ax.lines.push_back(lines[i]);
  ax.by_start = sorted_indices(rects.size(), [&](size_t i) { return start_of(rects[i], axis); });
  ax.by_end = sorted_indices(rects.size(), [&](size_t i) { return end_of(rects[i], axis); });
  Flat f;
  const size_t n = rects.size();
  f.start.resize(n);
  f.end.resize(n);
  f.a0.resize(n);
  f.a1.resize(n);
  f.rank.resize(n);
  // The inverse of by_start: {2, 0, 1} gives rank[2] = 0, rank[0] = 1, rank[1] = 2.
  for (size_t m = 0; m < n; ++m) f.rank[ax.by_start[m]] = static_cast<uint32_t>(m);
  bool finite = true;
  for (size_t m = 0; m < n; ++m) {
    const Rect& r = rects[ax.by_start[m]];
    f.start[m] = start_of(r, axis);
    f.end[m] = end_of(r, axis);
    f.a0[m] = across_start(r, axis);
    f.a1[m] = across_end(r, axis);
    const double w = size_of(r, axis);
    if (std::isfinite(w) && std::isfinite(f.start[m]))
      f.widest = std::max(f.widest, w);
    else
      finite = false;
  }
  // One box of unknown extent could reach past any end, so the largest finite size is no longer a
  // bound for the early stop in gap_of.
  if (!finite) f.widest = 0;
  const size_t blocks = (n + 7) / 8;
  // Infinities are the neutral start values: a block whose across values are all NaN keeps them
  // and is passed over in gap_of.
  f.block_a0.assign(blocks, INFINITY);
  f.block_a1.assign(blocks, -INFINITY);
  f.block_end.assign(blocks, -INFINITY);
  for (size_t m = 0; m < n; ++m) {
    const size_t b = m >> 3;
    if (f.a0[m] < f.block_a0[b]) f.block_a0[b] = f.a0[m];
    if (f.a1[m] > f.block_a1[b]) f.block_a1[b] = f.a1[m];
    if (f.end[m] > f.block_end[b]) f.block_end[b] = f.end[m];
  }
  std::vector<Gap> gaps;
  // Needs the whole of Flat, block summaries included. A box adds at most one gap, the one to its
  // nearest neighbour after it.
  for (size_t i = 0; i < n; ++i)
    if (auto g = gap_of(rects, ax, f, axis, static_cast<uint32_t>(i))) gaps.push_back(*g);
  ax.gaps.reserve(gaps.size());
  for (uint32_t g : sorted_indices(gaps.size(), [&](size_t i) { return gaps[i].size; }))
    ax.gaps.push_back(gaps[g]);
  return ax;
}

// Both indices must be built before rects is moved into the result. The indices refer to boxes by
// position, so rects must keep its order afterwards. Owners beyond the number of rects are
// ignored, and a rect without an owner cannot be marked as moving.
Snapper Snapper::make(std::vector<Rect> rects, std::vector<uint64_t> owners,
                      std::optional<Rect> parent,
                      std::pair<std::vector<double>, std::vector<double>> extra) {
  Snapper s;
  s.x = axis_index(Axis::X, rects, parent, extra.first);
  s.y = axis_index(Axis::Y, rects, parent, extra.second);
  s.moving.assign(rects.size(), 0);
  s.by_owner.reserve(owners.size());
  for (size_t i = 0; i < owners.size() && i < rects.size(); ++i)
    s.by_owner.emplace_back(owners[i], static_cast<uint32_t>(i));
  // Sorting by owner, then index, puts the boxes of a repeated owner side by side, as the binary
  // search in set_moving requires.
  std::ranges::sort(s.by_owner);
  s.parent = parent;
  s.rects = std::move(rects);
  s.owners = std::move(owners);
  return s;
}

// Changes the flags of the given nodes only; boxes marked earlier stay marked until a call with
// flag false names them. A repeat of the last call, with the nodes in the same order, returns at
// once.
void Snapper::set_moving(std::span<const uint64_t> nodes, bool flag) {
  if (flag == last_flag && std::ranges::equal(nodes, last_moving)) return;
  for (uint64_t n : nodes) {
    // Index 0 is the smallest partner, so this finds the owner's first box. An unknown node
    // matches nothing and is ignored.
    auto it = std::ranges::lower_bound(by_owner, std::pair<uint64_t, uint32_t>{n, 0});
    for (; it != by_owner.end() && it->first == n; ++it) moving[it->second] = flag ? 1 : 0;
  }
  last_moving.assign(nodes.begin(), nodes.end());
  last_flag = flag;
}

std::optional<double> Snapper::line_near(Axis axis, double at, double t) const {
  const std::vector<SnapLine>& lines = index(axis).lines;
  // Outward from `at`: the first line on each side that is not moving is that side's nearest.
  const auto mid = static_cast<size_t>(
      std::ranges::partition_point(lines, [&](const SnapLine& l) { return l.pos < at; }) -
      lines.begin());
  std::optional<double> low, high;
  for (size_t n = mid, seen = 0; n > 0 && seen < SCAN_CAP; --n, ++seen) {
    const SnapLine& l = lines[n - 1];
    if (!(l.pos >= at - t)) break;
    if (is_moving(l.owner)) continue;
    low = l.pos;
    break;
  }
  for (size_t n = mid, seen = 0; n < lines.size() && seen < SCAN_CAP; ++n, ++seen) {
    const SnapLine& l = lines[n];
    if (!(l.pos <= at + t)) break;
    if (is_moving(l.owner)) continue;
    high = l.pos;
    break;
  }
  // A tie goes to the lower line: with lines at 8 and 12, an `at` of 10 gives 8. A line exactly at
  // `at` is on the high side and wins with distance 0.
  if (low && high) return std::fabs(*high - at) < std::fabs(*low - at) ? high : low;
  return low ? low : high;
}

// Takes the search start from the caller instead of using rect's end, so that a box rect already
// overlaps a little can still count as the one after it. The first unmarked box in start order
// that overlaps across is the result.
std::optional<uint32_t> Snapper::after(Axis axis, const Rect& rect, double at) const {
  const std::vector<uint32_t>& order = index(axis).by_start;
  if (!std::isfinite(at)) return std::nullopt;
  auto it = std::ranges::partition_point(
      order, [&](uint32_t b) { return less_total(start_of(rects[b], axis), at); });
  for (size_t seen = 0; it != order.end() && seen < SCAN_CAP; ++it, ++seen) {
    if (moving[*it]) continue;
    if (overlaps_across(rect, rects[*it], axis)) return *it;
  }
  return std::nullopt;
}

// Walks by_end backwards from the last end not above rect's start plus limit, so the nearest end
// comes first. With rect at 100 and limit 5, a box ending at 103 can count and one ending at 106
// cannot.
std::optional<uint32_t> Snapper::before(Axis axis, const Rect& rect, double limit) const {
  const std::vector<uint32_t>& order = index(axis).by_end;
  const double bound = start_of(rect, axis) + limit;
  if (!std::isfinite(bound)) return std::nullopt;
  auto it = std::ranges::partition_point(
      order, [&](uint32_t b) { return !less_total(bound, end_of(rects[b], axis)); });
  for (size_t seen = 0; it != order.begin() && seen < SCAN_CAP; ++seen) {
    --it;
    if (moving[*it]) continue;
    if (overlaps_across(rect, rects[*it], axis)) return *it;
  }
  return std::nullopt;
}

// The same two-sided search as line_near, over gap sizes. It returns a size and not a particular
// gap; on a tie the smaller size wins.
std::optional<double> Snapper::gap_near(Axis axis, double want, double t) const {
  const std::vector<Gap>& gaps = index(axis).gaps;
  // A gap bounded by a moving box changes during the drag, so its stored size cannot serve as a
  // model.
  const auto usable = [&](const Gap& g) { return !moving[g.before] && !moving[g.after]; };
  const auto mid = static_cast<size_t>(
      std::ranges::partition_point(gaps, [&](const Gap& g) { return g.size < want; }) -
      gaps.begin());
  std::optional<double> low, high;
  for (size_t n = mid, seen = 0; n > 0 && seen < SCAN_CAP; --n, ++seen) {
    const Gap& g = gaps[n - 1];
    if (!(g.size >= want - t)) break;
    if (!usable(g)) continue;
    low = g.size;
    break;
  }
  for (size_t n = mid, seen = 0; n < gaps.size() && seen < SCAN_CAP; ++n, ++seen) {
    const Gap& g = gaps[n];
    if (!(g.size <= want + t)) break;
    if (!usable(g)) continue;
    high = g.size;
    break;
  }
  if (low && high) return std::fabs(*high - want) < std::fabs(*low - want) ? high : low;
  return low ? low : high;
}

// Returns the shift to add to rect on this axis, at most t either way, or nothing. Alignment is
// offered first and a later candidate must be strictly smaller, so alignment wins a tie against
// spacing.
std::optional<double> Snapper::snap_axis(Axis axis, const Rect& rect, Edges edges, bool translate,
                                         double t) const {
  if (!edges.any()) return std::nullopt;
  const double s = start_of(rect, axis), w = size_of(rect, axis);
  std::optional<double> best;
  const auto offer = [&](double d) {
    if (!std::isfinite(d) || !(std::fabs(d) <= t)) return;
    if (!best || std::fabs(d) < std::fabs(*best)) best = d;
  };
  const auto to_line = [&](double at) {
    if (auto l = line_near(axis, at, t)) offer(*l - at);
  };
  if (edges.start) to_line(s);
  if (edges.centre) to_line(s + w * 0.5);
  if (edges.end) to_line(s + w);
  std::optional<uint32_t> b, a;
  // The limit t admits neighbours that rect overlaps by up to t; the search from s + w - t below
  // does the same on the other side.
  if (translate || edges.start) b = before(axis, rect, t);
  if (translate || edges.end) a = after(axis, rect, s + w - t);
  // A spacing snap counts only when the moved box keeps the neighbours it was measured from.
  const auto keeps = [&](double d, bool check_b, bool check_a) {
    const Rect moved = shifted(rect, axis, d);
    if (check_b && before(axis, moved, t) != b) return false;
    if (check_a && after(axis, moved, end_of(moved, axis) - t) != a) return false;
    return true;
  };
  const auto offer_kept = [&](double d, bool check_b, bool check_a) {
    // The cheap tests come first because keeps may run two more neighbour scans.
    if (!std::isfinite(d) || !(std::fabs(d) <= t)) return;
    if (best && !(std::fabs(d) < std::fabs(*best))) return;
    if (keeps(d, check_b, check_a)) best = d;
  };
  if (b) {
    const double b_end = end_of(rects[*b], axis);
    // With b ending at 100, s at 118 and an existing gap of 20, the present gap of 18 finds 20 and
    // the shift is 100 + 20 - 118 = 2.
    if (auto g = gap_near(axis, s - b_end, t)) offer_kept(b_end + *g - s, true, false);
  }
  if (a) {
    const double a_start = start_of(rects[*a], axis);
    // Mirrored: with a starting at 300, rect ending at 283 and a gap of 20, the shift is 300 - 20
    // - 283 = -3.
    if (auto g = gap_near(axis, a_start - (s + w), t))
      offer_kept(a_start - *g - (s + w), false, true);
  }
  if (translate && b && a) {
    const double b_end = end_of(rects[*b], axis), a_start = start_of(rects[*a], axis);
    // Centres rect between its neighbours if there is room to spare. With b ending at 100, a
    // starting at 300 and w 60, the start goes to 170 and leaves 70 on each side.
    if (a_start - b_end > w) offer_kept((b_end + a_start - w) * 0.5 - s, true, true);
  }
  return best;
}

namespace {

// The alignment guides of one axis.
void align_guides(const Snapper& sn, Axis axis, const Rect& rect, Edges edges,
                  std::vector<session::GuideLine>& out) {
  const std::vector<SnapLine>& lines = sn.index(axis).lines;
  std::vector<double> made;
  const double s = start_of(rect, axis), w = size_of(rect, axis);
  const std::pair<bool, double> positions[3] = {
      {edges.start, s}, {edges.centre, s + w * 0.5}, {edges.end, s + w}};
  for (const auto& [on, p] : positions) {
    if (!on || !std::isfinite(p)) continue;
    // Start, centre and end coincide on a rect of size 0; one guide is enough for them.
    if (std::ranges::any_of(made, [&](double m) { return std::fabs(m - p) <= EPS; })) continue;
    session::GuideLine g;
    double lo = across_start(rect, axis), hi = across_end(rect, axis);
    g.marks = {on_axis(axis, p, lo), on_axis(axis, p, hi)};
    bool taken = false;
    auto it = std::ranges::partition_point(lines, [&](const SnapLine& l) { return l.pos < p - EPS; });
    for (size_t seen = 0; it != lines.end() && it->pos <= p + EPS && seen < SCAN_CAP; ++it, ++seen) {
      const Rect* box = nullptr;
      if (it->owner == NO_OWNER) {
        // Lines without an owner take their extent from the parent, extra positions included, so
        // with no parent they yield no guide.
        if (!sn.parent) continue;
        box = &*sn.parent;
      } else {
        if (sn.is_moving(it->owner)) continue;
        box = &sn.rects[it->owner];
      }
      taken = true;
      const double b0 = across_start(*box, axis), b1 = across_end(*box, axis);
      // Two marks for rect and 31 boxes at two each make 64. Boxes after that add no marks but
      // still lengthen the guide through lo and hi.
      if (g.marks.size() < 64) {
        g.marks.push_back(on_axis(axis, p, b0));
        g.marks.push_back(on_axis(axis, p, b1));
      }
      lo = std::min(lo, b0);
      hi = std::max(hi, b1);
    }
    if (!taken) continue;
    g.from = on_axis(axis, p, lo);
    g.to = on_axis(axis, p, hi);
    out.push_back(std::move(g));
    made.push_back(p);
  }
}

// The middle of the shared across range, where a spacing guide is drawn: 0 to 100 and 60 to 200
// share 60 to 100, which gives 80.
double overlap_mid(const Rect& a, const Rect& b, Axis axis) {
  return (std::max(across_start(a, axis), across_start(b, axis)) +
          std::min(across_end(a, axis), across_end(b, axis))) *
         0.5;
}

// The spacing guides of one axis.
void spacing_guides(const Snapper& sn, Axis axis, const Rect& rect, Edges edges, bool translate,
                    std::vector<session::SpacingGuide>& out) {
  const double s = start_of(rect, axis), e = end_of(rect, axis);
  std::optional<uint32_t> b, a;
  std::optional<double> gap_b, gap_a;
  if (translate || edges.start) {
    // Only EPS of overlap is allowed here, unlike the t in snap_axis, because the guides describe
    // where rect stands now.
    b = sn.before(axis, rect, EPS);
    if (b) {
      const double g = s - end_of(sn.rects[*b], axis);
      if (g > EPS) gap_b = g;
    }
  }
  if (translate || edges.end) {
    a = sn.after(axis, rect, e - EPS);
    if (a) {
      const double g = start_of(sn.rects[*a], axis) - e;
      if (g > EPS) gap_a = g;
    }
  }
  std::optional<double> found;
  bool match_b = false, match_a = false;
  if (gap_b)
    if (auto g = sn.gap_near(axis, *gap_b, EPS)) {
      found = g;
      match_b = true;
    }
  if (gap_a)
    if (auto g = sn.gap_near(axis, *gap_a, EPS)) {
      // If both sides match gaps, the size found for the side before is kept, and the loop at the
      // end lists gaps of that size only.
      if (!found) found = g;
      match_a = true;
    }
  // Equal spacing on both sides counts even if no other gap has that size. found then stays empty,
  // and just the two guides beside rect are drawn.
  if (translate && gap_b && gap_a && std::fabs(*gap_b - *gap_a) <= EPS) match_b = match_a = true;
  if (match_b) {
    const Rect& rb = sn.rects[*b];
    const double mid = overlap_mid(rb, rect, axis);
    out.push_back({session::fmt_dim(*gap_b), on_axis(axis, end_of(rb, axis), mid), on_axis(axis, s, mid)});
  }
  if (match_a) {
    const Rect& ra = sn.rects[*a];
    const double mid = overlap_mid(rect, ra, axis);
    out.push_back({session::fmt_dim(*gap_a), on_axis(axis, e, mid), on_axis(axis, start_of(ra, axis), mid)});
  }
  if (!found) return;
  const std::vector<Gap>& gaps = sn.index(axis).gaps;
  auto it = std::ranges::partition_point(gaps, [&](const Gap& g) { return g.size < *found - EPS; });
  // Adds at most 8 existing gaps of the matching size; added counts those drawn, while seen also
  // counts those skipped for a moving box.
  for (size_t added = 0, seen = 0; it != gaps.end() && it->size <= *found + EPS && added < 8 &&
                                   seen < SCAN_CAP;
       ++it, ++seen) {
    if (sn.moving[it->before] || sn.moving[it->after]) continue;
    const Rect& r0 = sn.rects[it->before];
    const Rect& r1 = sn.rects[it->after];
    const double mid = overlap_mid(r0, r1, axis);
    out.push_back({session::fmt_dim(it->size), on_axis(axis, end_of(r0, axis), mid),
                   on_axis(axis, start_of(r1, axis), mid)});
    ++added;
  }
}

}  // namespace

// Appends the guides of X before those of Y to the same two lists. With translate set, spacing is
// looked for on both sides even if no edge is.
Guides Snapper::guides(const Rect& rect, Edges x_edges, Edges y_edges, bool translate) const {
  Guides g;
  for (Axis axis : {Axis::X, Axis::Y}) {
    const Edges e = axis == Axis::X ? x_edges : y_edges;
    align_guides(*this, axis, rect, e, g.lines);
    spacing_guides(*this, axis, rect, e, translate, g.spacing);
  }
  return g;
}

}  // namespace pelm::editor::tool
