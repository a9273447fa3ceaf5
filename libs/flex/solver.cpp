/*
 * Computes a flex layout in main and cross axes and turns the result back into x and y only when
 * the boxes are written. `Run` holds the state of one solve and keeps its per-item records and
 * lines in a `Scratch` leased from the solver's pool. Its steps depend on each other: paddings and
 * inner sizes come first, then base sizes, line breaks, final main sizes, cross sizes and at last
 * positions. Measuring goes through one method that caches the last answer per item, so several
 * steps can ask without repeating a callback.
 */
#include "flex/solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pelm::flex {

namespace internal {

// Per-item working state, with every axis already turned into main and cross.
struct ItemState {
  // Fixed sizes (negative when absent) and limits (min 0 and max +inf when absent).
  double size_m = -1;
  double size_c = -1;
  double min_m = 0;
  double max_m = 0;
  double min_c = 0;
  double max_c = 0;
  double grow = 0;
  double shrink = 0;
  Align align = Align::Start;
  // Set only when the alignment is Stretch and no cross size is given; `write` later resizes these
  // items to their line.
  bool stretch = false;
  // The cross size known before the main size (fixed or stretched), negative when absent.
  double known_c = -1;

  // `base` is the starting main size and `hyp_m` the same within the limits. `target` becomes the
  // final main size once the item is frozen, and `clamped` carries the limited target from one
  // pass of a round to the next.
  double base = 0;
  double hyp_m = 0;
  double target = 0;
  double clamped = 0;
  bool frozen = false;
  double cross = 0;

  // The last measurement: the main size it was asked at (negative when asked without one).
  bool measured = false;
  double measured_at = -1;
  double meas_m = 0;
  double meas_c = 0;
};

// A half-open range of item indices, `begin` included and `end` not.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  double cross = 0;
};

// Both vectors are refilled on each solve, but their capacity stays for the next one.
struct Scratch {
  std::vector<ItemState> items;
  std::vector<Line> lines;
};

}  // namespace internal

namespace {

using internal::ItemState;
using internal::Line;
using internal::Scratch;

constexpr double INF = std::numeric_limits<double>::infinity();

// A length: non-finite or negative counts as 0.
double length(double v) {
  return std::isfinite(v) && v > 0 ? v : 0;
}
// A length that may be absent; absent is returned as -1.
double opt_length(const std::optional<double>& v) {
  // `length` never returns a negative number, so -1 is unambiguous and a size of 0 still counts as
  // given.
  return v ? length(*v) : -1;
}
// A limit: usable when finite and not negative.
double limit_or(const std::optional<double>& v, double fallback) {
  // An unusable limit falls back to no limit instead of 0, since a maximum of 0 would collapse the
  // item.
  return v && std::isfinite(*v) && *v >= 0 ? *v : fallback;
}
// A flex factor; unusable values become 0, which makes the item inflexible.
double factor(double v) {
  return std::isfinite(v) && v > 0 ? v : 0;
}
// A gap may be negative, unlike sizes and paddings, and then pulls neighbours over each other.
double offset(double v) {
  return std::isfinite(v) ? v : 0;
}

// The maximum applies first, then the minimum, so the minimum wins when they disagree.
double clamp_to(double v, double lo, double hi) {
  // With v = 50, lo = 80 and hi = 60 this gives 80. `std::clamp` would be undefined for lo above
  // hi.
  return std::max(std::min(v, hi), lo);
}

// Leading room and extra room between neighbours for `n` things sharing `free` room.
std::pair<double, double> distribute(Distribute mode, double free, std::size_t n) {
  const double count = static_cast<double>(n);
  switch (mode) {
    case Distribute::Start:
      return {0, 0};
    case Distribute::Center:
      return {free * 0.5, 0};
    case Distribute::End:
      return {free, 0};
    case Distribute::SpaceBetween:
      // Needing two things keeps the divisor above 0. Without positive room the things are packed
      // at the start.
      if (n >= 2 && free > 0) return {0, free / (count - 1)};
      return {0, 0};
    case Distribute::SpaceAround:
      if (free <= 0) return {0, 0};
      if (n < 2) return {free * 0.5, 0};
      // With 60 free and three things this gives 10 in front and 20 between, leaving 10 at the
      // end; the even mode below gives 15 everywhere.
      return {free / count * 0.5, free / count};
    case Distribute::SpaceEvenly:
      if (free <= 0) return {0, 0};
      if (n < 2) return {free * 0.5, 0};
      return {free / (count + 1), free / (count + 1)};
  }
  return {0, 0};
}

// The state of a single solve. It refers to the container, items and scratch without owning them,
// so they must outlive it.
class Run {
 public:
  Run(const Container& c, std::span<const Item> items, MeasureFn measure, Scratch& s)
      : c_(c), items_(items), measure_(measure), s_(s), row_(c.direction == Direction::Row) {}

