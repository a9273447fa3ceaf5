// Paint servers, clip paths and masks of the resolution walk.
#include <algorithm>
#include <cmath>

#include "svg/internal/grammar.h"
#include "svg/internal/resolver.h"
#include "svg/internal/shapes.h"

namespace pelm::svg::internal {

// A gradient element with everything it inherits through `href` folded in. Attribute texts are
// views into the document; empty means "not given anywhere along the chain".
struct ResolvedGradient {
  // Coordinates pass along a chain only between gradients of the same kind, which this flag
  // decides.
  bool radial = false;
  std::string id;
  std::string_view x1, y1, x2, y2, cx, cy, r, fx, fy, fr;
  // Kept as raw text; `paint_of` trims or parses it, and an empty text leads to the defaults
  // there.
  std::string_view units, transform, spread;
  // True once a `stop` child was seen here or stops were taken over; a gradient with stops of its
  // own takes none from its base.
  bool has_stops = false;
  std::vector<Stop> stops;
};

Resolver::Resolver(const Document& doc, const Options& options) : doc_(doc), options_(options) {}
// Defined here, where `ResolvedGradient` is complete, because the owning pointers in `gradients_`
// have to delete such objects.
Resolver::~Resolver() = default;

namespace {

bool is_gradient(std::string_view name) {
  return name == "linearGradient" || name == "radialGradient";
}

// Maps the unit square onto the box. With x 10, y 20, width 100 and height 50, the point (0.5,
// 0.5) goes to (60, 45).
Transform bbox_transform(const Rect& b) {
  return {b.width, 0, 0, b.height, b.x, b.y};
}

// A box without width or height, such as that of a horizontal line, would give a `bbox_transform`
// that cannot be inverted.
bool usable_box(const std::optional<Rect>& b) {
  return b && b->width > 0 && b->height > 0 && std::isfinite(b->width) && std::isfinite(b->height);
}

// A gradient coordinate: a fraction of the box in bounding-box units, else user units.
float coordinate(std::string_view text, std::string_view fallback, bool bbox_units, Axis axis,
                 const Style& s, const Viewport& vp) {
  auto l = parse_length(text.empty() ? fallback : text);
  // A text that does not parse counts as not given. The result is dereferenced without a further
  // test, so `fallback` must be a valid length.
  if (!l) l = parse_length(fallback);
  // In box units "50%" and "0.5" both give 0.5; a unit other than percent is ignored and its
  // number used.
  if (bbox_units) return to_f32(l->unit == Unit::Percent ? l->value / 100 : l->value);
  return to_user(*l, axis, s.font_size, vp);
}

}  // namespace

// Follows `href` from `el` until something ends the chain, then folds from the far end back, so
// that the base of each gradient is ready before the gradient itself. For a to b to c the order is
// c, b, a, and all three are cached. Each result has its own allocation, so the returned pointer
// stays valid while `gradients_` grows.
const ResolvedGradient* Resolver::gradient(pugi::xml_node el) {
  if (auto it = gradient_index_.find(key_of(el)); it != gradient_index_.end())
    return gradients_[it->second].get();
  // The chain of elements not yet resolved; it ends at a resolved one, a missing target, a
  // non-gradient or a cycle.
  std::vector<pugi::xml_node> chain;
  pugi::xml_node n = el;
  const ResolvedGradient* base = nullptr;
  bool cycle = false;
  while (n && is_gradient(local_name(n))) {
    if (auto it = gradient_index_.find(key_of(n)); it != gradient_index_.end()) {
      base = gradients_[it->second].get();
      break;
    }
    // For a loop of a and b entered at a, the chain is a, b: b is resolved without a base, then a
    // on top of b. Only a is put in the index.
    if (std::find(chain.begin(), chain.end(), n) != chain.end()) {
      cycle = true;
      break;
    }
    chain.push_back(n);
    n = doc_.by_id(href_id(n));
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const pugi::xml_node g = *it;
    auto r = std::make_unique<ResolvedGradient>();
    r->radial = local_name(g) == "radialGradient";
    // A chain that loops back ends where it would repeat itself: the gradient keeps what the
    // elements before the repeat give it.
    if (base) {
      // Between a linear and a radial gradient the coordinates are dropped, while units,
      // transform, spread and stops are still inherited.
      const bool same = base->radial == r->radial;
      r->x1 = same ? base->x1 : std::string_view();
      r->y1 = same ? base->y1 : std::string_view();
      r->x2 = same ? base->x2 : std::string_view();
      r->y2 = same ? base->y2 : std::string_view();
      r->cx = same ? base->cx : std::string_view();
      r->cy = same ? base->cy : std::string_view();
      r->r = same ? base->r : std::string_view();
      r->fx = same ? base->fx : std::string_view();
      r->fy = same ? base->fy : std::string_view();
      r->fr = same ? base->fr : std::string_view();
      r->units = base->units;
      r->transform = base->transform;
      r->spread = base->spread;
    }
    r->id = g.attribute("id").value();
    // An attribute that is present replaces the inherited text even when it is empty, which then
    // leads to the default.
    auto take = [&](const char* name, std::string_view& field) {
      if (pugi::xml_attribute a = g.attribute(name)) field = a.value();
    };
    take("x1", r->x1), take("y1", r->y1), take("x2", r->x2), take("y2", r->y2);
    take("cx", r->cx), take("cy", r->cy), take("r", r->r), take("fx", r->fx), take("fy", r->fy);
    take("fr", r->fr);
    take("gradientUnits", r->units), take("gradientTransform", r->transform);
    take("spreadMethod", r->spread);
    float last = 0;
    for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || local_name(c) != "stop") continue;
      r->has_stops = true;
      auto l = parse_length(c.attribute("offset").value());
      double off = l ? (l->unit == Unit::Percent ? l->value / 100 : l->value) : 0;
      // Written with a negation so that NaN becomes 0 as well as negative numbers.
      if (!(off >= 0)) off = 0;
      // Offsets are capped at 1 and may not go backwards: 0.5, 0.2, 0.8 become 0.5, 0.5, 0.8.
      last = std::max(last, float(std::min(off, 1.0)));
      const Style st = style_chain(c);
      r->stops.push_back(Stop{last, st.stop_color, st.stop_opacity * st.stop_alpha});
    }
    // Stops are inherited as a whole or not at all; those of the base are not mixed with the
    // element's own.
    if (!r->has_stops && base) {
      r->has_stops = base->has_stops;
      r->stops = base->stops;
    }
    // Inside a loop each element resolves differently depending on where the chain was
    // entered: only the element asked for keeps its result.
    if (!cycle || g == el) gradient_index_.insert_or_assign(key_of(g), uint32_t(gradients_.size()));
    // The index entry above was made with the size before this push, which is the position the
    // gradient gets here.
    gradients_.push_back(std::move(r));
    base = gradients_.back().get();
  }
  // `el` is folded last and is in the index by now, unless it was no gradient to begin with.
  if (auto it = gradient_index_.find(key_of(el)); it != gradient_index_.end())
    return gradients_[it->second].get();
  return nullptr;
}

