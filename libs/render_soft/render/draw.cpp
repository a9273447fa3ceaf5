// Element drawing on work stacks: each element either draws straight onto the current surface
// or opens a layer, whose compose task sits below its subtree's tasks and so runs once the
// whole subtree is drawn into it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "geom/shape/arc.h"
#include "geom/shape/shapes.h"
#include "geom/vector/network.h"
#include "geom/stroke/raster_bridge.h"
#include "render_soft/effects/irect.h"
#include "render_soft/paint/coverage.h"
#include "render_soft/paint/fill.h"
#include "render_soft/paint/stroke_element.h"
#include "render_soft/render/bounds.h"
#include "render_soft/render/effects.h"
#include "render_soft/render/groups.h"
#include "render_soft/render/renderer.h"
#include "render_soft/surface/blit.h"
#include "render_soft/surface/composite.h"
#include "render_soft/text/draw_text.h"

namespace pelm::soft {

namespace {

using K = doc::ElementKind;
// Pixel cap for layers that start out empty in isolated() and faded(): 2^26 is 8192 × 8192, or 256
// MiB at 4 bytes a pixel, so eight of them would fill the default live limit.
constexpr int64_t MAX_LAYER_PIXELS = int64_t{1} << 26;
constexpr int32_t MAX_REACH = 1024;

// Moves each side out by `by` pixels, so {10, 10, 20, 20} grown by 3 is {7, 7, 23, 23}. Sums are
// made in 64 bits and clamped, as int32 could overflow.
raster::IntRect grown(const raster::IntRect& r, int32_t by) {
  auto add = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  return {add(r.x0, -by), add(r.y0, -by), add(r.x1, by), add(r.y1, by)};
}

// Rounds a reach up to whole pixels, from 0 to MAX_REACH: 2.3 gives 3. Written as !(v > 0), the
// test also sends NaN to 0, and an infinite blur reach becomes 1024, which keeps the cast defined.
int32_t reach_px(double v) {
  if (!(v > 0)) return 0;
  return static_cast<int32_t>(std::min(std::ceil(v), double{MAX_REACH}));
}

enum class Compose : uint8_t { Blit, Lerp, Mask };

// One entry of the work stack: with `el` set, an element to draw onto `surface`; with `el` null, a
// finished layer to put onto `target`. Surfaces are held by index, which stays good because the
// compose task that pops a layer runs after the tasks drawing into it.
struct Task {
  const doc::Element* el = nullptr;  // null: a compose task
  Affine parent;
  std::shared_ptr<const Clip> clip;
  size_t surface = 0;
  // Compose tasks: the layer `surface` goes onto surface `surface - 1`'s owner `target`.
  size_t target = 0;
  Compose how = Compose::Blit;
  double opacity = 1;
  BlendMode blend = BlendMode::Normal;
  raster::IntRect rect;
  // Isolated layers: the element whose effects, blend and opacity the layer is composited with,
  // and its world transform (`parent` holds its parent's).
  const doc::Element* owner = nullptr;
  Affine world;
  // Mask groups: what was planned (with a mask surface the content sits one below it).
  std::shared_ptr<const MaskPlan> plan;
  // The styles and design-system scope of the element's tokens (null: the render's own).
  std::shared_ptr<const Tokens> tokens;
};

// One shape's outline in local coordinates.
struct Outline {
  std::optional<raster::Path> path;
  // Set for circles, whose `radii` stay zero; without it those zeros would pass for a
  // square-cornered box and take the whole-pixel rectangle paths.
  bool circle = false;
  geom::Radii radii{0, 0, 0, 0};
};

// Draws an element tree without recursion: element() picks direct drawing or a layer, body()
// paints the element's own parts, children() only queues tasks. The three layer vectors grow and
// shrink together, last in, first out, so a compose task finds its layer on top. surfaces_[0]
// belongs to the caller.
class Drawer {
 public:
  Drawer(Renderer& r, Cx& cx, Surface& base, const Tokens& tokens)
      : r_(r), cx_(cx), root_tokens_(std::make_shared<const Tokens>(tokens)) {
    surfaces_.push_back(&base);
  }