  void solve(Layout& out);

 private:
  // Measures item `i` with the given main size (negative: none) and its known cross size;
  // returns (main, cross) of the answer, the known axes replaced by their known sizes.
  std::pair<double, double> measure(std::size_t i, double main);
  void setup_items();
  void break_lines();
  void resolve_flexible(Line& line);
  void write(Layout& out);

  const Container& c_;
  std::span<const Item> items_;
  MeasureFn measure_;
  Scratch& s_;
  bool row_;

  double gap_ = 0;
  double line_gap_ = 0;
  double pad_ms_ = 0, pad_me_ = 0, pad_cs_ = 0, pad_ce_ = 0;
  double outer_m_ = -1, outer_c_ = -1;  // negative when not definite
  double inner_m_ = 0, inner_c_ = 0;
  bool single_line_ = true;
};

std::pair<double, double> Run::measure(std::size_t i, double main) {
  // This reference survives the callback because a nested solve works in a different `Scratch`.
  ItemState& it = s_.items[i];
  if (it.measured) {
    // The second test reuses an answer given without a main size when the item ends up at exactly
    // that size: measured freely as 80 by 20 and resolved to 80, it keeps 20 without another call.
    const bool same = it.measured_at == main || (it.measured_at < 0 && main == it.meas_m);
    if (same) return {main >= 0 ? main : it.meas_m, it.meas_c};
  }
  Known known;
  const std::optional<double> m = main >= 0 ? std::optional<double>(main) : std::nullopt;
  const std::optional<double> cr =
      it.known_c >= 0 ? std::optional<double>(it.known_c) : std::nullopt;
  if (row_) {
    known.width = m;
    known.height = cr;
  } else {
    known.width = cr;
    known.height = m;
  }
  const Size answer = measure_ ? measure_(i, known) : Size{};
  double am = length(row_ ? answer.w : answer.h);
  double ac = length(row_ ? answer.h : answer.w);
  // Settled axes override the answer, so a callback that disagrees cannot move them.
  if (main >= 0) am = main;
  if (it.known_c >= 0) ac = it.known_c;
  it.measured = true;
  it.measured_at = main;
  it.meas_m = am;
  it.meas_c = ac;
  return {am, ac};
}

void Run::setup_items() {
  const std::size_t n = items_.size();
  // Assigning fresh records also clears the cached measurements, which belong to the previous
  // solve.
  s_.items.assign(n, ItemState{});
  for (std::size_t i = 0; i < n; ++i) {
    const Item& item = items_[i];
    ItemState& it = s_.items[i];
    it.size_m = opt_length(row_ ? item.width : item.height);
    it.size_c = opt_length(row_ ? item.height : item.width);
    it.min_m = limit_or(row_ ? item.min_width : item.min_height, 0);
    it.max_m = limit_or(row_ ? item.max_width : item.max_height, INF);
    it.min_c = limit_or(row_ ? item.min_height : item.min_width, 0);
    it.max_c = limit_or(row_ ? item.max_height : item.max_width, INF);
    it.grow = factor(item.grow);
    it.shrink = factor(item.shrink);
    it.align = item.align_self.value_or(c_.align_items);
    it.stretch = it.align == Align::Stretch && it.size_c < 0;
    // The known cross size must be set before the measurement further down, which passes it to the
    // callback.
    if (it.size_c >= 0) {
      it.known_c = clamp_to(it.size_c, it.min_c, it.max_c);
    } else if (it.stretch && single_line_ && outer_c_ >= 0) {
      // Only a single line of definite cross size is known this early; in a wrapping container the
      // line's cross size follows from its items.
      it.known_c = clamp_to(inner_c_, it.min_c, it.max_c);
    }
    if (item.basis) {
      it.base = length(*item.basis);
    } else if (it.size_m >= 0) {
      it.base = it.size_m;
    } else {
      it.base = measure(i, -1).first;
    }
    it.hyp_m = clamp_to(it.base, it.min_m, it.max_m);
  }
}

void Run::break_lines() {
  const std::size_t n = s_.items.size();
  s_.lines.clear();
  if (n == 0) return;
  if (single_line_) {
    s_.lines.push_back({0, n, 0});
    return;
  }
  // The tolerance is at least 1e-9, so 0.1 and 0.2, which add up to slightly more than 0.3, still
  // fit in 0.3.
  const double limit = inner_m_ + 1e-9 * std::max(1.0, std::fabs(inner_m_));
  Line line;
  double used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double size = s_.items[i].hyp_m;
    // The first item of a line is accepted even when it is too long. With an inner size of 100, a
    // gap of 10 and three items of 40, the line reaches 90, and the third item would make it 140,
    // so it starts a new line.
    if (i > line.begin && used + gap_ + size > limit) {
      line.end = i;
      s_.lines.push_back(line);
      line = Line{i, i, 0};
      used = 0;
    }
    used += (i > line.begin ? gap_ : 0) + size;
  }
  line.end = n;
  s_.lines.push_back(line);
}