uint32_t Resolver::push_context(const Style& s, const LazyBox& bbox, const Viewport& vp,
                                uint32_t context) {
  ContextPaint c;
  // Opacity 1 is passed because the element that later uses the context paint multiplies in its
  // own. The outer `context` is handed on, so a context paint inside a context resolves to the
  // paint one level out.
  c.fill = paint_of(s.fill, 1, s, bbox, vp, context);
  if (s.stroke_width > 0) c.stroke = paint_of(s.stroke, 1, s, bbox, vp, context);
  contexts_.push_back(std::move(c));
  return uint32_t(contexts_.size() - 1);
}

// Gives the paint with its final opacity, or nothing when there is nothing to paint. Solid colours
// and context paints return early; a reference is looked up and becomes a pattern, a gradient or a
// plain colour, or gives way to the fallback.
std::optional<std::pair<Paint, float>> Resolver::paint_of(const PaintSpec& spec, float opacity,
                                                          const Style& s, const LazyBox& lazy_bbox,
                                                          const Viewport& vp, uint32_t context) {
  using K = PaintSpec::Kind;
  if (spec.kind == K::ContextFill || spec.kind == K::ContextStroke) {
    // Outside a marker or a `use` there is no context element: nothing is painted.
    const auto& c = spec.kind == K::ContextFill ? contexts_[context].fill : contexts_[context].stroke;
    if (!c) return std::nullopt;
    // The stored opacity came from the context element's colour, so 0.5 there and 0.5 here give
    // 0.25.
    return std::pair<Paint, float>{c->first, opacity * c->second};
  }
  // Kinds other than a colour or the current colour give nothing, which also covers a fallback of
  // another kind.
  auto simple = [&](K kind, Color c, float alpha) -> std::optional<std::pair<Paint, float>> {
    if (kind == K::Color) return std::pair<Paint, float>{c, opacity * alpha};
    if (kind == K::CurrentColor) return std::pair<Paint, float>{s.color, opacity * s.color_alpha};
    return std::nullopt;
  };
  if (spec.kind != K::Url) return simple(spec.kind, spec.color, spec.alpha);
  auto fallback = [&]() -> std::optional<std::pair<Paint, float>> {
    if (!spec.has_fallback) return std::nullopt;
    return simple(spec.fallback, spec.fallback_color, spec.fallback_alpha);
  };
  const pugi::xml_node el = doc_.by_id(spec.url);
  if (!el) return fallback();
  const std::string_view name = local_name(el);
  // A pattern is passed on by its id alone, with no look at its content or at the box.
  if (name == "pattern") return std::pair<Paint, float>{Pattern{std::string(spec.url)}, opacity};
  if (!is_gradient(name)) return fallback();
  const ResolvedGradient* g = gradient(el);
  // A gradient without stops paints like a reference that does not resolve.
  if (!g || g->stops.empty()) return fallback();
  // One stop is a solid colour and needs no box, so it paints even a horizontal line, whose box
  // has no height.
  if (g->stops.size() == 1)
    return std::pair<Paint, float>{g->stops[0].color, opacity * g->stops[0].opacity};
  // Box units are the default: a missing or unknown value counts as such.
  const bool bbox_units = trim(g->units) != "userSpaceOnUse";
  Transform ts = parse_transform(g->transform).value_or(Transform{});
  if (bbox_units) {
    // The box is asked for in this branch alone, so paints in user space do not cause it to be
    // computed.
    const std::optional<Rect>& bbox = lazy_bbox.get();
    // The reference did resolve, so the fallback colour is not used: the element is left
    // unpainted.
    if (!usable_box(bbox)) return std::nullopt;
    // The gradient's own transform applies first, in units of the box, and the result is then
    // mapped onto the box.
    ts = bbox_transform(*bbox).pre_concat(ts);
  }
  if (!ts.is_finite() || !ts.invert()) return std::nullopt;
  SpreadMethod spread = SpreadMethod::Pad;
  if (trim(g->spread) == "reflect") spread = SpreadMethod::Reflect;
  if (trim(g->spread) == "repeat") spread = SpreadMethod::Repeat;
  if (!g->radial) {
    LinearGradient lg;
    lg.id = g->id;
    lg.x1 = coordinate(g->x1, "0%", bbox_units, Axis::X, s, vp);
    lg.y1 = coordinate(g->y1, "0%", bbox_units, Axis::Y, s, vp);
    lg.x2 = coordinate(g->x2, "100%", bbox_units, Axis::X, s, vp);
    lg.y2 = coordinate(g->y2, "0%", bbox_units, Axis::Y, s, vp);
    lg.transform = ts;
    lg.spread_method = spread;
    lg.stops = g->stops;
    // The converted numbers are compared, so "0%" and "0" in box units count as the same position.
    if (lg.x1 == lg.x2 && lg.y1 == lg.y2)  // no direction: the last colour everywhere
      return std::pair<Paint, float>{lg.stops.back().color, opacity * lg.stops.back().opacity};
    return std::pair<Paint, float>{std::move(lg), opacity};
  }
  RadialGradient rg;
  rg.id = g->id;
  rg.cx = coordinate(g->cx, "50%", bbox_units, Axis::X, s, vp);
  rg.cy = coordinate(g->cy, "50%", bbox_units, Axis::Y, s, vp);
  rg.r = coordinate(g->r, "50%", bbox_units, Axis::Other, s, vp);
  // A focal point that is not given follows the computed centre, not the middle: with `cx` at 30%
  // it lies at 30% too.
  rg.fx = g->fx.empty() ? rg.cx : coordinate(g->fx, "50%", bbox_units, Axis::X, s, vp);
  rg.fy = g->fy.empty() ? rg.cy : coordinate(g->fy, "50%", bbox_units, Axis::Y, s, vp);
  rg.fr = coordinate(g->fr, "0%", bbox_units, Axis::Other, s, vp);
  // A negative or NaN focal radius becomes 0.
  if (!(rg.fr >= 0)) rg.fr = 0;
  rg.transform = ts;
  rg.spread_method = spread;
  rg.stops = g->stops;
  // A radius that is zero or negative draws the last stop's colour over the whole area.
  if (!(rg.r > 0) || !std::isfinite(rg.r))
    return std::pair<Paint, float>{rg.stops.back().color, opacity * rg.stops.back().opacity};
  return std::pair<Paint, float>{std::move(rg), opacity};
}

