// Flow solving: one auto-layout container's items to rectangles and a content size. The
// single-pass `linear` solver handles rows and columns that neither wrap nor hold a child that
// fills the main axis; every other flow goes to the flex solver through `run`.
#include <charconv>
#include <cmath>

#include "doc/layout/engine.h"
#include "doc/layout/numbers.h"

namespace pelm::doc::layout {
namespace {

// Holds one container's settings turned from page sides into flow axes, so that `linear` needs no
// separate row and column versions of its arithmetic. In a column, for instance, main_start is the
// top padding and cross_start the left one.
struct Axes {
  bool horizontal;
  double main_start, main_end, cross_start, cross_end;  // paddings
  Align main_align, cross_align;
  double gap, cross_gap;
};

Axes axes_of(const AutoLayout& al) {
  Axes a{};
  a.horizontal = al.direction == Axis::Horizontal;
  // An absent padding, gap or alignment counts as zero or Start, so the solvers need no optional
  // checks on these. Gaps go through a different clamp from paddings because they may be negative,
  // which makes items overlap.
  double pt = 0, pr = 0, pb = 0, pl = 0;
  if (al.padding) {
    pt = size_clamp(al.padding->top.value), pr = size_clamp(al.padding->right.value);
    pb = size_clamp(al.padding->bottom.value), pl = size_clamp(al.padding->left.value);
  }
  const Align ax = al.align_x.value_or(Align::Start), ay = al.align_y.value_or(Align::Start);
  if (a.horizontal) {
    a.main_start = pl, a.main_end = pr, a.cross_start = pt, a.cross_end = pb;
    a.main_align = ax, a.cross_align = ay;
  } else {
    a.main_start = pt, a.main_end = pb, a.cross_start = pl, a.cross_end = pr;
    a.main_align = ay, a.cross_align = ax;
  }
  a.gap = al.gap ? value_clamp(al.gap->value) : 0;
  // Without a cross gap, wrapped lines are separated by the main gap: a gap of 10 also puts 10
  // between lines.
  a.cross_gap = al.cross_gap ? value_clamp(al.cross_gap->value) : a.gap;
  return a;
}

const Dim& main_dim(const FlowItem& it, bool horizontal) { return horizontal ? it.w : it.h; }
const Dim& cross_dim(const FlowItem& it, bool horizontal) { return horizontal ? it.h : it.w; }

flex::Distribute distribute(Align a) {
  switch (a) {
    case Align::Start: return flex::Distribute::Start;
    case Align::Center: return flex::Distribute::Center;
    case Align::End: return flex::Distribute::End;
    case Align::SpaceBetween: return flex::Distribute::SpaceBetween;
    case Align::SpaceAround: return flex::Distribute::SpaceAround;
    case Align::SpaceEvenly: return flex::Distribute::SpaceEvenly;
  }
  return flex::Distribute::Start;
}

flex::Align item_align(Align a) {
  switch (a) {
    case Align::Center: return flex::Align::Center;
    case Align::End: return flex::Align::End;
    // The space-* alignments share out room between several things, which a single item on the
    // cross axis doesn't have, so they act as Start here. `linear` does the same by leaving its
    // cross offset at 0.
    default: return flex::Align::Start;
  }
}

// A usable limit: present, finite, not negative, capped at 1e9.
std::optional<double> usable(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
  return *v > LIMIT ? LIMIT : *v;
}

}  // namespace

FlexOut flex(Engine& engine, const AutoLayout& al, Given known, std::span<const FlowItem> items, uint64_t depth,
             uint64_t al_depth) {
  return flex_once(engine, al, known, items, depth, al_depth);
}

FlexOut flex_once(Engine& engine, const AutoLayout& al, Given known, std::span<const FlowItem> items, uint64_t depth,
                  uint64_t al_depth) {
  // Sizes item i under whatever width or height the solver offers it. The general depth grows by
  // one for every item, but the flow depth only for an item that itself lays out a flow, so the
  // two nesting counts stay separate.
  auto measure = [&](size_t i, const flex::Known& k) -> flex::Size {
    if (i >= items.size()) return {};
    const FlowItem& it = items[i];
    const Resolved r = resolve(engine, *it.el, it.node, Dims{it.w, it.h}, Given{k.width, k.height}, depth + 1,
                               al_depth + (lays_out_flow(*it.el) ? 1 : 0));
    return {r.w, r.h};
  };
  const bool horizontal = al.direction == Axis::Horizontal;
  bool fills_main = false;
  // One item filling the main axis is enough to need the flex solver, since its size depends on
  // the room the other items leave. A fill on the cross axis alone stays with `linear`.
  for (const FlowItem& it : items) fills_main = fills_main || main_dim(it, horizontal).is<Dim::Fill>();
  if (!al.wrap && !fills_main) return linear(al, known, items, measure, engine.take_rects());
  return run(engine.solver, al, known, items, measure, engine.take_rects());
}

FlexOut linear(const AutoLayout& al, Given known, std::span<const FlowItem> items, const flex::MeasureFn& measure,
               std::vector<Rect> rects) {
  const Axes a = axes_of(al);
  const std::optional<double> known_main = a.horizontal ? known.w : known.h;
  const std::optional<double> known_cross = a.horizontal ? known.h : known.w;
  double inner_cross = 0;
  // Paddings larger than the known size leave an inner size of 0, not a negative one.
  if (known_cross) inner_cross = std::max(*known_cross - a.cross_start - a.cross_end, 0.0);

  // The measured sizes go into the rectangles (main size as width, cross size as height) until
  // the positions are known.
  FlexOut out;
  out.rects = std::move(rects);
  out.rects.clear();
  out.rects.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const bool fills_cross = cross_dim(items[i], a.horizontal).is<Dim::Fill>();
    flex::Known k;
    // A cross fill is offered a size only when the container's cross size is known. In a hugging
    // container there is nothing to fill yet, so the item is measured freely.
    if (known_cross && fills_cross) (a.horizontal ? k.height : k.width) = inner_cross;
    const flex::Size s = measure(i, k);
    out.rects.push_back(a.horizontal ? Rect{0, 0, s.w, s.h} : Rect{0, 0, s.h, s.w});
  }
  const size_t n = items.size();
  double total = 0;
  for (const Rect& x : out.rects) total += x.w;
  // The guard also protects the unsigned n - 1, which would wrap to a huge count for an empty
  // flow.
  if (n >= 2) total += a.gap * static_cast<double>(n - 1);