void Run::resolve_flexible(Line& line) {
  auto begin = s_.items.begin() + static_cast<std::ptrdiff_t>(line.begin);
  auto end = s_.items.begin() + static_cast<std::ptrdiff_t>(line.end);
  // A line holds at least one item, so the unsigned subtraction cannot wrap around.
  const double gaps = gap_ * static_cast<double>(line.end - line.begin - 1);

  double hyp_sum = gaps;
  for (auto p = begin; p != end; ++p) hyp_sum += p->hyp_m;
  // Decided once per line; later rounds keep the direction even as items freeze.
  const bool growing = hyp_sum < inner_m_;

  // Freeze inflexible items at their hypothetical sizes.
  bool any_unfrozen = false;
  double used = gaps;
  for (auto p = begin; p != end; ++p) {
    const double f = growing ? p->grow : p->shrink;
    // An item cut down to its maximum cannot grow, and one raised to its minimum cannot shrink, so
    // neither takes part.
    p->frozen = f == 0 || (growing ? p->base > p->hyp_m : p->base < p->hyp_m);
    p->target = p->frozen ? p->hyp_m : p->base;
    used += p->target;
    any_unfrozen = any_unfrozen || !p->frozen;
  }
  const double initial_free = inner_m_ - used;

  while (any_unfrozen) {
    // Recomputed each round, since items frozen in the previous one now take their clamped size.
    double remaining = inner_m_ - gaps;
    double sum_factor = 0;
    double sum_scaled = 0;
    for (auto p = begin; p != end; ++p) {
      if (p->frozen) {
        remaining -= p->target;
      } else {
        remaining -= p->base;
        sum_factor += growing ? p->grow : p->shrink;
        sum_scaled += p->shrink * p->base;
      }
    }
    if (sum_factor < 1) {
      // One item with base 0 and grow 0.5 in 100 gets a share of 50. Comparing magnitudes covers
      // negative room too, and keeps the share from exceeding what is left after others froze.
      const double share = initial_free * sum_factor;
      if (std::fabs(share) < std::fabs(remaining)) remaining = share;
    }

    double violation = 0;
    for (auto p = begin; p != end; ++p) {
      if (p->frozen) continue;
      // Each round starts again from the base, not from the previous round's target.
      p->target = p->base;
      if (remaining != 0) {
        if (growing) {
          p->target += remaining * (p->grow / sum_factor);
        } else if (sum_scaled > 0) {
          // Bases of 100 and 300 with shrink 1 in a size of 300 lose 25 and 75. If all the bases
          // are 0 there is nothing to take, and the check avoids dividing by 0.
          p->target += remaining * (p->shrink * p->base / sum_scaled);
        }
      }
      p->clamped = clamp_to(p->target, p->min_m, p->max_m);
      violation += p->clamped - p->target;
    }

    any_unfrozen = false;
    for (auto p = begin; p != end; ++p) {
      if (p->frozen) continue;
      // Take two items with base 0 and grow 1 in 100, the first limited to 20. Both aim at 50, the
      // total is -30 and only the first freezes; the next round gives the second 80. A positive or
      // negative total needs an item clamped in that direction, so such a round freezes at least
      // one.
      const bool freeze = violation == 0 || (violation > 0 && p->clamped > p->target) ||
                          (violation < 0 && p->clamped < p->target);
      if (freeze) {
        p->target = p->clamped;
        p->frozen = true;
      } else {
        any_unfrozen = true;
      }
    }
  }
}