std::optional<Fill> Resolver::fill_of(const Style& s, const LazyBox& lazy_bbox,
                                      const Viewport& vp, uint32_t context) {
  auto p = paint_of(s.fill, s.fill_opacity, s, lazy_bbox, vp, context);
  if (!p) return std::nullopt;
  return Fill{std::move(p->first), p->second, s.fill_rule};
}

std::optional<Stroke> Resolver::stroke_of(const Style& s, const LazyBox& lazy_bbox,
                                          const Viewport& vp, uint32_t context) {
  // The negated comparison also turns away a width that is NaN.
  if (!(s.stroke_width > 0) || !std::isfinite(s.stroke_width)) return std::nullopt;
  auto p = paint_of(s.stroke, s.stroke_opacity, s, lazy_bbox, vp, context);
  if (!p) return std::nullopt;
  Stroke st;
  st.paint = std::move(p->first);
  st.opacity = p->second;
  st.width = s.stroke_width;
  st.cap = s.line_cap;
  st.join = s.line_join;
  st.miter_limit = s.miter_limit;
  if (!s.dasharray.empty()) st.dasharray = s.dasharray;
  st.dashoffset = std::isfinite(s.dashoffset) ? s.dashoffset : 0;
  return st;
}

// Measures the content in the group's own coordinates: the children start from the identity, so
// the transform of `group` itself is not applied. Paths count with their geometry alone, without
// stroke width.
std::optional<Rect> Resolver::bbox_of(NodeId group) const {
  struct Item {
    NodeId id;
    Transform ts;
  };
  // The range starts inside out, so the first point sets both ends, and with no point at all the
  // test at the end fails.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto add_rect = [&](const Rect& r, const Transform& ts) {
    // All four corners are mapped, since under a rotation any of them may become the outermost.
    for (Point p : {Point{r.x, r.y}, Point{r.right(), r.y}, Point{r.right(), r.bottom()},
                    Point{r.x, r.bottom()}}) {
      const Point q = ts.map(p);
      x0 = std::min<double>(x0, q.x), y0 = std::min<double>(y0, q.y);
      x1 = std::max<double>(x1, q.x), y1 = std::max<double>(y1, q.y);
    }
  };
  std::vector<Item> stack;
  for (NodeId c : std::get<Group>(tree_.nodes[group.index]).children)
    stack.push_back({c, Transform{}});
  while (!stack.empty()) {
    // Copied, because the pop and the pushes below would invalidate a reference into the stack.
    const Item it = stack.back();
    stack.pop_back();
    const Node& n = tree_.nodes[it.id.index];
    if (const Group* g = std::get_if<Group>(&n)) {
      // The child's transform applies first, then those of the groups around it.
      const Transform ts = it.ts.pre_concat(g->transform);
      for (NodeId c : g->children) stack.push_back({c, ts});
    } else if (const Path* p = std::get_if<Path>(&n)) {
      // Without rotation or skew, mapping the path's box gives the exact result. Otherwise the
      // points are mapped first, as a mapped box would be too large: a diamond with corners at
      // distance 1 from the origin, turned by 45 degrees, is 1.41 wide, but its turned box is 2.83
      // wide.
      if (it.ts.b == 0 && it.ts.c == 0) {
        if (auto r = p->data.bounds()) add_rect(*r, it.ts);
      } else {
        PathData moved = p->data;
        for (Point& q : moved.points) q = it.ts.map(q);
        if (auto r = moved.bounds()) add_rect(*r, Transform{});
      }
    } else if (const Image* img = std::get_if<Image>(&n)) {
      add_rect(img->view, it.ts);
    } else if (const Text* t = std::get_if<Text>(&n)) {
      // Index 0 means that the text has no outline, and it then adds nothing to the box.
      if (t->outline.index != 0) stack.push_back({t->outline, it.ts});
    }
  }
  // Equal ends pass, so a horizontal line gives a box of height 0; `usable_box` sorts that out for
  // callers that need an area.
  if (!(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
  return Rect{float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
}

// Adds the root group for the content of a clip path or mask and queues the element's children as
// work. The returned id is valid at once, but the group is filled only when that work is carried
// out. Nothing is returned when a node cannot be added.
std::optional<NodeId> Resolver::start_content(pugi::xml_node el, Mode mode,
                                              const Transform& root_ts) {
  // The root keeps the identity; a transform for the content sits on a group inside it.
  const NodeId id{uint32_t(tree_.nodes.size())};
  if (!add_node(Group{}, id)) return std::nullopt;
  NodeId parent = id;
  if (!root_ts.is_identity()) {
    Group inner;
    inner.transform = root_ts;
    // The same as the local transform, because the root above it is the identity.
    inner.abs_transform = root_ts;
    auto added = add_node(std::move(inner), id);
    if (!added) return std::nullopt;
    parent = *added;
  }
  // Taken before the element's own style is pushed, so the mark lies below that style.
  const uint32_t mark = uint32_t(styles_.size());
  const uint32_t si = push_style(style_chain(el));
  // While this key is listed, `clip_of` and `mask_of` do not follow a reference to the element,
  // which keeps the content from containing itself.
  open_refs_.push_back(key_of(el));
  Work done{Work::Kind::ContentDone, el, Ctx{}};
  done.style_mark = mark;
  work_.push_back(done);
  // The viewport is the size of the whole tree, whatever viewport the referring element had.
  Ctx ctx{si, parent, root_ts, 1, 0, Viewport{tree_.size.width, tree_.size.height}, mode};
  push_children(el.first_child(), ctx, false);
  return id;
}

namespace {

bool is_open(const std::vector<uintptr_t>& open, pugi::xml_node n) {
  return std::find(open.begin(), open.end(), key_of(n)) != open.end();
}

}  // namespace

// Collects the chain of clip paths first, then builds it from its far end back to `el`, each
// linked to the one before through `inner`. `out` is written only when the whole chain was
// handled; a Hide or an early Drop leaves it untouched. An element that is no clip path gives an
// empty chain and so Drop.
Resolver::RefState Resolver::clip_of(pugi::xml_node el, const LazyBox& lazy_bbox,
                                     std::optional<ClipPathId>* out) {
  // The clip path and the clip paths that clip it, outermost first; a cycle or a clip path
  // whose content is being walked ends the chain there.
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node n = el; n && local_name(n) == "clipPath";
       n = doc_.by_id(url_id(style_chain(n).clip_path))) {
    if (is_open(open_refs_, n) || std::find(chain.begin(), chain.end(), n) != chain.end()) {
      if (chain.empty()) return RefState::Drop;  // the reference itself closes a loop
      break;
    }
    chain.push_back(n);
  }
  std::optional<ClipPathId> inner;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const pugi::xml_node k = *it;
    const bool bbox_units = trim(k.attribute("clipPathUnits").value()) == "objectBoundingBox";
    // Gives the reference below something to bind to when no box is needed, so the lazy box is not
    // asked for.
    static const std::optional<Rect> none;
    const std::optional<Rect>& bbox = bbox_units ? lazy_bbox.get() : none;
    if (bbox_units && !usable_box(bbox)) return RefState::Hide;
    Transform ts = transform_attr(k);
    // Content in box units is mapped onto the box first, then the clip path's own transform
    // applies.
    if (bbox_units) ts = ts.pre_concat(bbox_transform(*bbox));
    if (!ts.is_finite()) return RefState::Hide;
    // The box is part of the key only where it matters: a clip path in user space has zeros there
    // and is shared by all its users, while one in box units gets an entry for each box.
    const RefKey key{key_of(k), bbox_units ? bbox->x : 0, bbox_units ? bbox->y : 0,
                     bbox_units ? bbox->width : 0, bbox_units ? bbox->height : 0};
    if (auto found = clip_ids_.find(key); found != clip_ids_.end()) {
      inner = ClipPathId{found->second};
      continue;
    }
    NodeId root;
    // The content is built without the box, whose effect lies in `ts` alone. Two shapes with
    // different boxes thus get two clip paths over one content root, and the children are walked
    // once.
    if (auto r = clip_roots_.find(key_of(k)); r != clip_roots_.end()) {
      root = NodeId{r->second};
    } else {
      auto started = start_content(k, Mode::Clip, Transform{});
      if (!started) return RefState::Drop;
      root = *started;
      clip_roots_.insert_or_assign(key_of(k), root.index);
    }
    tree_.clip_paths.push_back(ClipPath{k.attribute("id").value(), ts, inner, root});
    // Becomes the link of the next clip path in the chain or, after the last one, the result.
    inner = ClipPathId{uint32_t(tree_.clip_paths.size() - 1)};
    clip_ids_.emplace(key, inner->index);
  }
  *out = inner;
  return inner ? RefState::Ready : RefState::Drop;
}