  void run(const doc::Element& el, const Affine& parent, const Clip* clip) {
    std::shared_ptr<const Clip> c = clip ? std::make_shared<const Clip>(*clip) : nullptr;
    stack_.push_back(Task{&el, parent, c, 0});
    while (!stack_.empty()) {
      // Moved out before use: element() pushes tasks, and a growing vector would leave a reference
      // to the top entry dangling.
      Task t = std::move(stack_.back());
      stack_.pop_back();
      if (t.el) element(t);
      else compose(t);
    }
  }

 private:
  Renderer& r_;
  Cx& cx_;
  std::vector<Surface*> surfaces_;
  std::vector<std::unique_ptr<Surface>> owned_;  // owned_[i] backs surfaces_[i + 1]
  std::vector<LiveCharge> charges_;              // charges_[i] pays for owned_[i]
  std::vector<Task> stack_;
  std::shared_ptr<const Tokens> root_tokens_;
  // The tokens of the element being drawn (its scope entered).
  std::shared_ptr<const Tokens> tokens_;

  void element(const Task& t);
  void compose(const Task& t);
  void body(const doc::Element& el, size_t s, const Affine& m, const std::shared_ptr<const Clip>& clip,
            double w, double h, double opacity);
  void children(const doc::Element& el, size_t s, const Affine& m, const Outline& outline,
                const std::shared_ptr<const Clip>& clip, double w, double h);
  template <class Make>
  std::optional<size_t> open_layer(const raster::IntRect& rect, Make&& make);
  void isolated(const Task& t, const Affine& m, double w, double h, double opacity, BlendMode blend,
                const raster::IntRect& visible);
  void faded(const Task& t, const Affine& m, double w, double h, double opacity, const raster::IntRect& visible);
  void mask_group(const doc::Element& el, size_t s, const Affine& m, const std::shared_ptr<const Clip>& clip,
                  double opacity);
  void pop_layer();
  Outline outline_of(const doc::Element& el, double w, double h);
  void vector_fills(const doc::Element& el, Surface& surface, const Affine& m, const Clip* clip, double opacity);
  void paint_layers(Surface& surface, const raster::Path& path, raster::FillRule rule,
                    std::span<const doc::FillLayer> fills, const Affine& m, const Clip* clip, double w, double h,
                    double opacity);
};

// Charges a layer of `rect` to the render, then makes it with `make`; none (nothing drawn) when
// the charge is refused or the allocation fails.
template <class Make>
std::optional<size_t> Drawer::open_layer(const raster::IntRect& rect, Make&& make) {
  // Charge first, allocate second: a refused charge costs no memory, and if `make` fails the local
  // charge gives its bytes back on return. A 100 × 50 rectangle is charged 20,000 bytes.
  std::optional<LiveCharge> charge = LiveCharge::take(cx_, r_.warnings, plane_bytes(rect.width(), rect.height(), 4));
  if (!charge) return std::nullopt;
  std::optional<Surface> layer = make();
  if (!layer) return std::nullopt;
  owned_.push_back(std::make_unique<Surface>(std::move(*layer)));
  charges_.push_back(std::move(*charge));
  surfaces_.push_back(owned_.back().get());
  return surfaces_.size() - 1;
}

void Drawer::compose(const Task& t) {
  Surface& layer = *surfaces_[t.surface];
  Surface& dest = *surfaces_[t.target];
  if (t.owner) {
    compose_isolated({&cx_, r_.warnings}, dest, layer, {t.owner->effects, t.parent, t.world, t.blend, t.opacity},
                     t.clip.get());
  } else if (t.how == Compose::Mask) {
    // Without a plan outline the group holds two surfaces, the mask on top at t.surface and the
    // content one below, so two are popped; with an outline the content is alone at t.surface.
    const bool two = !t.plan->outline;
    finish_mask_group(dest, *surfaces_[two ? t.surface - 1 : t.surface], two ? &layer : nullptr, *t.plan,
                      t.clip.get(), t.opacity);
    if (two) pop_layer();
  } else if (t.how == Compose::Lerp) {
    // The layer began as a copy of the target, so it already contains what lies behind, and
    // blending it over would count that twice. It is mixed in by opacity instead, inside t.rect
    // only, because the copy may carry a margin for blurs.
    lerp_into(dest, layer, t.rect, nullptr, t.clip.get(), t.opacity);
  } else {
    blit(dest, layer.pixmap, layer.bounds(),
         FilterQuality::Nearest, t.blend, t.clip.get(), layer.origin_x, layer.origin_y, t.opacity);
  }
  pop_layer();
}

void Drawer::pop_layer() {
  owned_.pop_back();
  charges_.pop_back();
  surfaces_.pop_back();
}

// A mask group draws its mask child (alpha and luminance modes) and its content into surfaces
// of the group rectangle; the compose task below them puts the content through the coverage.
void Drawer::mask_group(const doc::Element& el, size_t s, const Affine& m, const std::shared_ptr<const Clip>& clip,
                        double opacity) {
  std::optional<MaskPlan> plan = plan_mask_group(cx_, r_.warnings, *surfaces_[s], el, m, clip.get());
  if (!plan) return;
  const raster::IntRect rect = plan->rect;
  std::optional<size_t> content = open_layer(rect, [&] { return Surface::create(rect); });
  if (!content) return;
  std::optional<size_t> mask;
  if (!plan->outline) {
    mask = open_layer(rect, [&] { return Surface::create(rect); });
    if (!mask) {
      // The content layer is open but has no compose task yet, so it must be popped by hand or it
      // would stay on the surface stack for the rest of the run.
      pop_layer();
      return;
    }
  }
  Task c;
  c.clip = clip;
  c.target = s;
  c.surface = mask ? *mask : *content;
  c.opacity = opacity;
  c.how = Compose::Mask;
  c.plan = std::make_shared<const MaskPlan>(std::move(*plan));
  stack_.push_back(std::move(c));
  // The plan lives on the heap, so this reference survives the pushes below even when stack_
  // reallocates. Tasks run from the top: the mask child, the content in its own order, then the
  // compose task, which applies the group's clip; hence the null clips here.
  const MaskPlan& p = *stack_.back().plan;
  for (size_t i = p.content.size(); i-- > 0;) stack_.push_back(Task{p.content[i], m, nullptr, *content});
  if (mask) stack_.push_back(Task{p.mask_child, m, nullptr, *mask});
}

// Rejects what cannot show, then hands over to isolated(), faded() or body(). tokens_ is set
// before the opacity is read, as that may be a token, and body() and its helpers rely on it too.
void Drawer::element(const Task& t) {
  const doc::Element& el = *t.el;
  if (el.flags.hidden) return;
  const doc::layout::Placement* p = cx_.layout->get(el.id);
  if (!p) {
    r_.warnings.insert("element " + el.id.to_string() + " has no layout: skipped");
    return;
  }
  std::optional<Affine> m = world_of(*cx_.layout, el, t.parent);
  if (!m) return;
  raster::IntRect visible = surfaces_[t.surface]->bounds();
  if (t.clip) visible = visible.intersect(t.clip->rect);
  if (visible.is_empty()) return;
  if (r_.cull) {
    // The visual bounds take in effects, so an element outside the surface whose shadow reaches
    // into it is kept.
    std::optional<DRect> vb = visual_bounds(cx_, r_.warnings, el, t.parent);
    if (!vb || outward(*vb).intersect(visible).is_empty()) return;
  }
  tokens_ = t.tokens ? t.tokens : root_tokens_;
  if (el.rare->ds) tokens_ = std::make_shared<const Tokens>(Tokens{tokens_->styles, tokens_->scope.enter(*el.rare->ds)});
  const double opacity = element_opacity(r_.warnings, el, tokens_.get());
  if (!(opacity > 0)) return;
  const BlendMode blend = el.blend ? sk_blend(*el.blend) : BlendMode::Normal;
  // Opacity can go straight into a single paint, but overlapping ones need a layer: two opaque
  // paints at 0.5 would together cover 1 - 0.5 × 0.5 = 0.75, with the lower one showing through
  // the upper.
  const bool multi = !el.children.empty() || paint_count(el) > 1;
  const double w = p->local.w, h = p->local.h;
  if (blend != BlendMode::Normal || !el.effects.empty() || (multi && el.flags.isolate)) {
    isolated(t, *m, w, h, opacity, blend, visible);
  } else if (multi && opacity < 1) {
    faded(t, *m, w, h, opacity, visible);
  } else {
    body(el, t.surface, *m, t.clip, w, h, opacity);
  }
}

void Drawer::isolated(const Task& t, const Affine& m, double w, double h, double opacity, BlendMode blend,
                      const raster::IntRect& visible) {
  std::optional<DRect> cb = content_bounds(cx_, r_.warnings, *t.el, m);
  if (!cb) return;
  const Reach reach = effect_reach(t.el->effects, t.parent, m);
  const int32_t b = reach_px(reach.outset), d = reach_px(reach.blur_pad);
  const raster::IntRect content = outward(*cb);
  // The visible area is widened by the effects' reach, because content just outside it can still
  // cast a shadow or blur into it: with an outset of 12 and no layer blur, content up to 12 pixels
  // off is kept.
  const raster::IntRect rect = content.intersect(grown(visible, b + d));
  if (rect.is_empty() || rect.width() * rect.height() > MAX_LAYER_PIXELS) return;
  // Outer effects (shadows, glows) and the layer blur are drawn with the effects work; until
  // then the layer holds the content alone and is composited with its blend and opacity.
  std::optional<size_t> layer = open_layer(rect, [&] { return Surface::create(rect); });
  if (!layer) return;
  Task c;
  c.clip = t.clip;
  c.surface = *layer;
  c.target = t.surface;
  c.opacity = opacity;
  c.blend = blend;
  c.rect = rect;
  c.owner = t.el;
  c.parent = t.parent;
  c.world = m;
  // The compose task goes in before body() queues the children, so it sits below them. body() gets
  // no clip and opacity 1 because composing applies both; applied twice, 0.5 would turn into 0.25.
  stack_.push_back(std::move(c));
  body(*t.el, *layer, m, nullptr, w, h, 1.0);
}

void Drawer::faded(const Task& t, const Affine& m, double w, double h, double opacity,
                   const raster::IntRect& visible) {
  std::optional<DRect> cb = content_bounds(cx_, r_.warnings, *t.el, m);
  if (!cb) return;
  const raster::IntRect rect = outward(*cb).intersect(visible);
  if (rect.is_empty()) return;
  Task c;
  c.clip = t.clip;
  c.target = t.surface;
  c.opacity = opacity;
  c.rect = rect;
  std::optional<size_t> layer;
  if (needs_backdrop(cx_, *t.el)) {
    // The square root of the determinant is the transform's mean scale and brings the local reach
    // to device pixels: one blur of radius 10 reaches 17 units, and at scale 2 the determinant is
    // 4, the factor 2 and the margin 34 pixels.
    const double reach = backdrop_reach(*t.el) * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    const raster::IntRect copy = grown(rect, reach_px(reach)).intersect(surfaces_[t.surface]->bounds());
    layer = open_layer(copy, [&] { return surfaces_[t.surface]->copy_rect(copy); });
    c.how = Compose::Lerp;
  } else {
    if (rect.width() * rect.height() > MAX_LAYER_PIXELS) return;
    layer = open_layer(rect, [&] { return Surface::create(rect); });
  }
  if (!layer) return;
  c.surface = *layer;
  stack_.push_back(std::move(c));
  body(*t.el, *layer, m, nullptr, w, h, 1.0);
}

Outline Drawer::outline_of(const doc::Element& el, double w, double h) {
  Outline o;
  if (el.kind.is<K::Circle>()) {
    o.circle = true;
    // Pies, open arcs, rings and ring sectors: the same outline the strokes and the SVG export
    // follow. A shape without area (an open arc, a ring of ratio 1) fills and clips nothing.
    const std::optional<doc::Arc> arc = el.rare->arc ? std::optional<doc::Arc>(*el.rare->arc) : std::nullopt;
    const std::optional<geom::CircleGeom> g =
        geom::circle_geometry(arc, el.rare->ratio.has_value(), w, h, el.rare->ratio.value_or(0));
    if (g && g->fill) o.path = geom::to_raster_path(*g->fill);
    return o;
  }
  o.radii = radii(r_.warnings, el, tokens_.get());
  if (auto b = geom::box_path(o.radii, w, h)) o.path = geom::to_raster_path(*b);
  return o;
}


raster::FillRule rule_of(const geom::Path& p) { return p.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero; }

// True only where the fill surely hides what is under it: a Hex colour with alpha 255 and opacity
// of at least 1, for gradients at every stop. Other colours, images and gradients without stops
// answer false, which only costs hidden painting.
bool fully_opaque(const doc::FillLayer& layer) {
  const auto stop_opaque = [](const std::vector<doc::Stop>& stops) {
    return !stops.empty() && std::ranges::all_of(stops, [](const doc::Stop& s) {
             const auto* hex = s.color.get_if<doc::ColorSpec::Hex>();
             const double o = s.opacity ? s.opacity->value : 1.0;
             return hex && hex->color.a == 255 && o >= 1;
           });
  };
  const doc::Paint& p = layer.paint;
  if (const auto* s = p.get_if<doc::Paint::Solid>()) {
    const auto* hex = s->color.get_if<doc::ColorSpec::Hex>();
    const double o = s->opacity ? s->opacity->value : 1.0;
    return hex && hex->color.a == 255 && o >= 1;
  }
  if (const auto* g = p.get_if<doc::Paint::Linear>()) return stop_opaque(g->stops);
  if (const auto* g = p.get_if<doc::Paint::Radial>()) return stop_opaque(g->stops);
  if (const auto* g = p.get_if<doc::Paint::Angular>()) return stop_opaque(g->stops);
  if (const auto* g = p.get_if<doc::Paint::Diamond>()) return stop_opaque(g->stops);
  return false;
}

void Drawer::paint_layers(Surface& surface, const raster::Path& path, raster::FillRule rule,
                          std::span<const doc::FillLayer> fills, const Affine& m, const Clip* clip, double w,
                          double h, double opacity) {
  FillCache cache;
  cache.tokens = tokens_.get();
  cache.images = &r_.images;
  for (const doc::FillLayer& f : fills) paint_fill(r_.warnings, surface, path, rule, f.paint, m, clip, w, h, opacity, cache);
}

// A vector's region fills, then its own fills over its solid regions (several regions are
// covered once, through one coverage mask, so overlaps show no seam).
void Drawer::vector_fills(const doc::Element& el, Surface& surface, const Affine& m, const Clip* clip,
                          double opacity) {
  const doc::VectorNetwork& net = *el.kind.get_if<K::Vector>()->network;
  const geom::VectorGeom g(net);
  const doc::layout::Placement* p = cx_.layout->get(el.id);
  const double w = p ? p->local.w : 0, h = p ? p->local.h : 0;
  for (const auto& [r, fills] : net.region_fills) {
    // Region numbers count from 1: with three regions r3 is the last one accepted, while r0 and r4
    // are skipped with a warning.
    if (r == 0 || r > net.regions.size()) {
      r_.warnings.insert("vector " + el.id.to_string() + ": vr(r" + std::to_string(r) + ") names no region");
      continue;
    }
    const std::optional<geom::Path> gp = g.region_path(r);
    if (!gp) continue;
    if (auto rp = geom::to_raster_path(*gp)) paint_layers(surface, *rp, rule_of(*gp), fills, m, clip, w, h, opacity);
  }
  if (el.fills.empty()) return;
  std::vector<geom::Path> regions;
  for (size_t r : geom::solid_regions(net)) {
    if (auto gp = g.region_path(r)) regions.push_back(std::move(*gp));
  }
  if (regions.size() < 2) {
    std::optional<geom::Path> one;
    if (regions.size() == 1) one = std::move(regions[0]);
    else if (auto e = g.edge_path()) one = std::move(e->first), one->even_odd = false;
    if (!one) return;
    if (auto rp = geom::to_raster_path(*one)) paint_layers(surface, *rp, rule_of(*one), el.fills, m, clip, w, h, opacity);
    return;
  }
  raster::IntRect visible = surface.bounds();
  if (clip) visible = visible.intersect(clip->rect);
  if (visible.is_empty()) return;
  const raster::IntRect region = surface.bounds();
  // The mask spans the whole surface, though only parts inside `visible` are written. Painted one
  // by one, two regions that each half cover a pixel would give 0.75 there, and a translucent fill
  // would be laid twice on overlaps.
  std::optional<raster::Mask> mask = raster::Mask::create(static_cast<int32_t>(region.width()), static_cast<int32_t>(region.height()));
  if (!mask) return;
  std::optional<raster::IntRect> hull;
  for (const geom::Path& gp : regions) {
    std::optional<raster::Path> rp = geom::to_raster_path(gp);
    if (!rp) continue;
    std::optional<raster::IntRect> d = dev_bounds(*rp, m);
    if (!d) continue;
    const raster::IntRect part = d->intersect(visible);
    if (part.is_empty()) continue;
    // The mask starts at the surface's corner, so device coordinates are shifted: with region.x0 =
    // 100, a part from 130 begins at column 30.
    std::optional<raster::MaskView> window =
        mask->view().sub_view({part.x0 - region.x0, part.y0 - region.y0, part.x1 - region.x0, part.y1 - region.y0});
    if (!window) continue;
    fill_coverage(*window, part, *rp, rule_of(gp), m);
    hull = hull ? raster::IntRect{std::min(hull->x0, part.x0), std::min(hull->y0, part.y0), std::max(hull->x1, part.x1),
                                  std::max(hull->y1, part.y1)}
                : part;
  }
  if (!hull) return;
  std::optional<Clip> cover = Clip::from_mask(clip, region, std::move(*mask), *hull, *hull);
  if (!cover) return;
  const raster::IntRect r = cover->rect;
  // The quad is one pixel larger than the clip on each side, so its own soft edge falls outside
  // and the mask alone shapes the result.
  std::optional<raster::Path> quad = cover_quad(m, {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1});
  if (quad) paint_layers(surface, *quad, raster::FillRule::NonZero, el.fills, m, &*cover, w, h, opacity);
}

// Paints the element's own parts onto surface `s`, then queues its children above them. Boolean
// and mask elements return early: their children are operands or go through mask_group(), and
// queueing them here would draw them again as plain elements.
void Drawer::body(const doc::Element& el, size_t s, const Affine& m, const std::shared_ptr<const Clip>& clip,
                  double w, double h, double opacity) {
  Surface& surface = *surfaces_[s];
  if (el.kind.is<K::Boolean>()) {
    draw_boolean(StrokeJob{&cx_, r_.warnings, surface, m, clip.get(), w, h, opacity}, el);
    return;
  }
  if (el.kind.is<K::Mask>()) {
    mask_group(el, s, m, clip, opacity);
    return;
  }
  Outline outline;
  const auto* other = el.kind.get_if<K::Other>();
  const bool line = el.kind.is<K::Line>() || (other && other->head() == "line");
  if (el.kind.is<K::Svg>()) {
    r_.warnings.insert("svg(...) elements are not rendered: skipped");
  } else if (el.kind.is<K::Text>()) {
    draw_text(TextJob{&cx_, r_.warnings, r_.glyphs.get(r_.fonts()), r_.fonts(), surface, m, clip.get(), w, h, opacity,
                      tokens_.get(), &r_.images},
              el);
  } else if (el.kind.is<K::Vector>()) {
    vector_fills(el, surface, m, clip.get(), opacity);
    paint_element_strokes(StrokeJob{&cx_, r_.warnings, surface, m, clip.get(), w, h, opacity}, el);
  } else if (line) {
    draw_line(StrokeJob{&cx_, r_.warnings, surface, m, clip.get(), w, h, opacity}, el);
  }
  const bool boxed = !el.kind.is<K::Svg>() && !el.kind.is<K::Text>() && !el.kind.is<K::Vector>() && !line;
  if (other && !line && !other->head().empty() && other->head() != "comp" && other->head() != "inst")
    r_.warnings.insert("unknown element type " + other->head() + " drawn as a frame");
  if (boxed || el.flags.clip) outline = outline_of(el, w, h);
  if (boxed && outline.path) {
    FillCache cache;
    cache.tokens = tokens_.get();
    cache.images = &r_.images;
    cache.inner.cx = &cx_;
    const bool square = !outline.circle && std::ranges::all_of(outline.radii, [](double v) { return v == 0; });
    if (square) cache.rect = pixel_rect(m, w, h);
    size_t first = 0;
    // Fills below the topmost opaque one are skipped, but only where it hides them completely: a
    // box on whole pixels, no clip mask, full opacity. With fills opaque, opaque, translucent, the
    // loop stops at index 1 and fill 0 is not painted.
    if (cache.rect && (!clip || !clip->mask) && opacity >= 1) {
      for (size_t i = el.fills.size(); i-- > 0;) {
        if (fully_opaque(el.fills[i])) {
          first = i;
          break;
        }
      }
    }
    for (size_t i = first; i < el.fills.size(); ++i) {
      paint_fill(r_.warnings, surface, *outline.path, raster::FillRule::NonZero, el.fills[i].paint, m,
                 clip.get(), w, h, opacity, cache);
    }
    paint_element_strokes(StrokeJob{&cx_, r_.warnings, surface, m, clip.get(), w, h, opacity}, el);
  }
  children(el, s, m, outline, clip, w, h);
}

// Queues the children with the clip they need. For a clipping element, a square box on whole
// pixels just narrows the clip rectangle; other outlines need a coverage mask, which costs memory.
void Drawer::children(const doc::Element& el, size_t s, const Affine& m, const Outline& outline,
                      const std::shared_ptr<const Clip>& clip, double w, double h) {
  if (el.children.empty()) return;
  std::shared_ptr<const Clip> inner = clip;
  if (el.flags.clip) {
    if (!outline.path) return;
    const Surface& surface = *surfaces_[s];
    const bool square = !outline.circle && std::ranges::all_of(outline.radii, [](double v) { return v == 0; });
    std::optional<raster::IntRect> px = square ? pixel_rect(m, w, h) : std::nullopt;
    if (!px) {
      // A clip mask lives while the whole subtree is drawn: it is charged to the render, one
      // byte per pixel for the mask and one for the rectangle-limited copy made on first use.
      const raster::IntRect region = surface.bounds();
      std::optional<LiveCharge> charge =
          LiveCharge::take(cx_, r_.warnings, plane_bytes(region.width(), region.height(), 2));
      if (!charge) return;
      std::optional<Clip> c = clip_inside(clip.get(), region, *outline.path, m);
      if (!c) return;
      // Ties the charge to the clip's lifetime: the pointer given to the children shows only the
      // clip but owns both, so the bytes come back when its last holder lets go.
      struct Held {
        Clip clip;
        LiveCharge charge;
      };
      auto held = std::make_shared<Held>(Held{std::move(*c), std::move(*charge)});
      inner = std::shared_ptr<const Clip>(held, &held->clip);
    } else {
      const raster::IntRect r = clip ? clip->rect : surface.bounds();
      const raster::IntRect both = px->intersect(r);
      if (both.is_empty()) return;
      if (both != r) {
        Clip c;
        c.rect = both;
        // Region and mask belong together, as the region says which pixels the mask's rows and
        // columns stand for; only the rectangle shrinks.
        c.region = clip ? clip->region : surface.bounds();
        c.mask = clip ? clip->mask : nullptr;
        c.exact = !c.mask;
        inner = std::make_shared<const Clip>(std::move(c));
      }
    }
  }
  // Pushed last to first, so the first child is popped first and later siblings paint over it. The
  // tokens travel with the task, because tokens_ may belong to another element by the time it
  // runs.
  for (size_t i = el.children.size(); i-- > 0;) {
    Task c{&el.children[i], m, inner, s};
    c.tokens = tokens_;
    stack_.push_back(std::move(c));
  }
}

}  // namespace

// Each call has its own stack and layers above the given surface and returns once the stack is
// empty. Without tokens, the renderer's styles apply with an empty scope.
void Renderer::draw_element(Cx& cx, Surface& surface, const doc::Element& element, const Affine& parent,
                            const Clip* clip, const Tokens* tokens) {
  Drawer(*this, cx, surface, tokens ? *tokens : Tokens{styles ? &*styles : nullptr, {}}).run(element, parent, clip);
}

}  // namespace pelm::soft