void Run::write(Layout& out) {
  const std::size_t n = s_.items.size();
  out.boxes.resize(n);

  double lines_cross = 0;
  for (const Line& line : s_.lines) lines_cross += line.cross;
  const std::size_t line_count = s_.lines.size();
  if (line_count > 1) lines_cross += line_gap_ * static_cast<double>(line_count - 1);
  // Without a given cross size the lines define it, so `align_content` normally has no room to
  // share.
  if (outer_c_ < 0) inner_c_ = std::max(lines_cross, 0.0);
  const auto [lead_c, extra_c] = distribute(c_.align_content, inner_c_ - lines_cross, line_count);

  double line_pos = pad_cs_ + lead_c;
  for (const Line& line : s_.lines) {
    double used = gap_ * static_cast<double>(line.end - line.begin - 1);
    for (std::size_t i = line.begin; i < line.end; ++i) used += s_.items[i].target;
    const auto [lead_m, extra_m] =
        distribute(c_.justify_content, inner_m_ - used, line.end - line.begin);

    double pos = pad_ms_ + lead_m;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      ItemState& it = s_.items[i];
      // This has to wait until the line's cross size is final. The limits still hold, so a
      // stretched item may end up shorter than its line and then sits at the line's start.
      if (it.stretch) it.cross = clamp_to(line.cross, it.min_c, it.max_c);
      // Negative for an item larger than its line, which moves centred and end-aligned items out
      // before the line's start.
      const double d = line.cross - it.cross;
      double cross_off = 0;
      if (it.align == Align::Center) cross_off = d * 0.5;
      if (it.align == Align::End) cross_off = d;
      const double cpos = line_pos + cross_off;
      out.boxes[i] =
          row_ ? Box{pos, cpos, it.target, it.cross} : Box{cpos, pos, it.cross, it.target};
      pos += it.target + gap_ + extra_m;
    }
    line_pos += line.cross + line_gap_ + extra_c;
  }

  // A given size is reported as it is, even when the paddings alone exceed it.
  const double main = outer_m_ >= 0 ? outer_m_ : pad_ms_ + inner_m_ + pad_me_;
  const double cross = outer_c_ >= 0 ? outer_c_ : pad_cs_ + inner_c_ + pad_ce_;
  out.width = row_ ? main : cross;
  out.height = row_ ? cross : main;
}

