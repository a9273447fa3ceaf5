/*
 * Computes the border box of each node that a non-leaf container places, in two walks over the
 * pre-order list. The backward walk marks which nodes depend on the size they are given and solves
 * the content sizes that mark_needed asks for, children first. The forward walk then solves each
 * container at its final box and places its children, so a parent's box is set before it is read.
 * Both walks share solve, which hands the flex solver margin boxes and calls back into
 * measure_child, which may solve again one level deeper. The per-node cache and per-depth scratch
 * are prepared by layout before any solve.
 */
#include "gui/element/layout.h"

#include <algorithm>
#include <cmath>

#include "gui/internal/numbers.h"
#include "raster/pixmap.h"

namespace pelm::gui {

namespace {

using internal::finite;
using internal::nonneg;

// Unset means "not known yet", which callers treat as automatic. A percentage needs a known parent
// size: 50% of 300 gives 150, but 50% inside a container that is still being measured stays unset.
[[gnu::always_inline]] inline std::optional<double> resolve(const Length& l,
                                                            std::optional<double> parent) {
  switch (l.kind) {
    case Length::Kind::Auto:
      return std::nullopt;
    case Length::Kind::Points:
      return nonneg(l.value);
    case Length::Kind::Percent:
      if (!parent) return std::nullopt;
      return nonneg(static_cast<double>(finite(l.value)) / 100.0 * *parent);
  }
  return std::nullopt;
}

// Insets may be negative (an element pulled outside its parent).
[[gnu::always_inline]] inline std::optional<double> resolve_signed(const Length& l,
                                                                   std::optional<double> parent) {
  switch (l.kind) {
    case Length::Kind::Auto:
      return std::nullopt;
    case Length::Kind::Points:
      return finite(l.value);
    case Length::Kind::Percent:
      if (!parent) return std::nullopt;
      return finite(static_cast<double>(finite(l.value)) / 100.0 * *parent);
  }
  return std::nullopt;
}

bool is_percent(const Length& l) {
  return l.kind == Length::Kind::Percent;
}

// Adjusts a size only if it is known, so an automatic size stays automatic. The result stops at
// zero: 10 less 16 of padding gives 0.
std::optional<double> add(std::optional<double> v, double d) {
  if (!v) return v;
  return std::max(*v + d, 0.0);
}

// mh is left plus right and mv is top plus bottom. The same sums are added before a size goes to
// the solver and subtracted when it comes back, so both directions must use margins().
struct MarginSums {
  double mh, mv;
};

// Margins in the sizes of the margin box: only their positive parts (a negative margin moves
// its item, without pulling its neighbours).
MarginSums margins(const Style& s) {
  return {nonneg(s.margin.left) + nonneg(s.margin.right),
          nonneg(s.margin.top) + nonneg(s.margin.bottom)};
}

// Padding plus border: what the solver sees as the container's padding.
flex::Padding inner_edges(const Style& s) {
  return {nonneg(s.padding.top) + nonneg(s.border_widths.top),
          nonneg(s.padding.right) + nonneg(s.border_widths.right),
          nonneg(s.padding.bottom) + nonneg(s.border_widths.bottom),
          nonneg(s.padding.left) + nonneg(s.border_widths.left)};
}

bool absolute(const Node& n) {
  return n.style->position == Position::Absolute;
}

}  // namespace

// A node whose own content is anything but a view is measured from that content, even if nodes
// follow it in its subtree. A view's node is laid out as a container of the view's tree.
bool LayoutEngine::is_leaf(uint32_t i) const {
  const Node& n = f_->nodes[i];
  return n.end == i + 1 || (!std::holds_alternative<std::monostate>(n.element->content()) &&
                            !std::holds_alternative<ViewContent>(n.element->content()));
}

// Tells whether the content size can change with the size the node is given; if not, one intrinsic
// size serves for every request. It reads the children's flags, so it has to run on them first.
void LayoutEngine::mark_width_dependence(uint32_t i) {
  Node& n = f_->nodes[i];
  const Style& s = *n.style;
  bool dep = s.wrap == flex::Wrap::Wrap;
  // For text only the mode counts, so this replaces the container's wrap setting instead of adding
  // to it.
  if (auto* t = std::get_if<TextContent>(&n.element->content())) dep = t->mode == TextMode::Wrap;
  for (uint32_t c = i + 1; c < n.end && !dep; c = f_->nodes[c].end) {
    const Node& k = f_->nodes[c];
    const Style& ks = *k.style;
    dep = k.width_dependent || is_percent(ks.width) || is_percent(ks.height) ||
          is_percent(ks.basis) || is_percent(ks.min_width) || is_percent(ks.max_width) ||
          is_percent(ks.min_height) || is_percent(ks.max_height);
  }
  n.width_dependent = dep;
}

flex::Size LayoutEngine::leaf_size(uint32_t i, std::optional<double> w, std::optional<double> h) {
  const Node& n = f_->nodes[i];
  flex::Padding e = inner_edges(*n.style);
  double ph = e.left + e.right, pv = e.top + e.bottom;
  flex::Size content;
  if (const auto* t = std::get_if<TextContent>(&n.element->content())) {
    const ResolvedTextStyle& ts = f_->text_styles[n.text_style];
    std::optional<float> wrap;
    // The offered width is a border box, so padding and border come off before wrapping: 120 with
    // 8 on each side wraps at 104.
    if (t->mode == TextMode::Wrap && w) wrap = static_cast<float>(std::max(*w - ph, 0.0));
    auto shaped = texts_.shape(t->text, t->runs, ts, wrap);
    content = {shaped->width, shaped->height()};
    // Only shaping without a wrap width is kept for paint. A text whose width and height are both
    // known is not measured through here, so `shaped` can stay null after layout.
    if (!wrap) f_->nodes[i].shaped = shaped;
    if (wrap) content.w = std::min<double>(content.w, *wrap);
  } else if (const auto* img = std::get_if<ImageContent>(&n.element->content())) {
    if (img->pixmap) content = {double(img->pixmap->width()), double(img->pixmap->height())};
  }
  (void)h;
  return {content.w + ph, content.h + pv};
}

// Answers the solver in margin boxes but works in border boxes: margins come off the known sizes
// first and go back on at the end. The cheapest source wins: known or point sizes, then the leaf's
// content, then the intrinsic size, then the cache, and last a nested solve.
flex::Size LayoutEngine::measure_child(uint32_t c, const flex::Known& known, uint32_t depth) {
  Node& n = f_->nodes[c];
  MarginSums m = margins(*n.style);
  std::optional<double> w = add(known.width, -m.mh);
  std::optional<double> h = add(known.height, -m.mv);
  // A size in points is the size, whatever the content.
  if (!w && n.style->width.kind == Length::Kind::Points) w = nonneg(n.style->width.value);
  if (!h && n.style->height.kind == Length::Kind::Points) h = nonneg(n.style->height.value);
  flex::Size s;
  if (w && h) {
    s = {*w, *h};
  } else if (is_leaf(c)) {
    // The depth limit bounds the nested solves and keeps their index inside scratch_. The
    // intrinsic size used here is filled in only for nodes that mark_needed flagged, so the two
    // must agree on who can be asked.
    s = leaf_size(c, w, h);
  } else if (!n.width_dependent || depth >= MAX_NESTED_MEASURE) {
    s = {n.intrinsic_w, n.intrinsic_h};
  } else {
    // Each node has two entries, keyed by the exact width and height asked for, where two unset
    // values also match. The pointer survives the nested solve because cache_ is sized once,
    // before any solve.
    CacheEntry* slot = &cache_[size_t{c} * 2];
    CacheEntry* hit = nullptr;
    for (int k = 0; k < 2; ++k) {
      if (slot[k].valid && slot[k].w == w && slot[k].h == h) hit = &slot[k];
    }
    if (hit) {
      s = hit->size;
    } else {
      const Style& st = *n.style;
      std::optional<double> own_w = w ? w : resolve(st.width, std::nullopt);
      std::optional<double> own_h = h ? h : resolve(st.height, std::nullopt);
      Scratch& sc = solve(c, own_w, own_h, depth + 1);
      s = {sc.out.width, sc.out.height};
      // The newest answer goes first and the older of the two is dropped.
      slot[1] = slot[0];
      slot[0] = {w, h, s, true};
    }
  }
  // A known side overrides the measured one, so content that overflows does not enlarge it.
  if (w) s.w = *w;
  if (h) s.h = *h;
  return {std::max(s.w + m.mh, 0.0), std::max(s.h + m.mv, 0.0)};
}

// Lays out the in-flow children of p for a border box of w by h, where an unset side is sized by
// content. The result lives in the scratch of this depth and is overwritten by the next solve at
// the same depth, so read it before then.
LayoutEngine::Scratch& LayoutEngine::solve(uint32_t p, std::optional<double> w,
                                           std::optional<double> h, uint32_t depth) {
  Scratch& sc = scratch_[depth];
  const Node& n = f_->nodes[p];
  const Style& s = *n.style;
  flex::Container c;
  c.direction = s.direction;
  c.wrap = s.wrap;
  c.gap = finite(s.gap);
  c.line_gap = finite(s.line_gap);
  c.padding = inner_edges(s);
  c.justify_content = s.justify;
  c.align_content = s.align_content;
  c.align_items = s.align_items;
  c.width = w;
  c.height = h;
  // Children's percentages refer to the content box. With a width of 300 and padding of 10 on each
  // side, a 50% child gets 140, and margins of 5 and 5 make its item 150 wide.
  std::optional<double> iw = add(w, -(c.padding.left + c.padding.right));
  std::optional<double> ih = add(h, -(c.padding.top + c.padding.bottom));
  bool row = s.direction == flex::Direction::Row;
  // Items of a container that scrolls along its main axis keep their size and overflow.
  bool scrolls_main = (row ? s.overflow_x : s.overflow_y) == Overflow::Scroll;

  sc.children.clear();
  sc.items.clear();
  for (uint32_t k = p + 1; k < n.end; k = f_->nodes[k].end) {
    const Node& kn = f_->nodes[k];
    // Absolute children take no space here and get no item, so boxes must be matched to nodes
    // through sc.children and not by counting children.
    if (absolute(kn)) continue;
    const Style& ks = *kn.style;
    MarginSums m = margins(ks);
    flex::Item it;
    it.width = add(resolve(ks.width, iw), m.mh);
    it.height = add(resolve(ks.height, ih), m.mv);
    std::optional<double> main_inner = row ? iw : ih;
    it.basis = add(resolve(ks.basis, main_inner), row ? m.mh : m.mv);
    it.min_width = add(resolve(ks.min_width, iw), m.mh);
    it.max_width = add(resolve(ks.max_width, iw), m.mh);
    it.min_height = add(resolve(ks.min_height, ih), m.mv);
    it.max_height = add(resolve(ks.max_height, ih), m.mv);
    it.grow = nonneg(ks.grow);
    it.shrink = scrolls_main ? 0.0f : nonneg(ks.shrink);
    it.align_self = ks.align_self;
    sc.children.push_back(k);
    sc.items.push_back(it);
  }
  // The children list of this level must survive nested solves started from the callback;
  // nested levels use their own scratch.
  solver_.solve(
      c, sc.items,
      [&](size_t index, const flex::Known& known) {
        return measure_child(sc.children[index], known, depth);
      },
      sc.out);
  return sc;
}

// Places a against p's padding box, so p.box must be final. Its percentages therefore include the
// parent's padding, unlike those of in-flow children.
void LayoutEngine::place_absolute(uint32_t p, uint32_t a) {
  const Node& pn = f_->nodes[p];
  Node& an = f_->nodes[a];
  const Style& ps = *pn.style;
  const Style& s = *an.style;
  Bounds cb{
      pn.box.x + nonneg(ps.border_widths.left), pn.box.y + nonneg(ps.border_widths.top),
      std::max(pn.box.w - nonneg(ps.border_widths.left) - nonneg(ps.border_widths.right), 0.0f),
      std::max(pn.box.h - nonneg(ps.border_widths.top) - nonneg(ps.border_widths.bottom), 0.0f)};
  MarginSums m = margins(s);
  auto l = resolve_signed(s.inset.left, cb.w);
  auto r = resolve_signed(s.inset.right, cb.w);
  auto t = resolve_signed(s.inset.top, cb.h);
  auto b = resolve_signed(s.inset.bottom, cb.h);
  std::optional<double> w = resolve(s.width, cb.w);
  std::optional<double> h = resolve(s.height, cb.h);
  // Opposite insets settle an automatic size: in a box 200 wide, left 10 and right 20 without
  // margins leave 170. An explicit size takes precedence.
  if (!w && l && r) w = std::max(cb.w - *l - *r - m.mh, 0.0);
  if (!h && t && b) h = std::max(cb.h - *t - *b - m.mv, 0.0);
  if (!w || !h) {
    flex::Known k{add(w, m.mh), add(h, m.mv)};
    flex::Size sz = measure_child(a, k, 0);
    if (!w) w = std::max(sz.w - m.mh, 0.0);
    if (!h) h = std::max(sz.h - m.mv, 0.0);
  }
  auto clamp_axis = [](double v, std::optional<double> lo, std::optional<double> hi) {
    if (hi) v = std::min(v, *hi);
    if (lo) v = std::max(v, *lo);
    return v;
  };
  // The minimum is applied last, so it wins over a smaller maximum. This must come before
  // positioning, since anchoring to the right or bottom subtracts the final size.
  w = clamp_axis(*w, resolve(s.min_width, cb.w), resolve(s.max_width, cb.w));
  h = clamp_axis(*h, resolve(s.min_height, cb.h), resolve(s.max_height, cb.h));
  flex::Padding pe = inner_edges(ps);
  // Left wins over right. With neither set, the element starts at the parent's content corner,
  // inside the padding.
  double x = l   ? cb.x + *l + finite(s.margin.left)
             : r ? cb.x + cb.w - *r - *w - finite(s.margin.right)
                 : pn.box.x + pe.left + finite(s.margin.left);
  double y = t   ? cb.y + *t + finite(s.margin.top)
             : b ? cb.y + cb.h - *b - *h - finite(s.margin.bottom)
                 : pn.box.y + pe.top + finite(s.margin.top);
  an.box = {finite(float(x)), finite(float(y)), nonneg(*w), nonneg(*h)};
}

// Gives every direct child of p its box, from p's own final box. Grandchildren follow when layout
// reaches the child.
void LayoutEngine::place_children(uint32_t p) {
  Node& pn = f_->nodes[p];
  const Style& ps = *pn.style;
  Scratch* scp = &scratch_[0];
  auto [first, count] = intrinsic_range_[p];
  // If the final box equals the intrinsic size exactly, the boxes from the content solve still
  // hold and no second solve is needed. A count of zero means that none were stored.
  if (!pn.width_dependent && count > 0 && double(pn.box.w) == pn.intrinsic_w &&
      double(pn.box.h) == pn.intrinsic_h) {
    scp->children.clear();
    // Rebuilds the list with the same order and the same skipping of absolute children as solve,
    // so that the k-th box belongs to the k-th child.
    for (uint32_t k = p + 1; k < pn.end; k = f_->nodes[k].end) {
      if (!absolute(f_->nodes[k])) scp->children.push_back(k);
    }
    scp->out.boxes.assign(intrinsic_boxes_.begin() + first,
                          intrinsic_boxes_.begin() + first + count);
  } else {
    scp = &solve(p, pn.box.w, pn.box.h, 0);
  }
  Scratch& sc = *scp;
  flex::Padding pe = inner_edges(ps);
  double iw = std::max(pn.box.w - pe.left - pe.right, 0.0);
  double ih = std::max(pn.box.h - pe.top - pe.bottom, 0.0);

  // Scrolling: the content may be moved by at most its overflow past the padding box.
  Point scroll;
  bool scroll_x = ps.overflow_x == Overflow::Scroll, scroll_y = ps.overflow_y == Overflow::Scroll;
  if ((scroll_x || scroll_y) && pn.state) {
    double right = 0, bottom = 0;
    for (size_t k = 0; k < sc.children.size(); ++k) {
      const flex::Box& b = sc.out.boxes[k];
      right = std::max(right, b.x + b.w);
      bottom = std::max(bottom, b.y + b.h);
    }
    // Item boxes include margins, so a trailing margin can be scrolled into view. A content bottom
    // of 240 plus 10 of padding in a box 100 high allows 150.
    double max_x = std::max(right + pe.right - pn.box.w, 0.0);
    double max_y = std::max(bottom + pe.bottom - pn.box.h, 0.0);
    // The clamped offset is written back to the state, so a stored position shrinks with its
    // content. An axis that does not scroll is reset to zero.
    Point& st = pn.state->scroll;
    st.x = scroll_x ? std::clamp(finite(st.x), 0.0f, float(max_x)) : 0.0f;
    st.y = scroll_y ? std::clamp(finite(st.y), 0.0f, float(max_y)) : 0.0f;
    scroll = st;
    pn.state->scroll_max = {scroll_x ? nonneg(max_x) : 0.0f, scroll_y ? nonneg(max_y) : 0.0f};
  }

  for (size_t k = 0; k < sc.children.size(); ++k) {
    Node& cn = f_->nodes[sc.children[k]];
    const Style& cs = *cn.style;
    const flex::Box& b = sc.out.boxes[k];
    // The real margin shifts the box while the sums count only positive parts: a left margin of -8
    // moves the child 8 to the left and leaves its width alone.
    double x = b.x + finite(cs.margin.left), y = b.y + finite(cs.margin.top);
    MarginSums m = margins(cs);
    double w = std::max(b.w - m.mh, 0.0), h = std::max(b.h - m.mv, 0.0);
    // Relative offsets: left wins over right, top over bottom.
    auto l = resolve_signed(cs.inset.left, iw), r = resolve_signed(cs.inset.right, iw);
    auto t = resolve_signed(cs.inset.top, ih), bt = resolve_signed(cs.inset.bottom, ih);
    double dx = l ? *l : r ? -*r : 0, dy = t ? *t : bt ? -*bt : 0;
    // Solver boxes are relative to the parent's border box, so adding its position gives window
    // points, and scroll offsets of ancestors carry down with it.
    cn.box = {finite(float(pn.box.x + x + dx - scroll.x)),
              finite(float(pn.box.y + y + dy - scroll.y)), nonneg(w), nonneg(h)};
  }
  // Absolute children are placed without this container's scroll offset, so they stay put while
  // the in-flow content moves.
  for (uint32_t k = p + 1; k < pn.end; k = f_->nodes[k].end) {
    if (absolute(f_->nodes[k])) place_absolute(p, k);
  }
}

// Whether a node's content size is ever asked for: when its parent's content size is (the
// parent's content solve measures every automatic child), or when the parent's final solve
// cannot settle the node's size without measuring it. It can when the node's main size is in
// points and its cross size is in points or stretched in a single line. The root is sized by
// the window.
void LayoutEngine::mark_needed() {
  size_t n = f_->nodes.size();
  needed_.assign(n, 0);
  // Parents have lower indexes than their children, so the parent's flag is final when it is read.
  // The root has no parent and keeps 0.
  for (uint32_t i = 1; i < n; ++i) {
    const Node& c = f_->nodes[i];
    const Node& p = f_->nodes[c.parent];
    const Style& cs = *c.style;
    const Style& ps = *p.style;
    bool settled;
    if (absolute(c)) {
      settled = cs.width.kind == Length::Kind::Points && cs.height.kind == Length::Kind::Points;
    } else {
      bool row = ps.direction == flex::Direction::Row;
      const Length& main = row ? cs.width : cs.height;
      const Length& cross = row ? cs.height : cs.width;
      flex::Align align = cs.align_self.value_or(ps.align_items);
      // In a row, a child 100 points wide with automatic height is settled if it stretches. With
      // wrapping on, stretching no longer settles it.
      bool stretched = align == flex::Align::Stretch && ps.wrap == flex::Wrap::NoWrap;
      settled =
          main.kind == Length::Kind::Points && (cross.kind == Length::Kind::Points || stretched);
    }
    needed_[i] = needed_[c.parent] || !settled;
  }
}

// Fills in the boxes of the frame and keeps a pointer to it in f_ for the helpers. An empty frame
// returns before anything else is touched.
void LayoutEngine::layout(Frame& frame, Size viewport) {
  f_ = &frame;
  size_t n = frame.nodes.size();
  if (n == 0) return;
  cache_.assign(n * 2, CacheEntry{});
  intrinsic_boxes_.clear();
  intrinsic_range_.assign(n, {0, 0});
  // Grown before the first solve because references to a level are held across nested solves, and
  // resizing in between would invalidate them.
  if (scratch_.size() < MAX_NESTED_MEASURE + 2) scratch_.resize(MAX_NESTED_MEASURE + 2);

  mark_needed();
  // Content sizes, children before parents.
  for (size_t r = n; r-- > 0;) {
    uint32_t i = static_cast<uint32_t>(r);
    // Runs even for nodes whose content size is skipped below, since their parents and
    // place_children read the flag.
    mark_width_dependence(i);
    Node& nd = frame.nodes[i];
    if (!needed_[i]) continue;
    if (is_leaf(i)) {
      flex::Size s = leaf_size(i, resolve(nd.style->width, std::nullopt), std::nullopt);
      nd.intrinsic_w = s.w;
      nd.intrinsic_h = s.h;
    } else {
      Scratch& sc = solve(i, resolve(nd.style->width, std::nullopt),
                          resolve(nd.style->height, std::nullopt), 0);
      nd.intrinsic_w = sc.out.width;
      nd.intrinsic_h = sc.out.height;
      // Only boxes laid out at the float-exact size can be reused (the box is stored as float).
      if (double(float(nd.intrinsic_w)) == nd.intrinsic_w &&
          double(float(nd.intrinsic_h)) == nd.intrinsic_h) {
        // Stored as a start and a count because the shared vector may move its contents as it
        // grows.
        intrinsic_range_[i] = {uint32_t(intrinsic_boxes_.size()), uint32_t(sc.out.boxes.size())};
        intrinsic_boxes_.insert(intrinsic_boxes_.end(), sc.out.boxes.begin(), sc.out.boxes.end());
      }
    }
  }

  // The root fills the window unless it sets a size.
  Node& root = frame.nodes[0];
  // Percentages on the root refer to the viewport: 50% of 800 gives 400. Its margins and insets
  // are not applied.
  double vw = nonneg(viewport.w), vh = nonneg(viewport.h);
  root.box = {0, 0, nonneg(resolve(root.style->width, vw).value_or(vw)),
              nonneg(resolve(root.style->height, vh).value_or(vh))};

  for (uint32_t i = 0; i < n; ++i) {
    if (!is_leaf(i)) place_children(i);
  }
}

}  // namespace pelm::gui