// Proceeds as `clip_of` does, along `mask` references: chain first, then build from the far end,
// with the same rules for `out`. The box can enter a mask twice, through its region and through
// its content.
Resolver::RefState Resolver::mask_of(pugi::xml_node el, const LazyBox& lazy_bbox,
                                     const Viewport& vp, std::optional<MaskId>* out) {
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node n = el; n && local_name(n) == "mask";
       n = doc_.by_id(url_id(style_chain(n).mask))) {
    if (is_open(open_refs_, n) || std::find(chain.begin(), chain.end(), n) != chain.end()) {
      if (chain.empty()) return RefState::Drop;  // the reference itself closes a loop
      break;
    }
    chain.push_back(n);
  }
  std::optional<MaskId> inner;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const pugi::xml_node m = *it;
    // The two defaults differ: the region is in box units unless it says user space, the content
    // in user space unless it says box units.
    const bool region_bbox = trim(m.attribute("maskUnits").value()) != "userSpaceOnUse";
    const bool content_bbox = trim(m.attribute("maskContentUnits").value()) == "objectBoundingBox";
    static const std::optional<Rect> none;
    const std::optional<Rect>& bbox = region_bbox || content_bbox ? lazy_bbox.get() : none;
    if ((region_bbox || content_bbox) && !usable_box(bbox)) return RefState::Hide;
    const Style ms = style_chain(m);
    Rect rect;
    if (region_bbox) {
      // Reads a fraction of the box. With nothing given, the region is the box plus a tenth on
      // each side: x 0 and width 100 give x -10 and width 120.
      auto frac = [&](const char* name, double fallback) {
        auto l = parse_length(m.attribute(name).value());
        if (!l) return fallback;
        return l->unit == Unit::Percent ? l->value / 100 : l->value;
      };
      rect = Rect{to_f32(bbox->x + frac("x", -0.1) * bbox->width),
                  to_f32(bbox->y + frac("y", -0.1) * bbox->height),
                  to_f32(frac("width", 1.2) * bbox->width),
                  to_f32(frac("height", 1.2) * bbox->height)};
    } else {
      // In user space the same defaults are taken from the viewport in place of the box.
      rect = Rect{length_attr(m, "x", Axis::X, ms, vp, -0.1f * vp.width),
                  length_attr(m, "y", Axis::Y, ms, vp, -0.1f * vp.height),
                  length_attr(m, "width", Axis::X, ms, vp, 1.2f * vp.width),
                  length_attr(m, "height", Axis::Y, ms, vp, 1.2f * vp.height)};
    }
    // A region with no area, or one that is not finite, hides the element before any content is
    // built.
    if (!(rect.width > 0) || !(rect.height > 0) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height))
      return RefState::Hide;
    const bool per_box = region_bbox || content_bbox;
    const RefKey key{key_of(m), per_box ? bbox->x : 0, per_box ? bbox->y : 0,
                     per_box ? bbox->width : 0, per_box ? bbox->height : 0};
    if (auto found = mask_ids_.find(key); found != mask_ids_.end()) {
      inner = MaskId{found->second};
      continue;
    }
    // Unlike in a clip path, the box mapping sits inside the content, on a group under the root.
    // The root can therefore not be shared between boxes, and each new key has the content walked
    // again.
    auto root = start_content(m, Mode::Normal, content_bbox ? bbox_transform(*bbox) : Transform{});
    if (!root) return RefState::Drop;
    tree_.masks.push_back(Mask{m.attribute("id").value(), rect, ms.mask_type, inner, *root});
    inner = MaskId{uint32_t(tree_.masks.size() - 1)};
    mask_ids_.emplace(key, inner->index);
  }
  *out = inner;
  // `inner` is unset only for an empty chain, when `el` is no mask.
  return inner ? RefState::Ready : RefState::Drop;
}

}  // namespace pelm::svg::internal