void Run::solve(Layout& out) {
  gap_ = offset(c_.gap);
  line_gap_ = offset(c_.line_gap);
  const Padding& p = c_.padding;
  pad_ms_ = length(row_ ? p.left : p.top);
  pad_me_ = length(row_ ? p.right : p.bottom);
  pad_cs_ = length(row_ ? p.top : p.left);
  pad_ce_ = length(row_ ? p.bottom : p.right);
  outer_m_ = opt_length(row_ ? c_.width : c_.height);
  outer_c_ = opt_length(row_ ? c_.height : c_.width);
  // Paddings larger than the given size leave 0. An axis without a size gets its inner size later,
  // main from the contributions below and cross in `write`.
  if (outer_m_ >= 0) inner_m_ = std::max(outer_m_ - pad_ms_ - pad_me_, 0.0);
  if (outer_c_ >= 0) inner_c_ = std::max(outer_c_ - pad_cs_ - pad_ce_, 0.0);
  single_line_ = c_.wrap == Wrap::NoWrap;

  setup_items();
  const std::size_t n = s_.items.size();

  if (outer_m_ < 0) {
    // Max-content main size: the items' contributions, flex basis and factors aside.
    double total = n > 1 ? gap_ * static_cast<double>(n - 1) : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const ItemState& it = s_.items[i];
      // An item with basis 0 and content measuring 150 contributes 150 here. An item already
      // measured for its base is answered from the cache.
      const double content = it.size_m >= 0 ? it.size_m : measure(i, -1).first;
      total += clamp_to(content, it.min_m, it.max_m);
    }
    inner_m_ = std::max(total, 0.0);
  }

  break_lines();
  for (Line& line : s_.lines) resolve_flexible(line);

  for (std::size_t i = 0; i < n; ++i) {
    ItemState& it = s_.items[i];
    if (it.known_c >= 0) {
      it.cross = it.known_c;
    } else {
      // Measured only after the main size is final, because content such as wrapped text can
      // change its height with its width.
      it.cross = clamp_to(measure(i, it.target).second, it.min_c, it.max_c);
    }
  }
  for (Line& line : s_.lines) {
    if (single_line_ && outer_c_ >= 0) {
      line.cross = inner_c_;
      continue;
    }
    double cross = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) cross = std::max(cross, s_.items[i].cross);
    line.cross = cross;
  }

  write(out);
}

// Takes a scratch buffer out of the pool for one solve and puts it back afterwards, also when
// the measure callback throws. A nested solve finds the pool without the outer buffer and takes
// (or makes) another.
class Lease {
 public:
  explicit Lease(std::vector<std::unique_ptr<Scratch>>& pool) : pool_(pool) {
    if (pool_.empty()) {
      scratch_ = std::make_unique<Scratch>();
      // Room for every buffer ever made, so that putting one back never allocates.
      pool_.reserve(pool_.capacity() + 1);
    } else {
      scratch_ = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  // Runs during unwinding too, where a throwing `push_back` would end the program; the room
  // reserved in the constructor prevents that.
  ~Lease() { pool_.push_back(std::move(scratch_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Scratch& get() { return *scratch_; }

 private:
  std::vector<std::unique_ptr<Scratch>>& pool_;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace

// Defined here, where `Scratch` is complete, because destroying the pool's `unique_ptr` elements
// needs the full type.
Solver::Solver() = default;
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

void Solver::solve(const Container& container, std::span<const Item> items, MeasureFn measure,
                   Layout& out) {
  // The lease must outlive the `Run`, which works directly in the leased buffer.
  Lease lease(pool_);
  Run(container, items, measure, lease.get()).solve(out);
}

Layout Solver::solve(const Container& container, std::span<const Item> items, MeasureFn measure) {
  Layout out;
  solve(container, items, measure, out);
  return out;
}

Layout solve(const Container& container, std::span<const Item> items, MeasureFn measure) {
  // The pool goes away with this local solver, so no buffer is reused between calls.
  Solver solver;
  return solver.solve(container, items, measure);
}

}  // namespace pelm::flex