  // A negative gap can make the total negative, and the hugged size then stops at the paddings.
  // Two items of 5 with gap -30 total -20; with paddings 5 and 7 the sum is -8, so the size is 12.
  const double main_size = known_main ? *known_main
                                      : std::max(a.main_start + total + a.main_end, a.main_start + a.main_end);
  const double inner_main = std::max(main_size - a.main_start - a.main_end, 0.0);
  double free = inner_main - total;
  // A hugging container has no room to share, so any rounding residue from adding and subtracting
  // the paddings is dropped. With a negative total the difference is real and is kept: inner size
  // 0 less -20 gives 20.
  if (!known_main && !(total < 0)) free = 0;

  double cross_size;
  if (!known_cross) {
    inner_cross = 0;
    for (const Rect& x : out.rects) inner_cross = std::max(inner_cross, x.h);
    cross_size = a.cross_start + inner_cross + a.cross_end;
  } else {
    cross_size = *known_cross;
  }

  double lead = 0, extra = 0;
  const double nd = static_cast<double>(n);
  // Center and End accept negative free space and so overflow at the start: 30 of room for an item
  // of 50 gives a lead of -10 or -20. The space-* cases need positive free space. Three items with
  // 40 free under SpaceEvenly get a lead of 10 and 10 more per gap.
  switch (a.main_align) {
    case Align::Start: break;
    case Align::Center: lead = free * 0.5; break;
    case Align::End: lead = free; break;
    case Align::SpaceBetween:
      if (n >= 2 && free > 0) extra = free / (nd - 1);
      break;
    case Align::SpaceAround:
      if (n >= 2 && free > 0) lead = (free / nd) * 0.5, extra = free / nd;
      else if (free > 0) lead = free * 0.5;
      break;
    case Align::SpaceEvenly:
      if (n >= 2 && free > 0) lead = free / (nd + 1), extra = free / (nd + 1);
      else if (free > 0) lead = free * 0.5;
      break;
  }

  double pos = a.main_start + lead;
  for (size_t i = 0; i < n; ++i) {
    Rect& r = out.rects[i];
    // Both sizes are read before the rectangle is overwritten, because it still holds main size as
    // width. For a column the assignment below swaps them back to page axes.
    const double main = r.w, cross = r.h;
    double off = 0;
    if (!cross_dim(items[i], a.horizontal).is<Dim::Fill>()) {
      const double d = inner_cross - cross;
      if (a.cross_align == Align::End) off = d;
      else if (a.cross_align == Align::Center) off = d * 0.5;
    }
    const double cross_pos = a.cross_start + off;
    r = a.horizontal ? Rect{pos, cross_pos, main, cross} : Rect{cross_pos, pos, cross, main};
    pos += main + a.gap + extra;
  }
  out.content_w = a.horizontal ? main_size : cross_size;
  out.content_h = a.horizontal ? cross_size : main_size;
  return out;
}

FlexOut run(flex::Solver& solver, const AutoLayout& al, Given known, std::span<const FlowItem> items,
            const flex::MeasureFn& measure, std::vector<Rect> rects) {
  const Axes a = axes_of(al);
  flex::Container c;
  c.direction = a.horizontal ? flex::Direction::Row : flex::Direction::Column;
  c.wrap = al.wrap ? flex::Wrap::Wrap : flex::Wrap::NoWrap;
  c.gap = a.gap;
  c.line_gap = a.cross_gap;
  if (al.padding) {
    // Paddings go in by page side, not by axis, unlike the alignments and gaps around them.
    c.padding = {size_clamp(al.padding->top.value), size_clamp(al.padding->right.value),
                 size_clamp(al.padding->bottom.value), size_clamp(al.padding->left.value)};
  }
  c.justify_content = distribute(a.main_align);
  c.align_content = distribute(a.cross_align);
  c.align_items = item_align(a.cross_align);
  // A known size that isn't finite becomes 0 but stays known, so the container doesn't turn into a
  // hugging one.
  if (known.w) c.width = std::isfinite(*known.w) ? *known.w : 0;
  if (known.h) c.height = std::isfinite(*known.h) ? *known.h : 0;

  std::vector<flex::Item> fitems;
  fitems.reserve(items.size());
  for (const FlowItem& it : items) {
    flex::Item f;
    const Element& el = *it.el;
    std::optional<double> min_w, min_h, max_w, max_h;
    if (el.rare->min) min_w = usable(el.rare->min->first), min_h = usable(el.rare->min->second);
    if (el.rare->max) max_w = usable(el.rare->max->first), max_h = usable(el.rare->max->second);
    auto limit = [](double v, std::optional<double> lo, std::optional<double> hi) {
      // The maximum is applied first so that the minimum wins when they conflict: 250 with maximum
      // 200 and minimum 300 ends at 300.
      if (hi) v = min_nan(v, *hi);
      if (lo) v = max_nan(v, *lo);
      return v;
    };
    f.min_width = min_w, f.min_height = min_h, f.max_width = max_w, f.max_height = max_h;
    const Dim& main = main_dim(it, a.horizontal);
    const Dim& cross = cross_dim(it, a.horizontal);
    std::optional<double>& main_size = a.horizontal ? f.width : f.height;
    std::optional<double>& cross_size = a.horizontal ? f.height : f.width;
    if (auto* x = main.get_if<Dim::Fixed>()) {
      main_size = a.horizontal ? limit(x->value, min_w, max_w) : limit(x->value, min_h, max_h);
    } else if (auto* fill = main.get_if<Dim::Fill>()) {
      // Starting from a basis of 0, fills divide the remaining room purely by weight, with 1 for a
      // missing weight: 200 left for weights 1 and 3 gives 50 and 150.
      f.basis = 0;
      f.grow = size_clamp(fill->weight.value_or(1));
      f.shrink = 1;
      // This refers into `f`, so it has to come after the limits are stored; a minimum set by the
      // element is then kept and only a missing one becomes 0.
      std::optional<double>& min_main = a.horizontal ? f.min_width : f.min_height;
      if (!min_main) min_main = 0;
    }
    if (auto* x = cross.get_if<Dim::Fixed>()) {
      cross_size = a.horizontal ? limit(x->value, min_h, max_h) : limit(x->value, min_w, max_w);
    } else if (cross.is<Dim::Fill>()) {
      f.align_self = flex::Align::Stretch;
    }
    fitems.push_back(f);
  }
  flex::Layout lay;
  solver.solve(c, fitems, measure, lay);
  FlexOut out;
  out.rects = std::move(rects);
  out.rects.clear();
  out.rects.reserve(lay.boxes.size());
  for (const flex::Box& b : lay.boxes) out.rects.push_back(Rect{b.x, b.y, b.w, b.h});
  out.content_w = lay.width;
  out.content_h = lay.height;
  return out;
}

// Converts through the shortest decimal text that identifies the float, so 0.1f becomes 0.1 and
// not the 0.10000000149 a plain cast gives. Whole numbers skip the text, since the cast is already
// exact for them, and NaN and infinities become 0. If either conversion fails or leaves text
// unread, the plain cast is used.
double widen(float v) {
  if (!std::isfinite(v)) return 0;
  if (std::trunc(v) == v) return static_cast<double>(v);
  char buf[64];
  auto w = std::to_chars(buf, buf + sizeof buf, v);
  if (w.ec != std::errc{}) return static_cast<double>(v);
  double d = 0;
  auto r = std::from_chars(buf, w.ptr, d);
  if (r.ec != std::errc{} || r.ptr != w.ptr) return static_cast<double>(v);
  return d;
}

}  // namespace pelm::doc::layout
