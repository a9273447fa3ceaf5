/*
 * Writes one element of a document, with its subtree, as a standalone SVG. `write_svg` sizes the
 * output, gathers the target's inherited scope and queues it; `run` then works through a stack of
 * steps, where `enter` draws an element's own paint and queues its children, and later steps wrap
 * what they drew. Markup collects in a parallel stack of buffers, so a step that opens a buffer
 * must be matched by one that pops it. Drawing also fills the shared defs, font faces and
 * warnings, which are therefore read only after `run` has ended.
 */
#include "export/svg/writer.h"

#include "base/base64.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "export/internal/numbers.h"
#include "export/source/contain.h"
#include "geom/boolean/budget.h"
#include "geom/shape/outline.h"
#include "geom/vector/network.h"
#include "render_soft/render/geometry.h"
#include "render_soft/styles/tokens.h"

namespace pelm::exporter::svg {

namespace {

using K = doc::ElementKind;

// Takes the top buffer and leaves at least one behind, so callers can write to `buffers.back()`
// straight after the pop. An empty stack gives an empty buffer.
Buffer pop_buffer(std::vector<Buffer>& buffers) {
  Buffer content;
  if (!buffers.empty()) {
    content = std::move(buffers.back());
    buffers.pop_back();
  }
  if (buffers.empty()) buffers.emplace_back();
  return content;
}

// `start_attrs` must carry its own leading space, since nothing separates it from `<g`. The
// content is consumed: it is spliced into `out`.
void write_group(Buffer& out, const std::string& start_attrs, Buffer&& content) {
  out.append("<g" + start_attrs + ">\n");
  out.splice(std::move(content));
  out.append("</g>\n");
}

// Both no blend and an explicit Normal count as not blended, so neither forces a group to be
// isolated.
bool blended(const std::optional<doc::BlendMode>& b) {
  return b && *b != doc::BlendMode::Normal;
}

// Visible paints: fill and stroke layers that are on, a vector's region fills, a text's spans
// with a paint of their own.
size_t paint_count(const doc::Element& el) {
  // Adding `!off` counts 1 for a visible layer and 0 for a hidden one. `enter` compares the total
  // with 2 to learn whether an element without children has paints that can overlap.
  size_t n = 0;
  for (const doc::FillLayer& f : el.fills) n += !f.off;
  for (const doc::StrokeLayer& s : el.strokes) n += !s.off;
  if (const auto* v = el.kind.get_if<K::Vector>()) {
    for (const auto& [r, fills] : v->network->region_fills)
      for (const doc::FillLayer& f : fills) n += !f.off;
  }
  if (el.kind.is<K::Text>()) {
    for (const doc::Span& s : el.spans) n += s.paint.has_value();
  }
  return n;
}

// A visible background-blur fill in the subtree (the element included), or a descendant with a
// blend of its own. Results for the whole subtree are kept in `memo`, so nested opacity groups
// search each element once.
bool blends_with_backdrop(const doc::Element& root,
                          std::unordered_map<const doc::Element*, bool>& memo) {
  if (auto it = memo.find(&root); it != memo.end()) return it->second;
  // A post-order walk on an explicit stack. The flag tells the two visits of an element apart: the
  // first queues its children, the second runs when their results are in the memo.
  std::vector<std::pair<const doc::Element*, bool>> stack{{&root, false}};
  while (!stack.empty()) {
    auto [e, expanded] = stack.back();
    stack.pop_back();
    if (memo.contains(e)) continue;
    const std::vector<const doc::Element*> kids = visible_children(*e);
    if (!expanded) {
      // The element goes back under its children, so it is popped again only after all of them are
      // settled.
      stack.emplace_back(e, true);
      for (const doc::Element* c : kids)
        if (!memo.contains(c)) stack.emplace_back(c, false);
      continue;
    }
    bool found = std::any_of(e->fills.begin(), e->fills.end(), [](const doc::FillLayer& f) {
      return !f.off && f.paint.is<doc::Paint::BackgroundBlur>();
    });
    // A child's own blend counts against its parent here, not in the child's entry. So the blend
    // of `root` itself is left out of the answer, and `enter` tests that one separately.
    for (const doc::Element* c : kids) found = found || blended(c->blend) || memo[c];
    memo[e] = found;
  }
  return memo[&root];
}

// Reports the properties that the drawing code leaves out or simplifies. `enter` calls it once it
// knows the element is not hidden, so hidden elements raise none of these.
void property_warnings(W& w, const doc::Element& el) {
  if (el.rare->skew) w.warn("skew(...) not rendered yet: ignored");
  if (el.rare->path) w.warn("path:d(...) contours not rendered yet: ignored");
  const bool layer_blend =
      std::any_of(el.fills.begin(), el.fills.end(), [](const auto& f) { return f.blend.has_value(); }) ||
      std::any_of(el.strokes.begin(), el.strokes.end(), [](const auto& s) { return s.blend.has_value(); });
  if (layer_blend)
    w.warn("per-layer blend(...) on fills / strokes not rendered yet: drawn as normal");
  if (const auto* t = el.kind.get_if<K::Text>()) {
    const doc::TextStyle& s = *t->style;
    if (s.paragraph_spacing || s.paragraph_indent || s.list || s.list_spacing || s.features)
      w.warn("text ps/pi/li/lsp/feat not rendered yet: ignored");
  }
  if (el.kind.is<K::Instance>()) w.warn("inst(...) masters are not resolved: drawn as a frame of its rows");
  if (el.kind.is<K::Clone>()) w.warn("clone(...) sources are not resolved: drawn as a frame");
  for (const doc::Effect& e : el.effects) {
    if (const auto* b = e.get_if<doc::Effect::LayerBlur>()) {
      if (b->params.opacity || b->params.blend)
        w.warn("eblur(...) o()/blend() not rendered yet: plain blur drawn");
    }
  }
  // Looks through all children rather than `visible_children`, which drops the override rows this
  // warning is about.
  for (const doc::Element& c : el.children) {
    if (c.rare->override_target) w.warn("instance override rows are not resolved: skipped");
  }
}

// A box outline that covers an area: none for a missing, empty or zero-width or zero-height box
// (such a box draws nothing and clips everything away).
std::optional<geom::Path> box_outline(const geom::Radii& r, double w, double h) {
  // The negated comparisons also turn away NaN, which `w <= 0` would let through.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  std::optional<geom::Path> p = geom::box_path(r, w, h);
  if (!p || p->is_empty()) return std::nullopt;
  return p;
}

// Keeps the layer order, which is also the paint order. The pointers lead into the caller's
// storage, so the result must not outlive the element's fills.
std::vector<const doc::FillLayer*> visible_fills(std::span<const doc::FillLayer> fills) {
  std::vector<const doc::FillLayer*> v;
  for (const doc::FillLayer& f : fills)
    if (!f.off) v.push_back(&f);
  return v;
}

}  // namespace

// The layout is held by address, so it must live as long as the writer. In `write_svg` the
// prepared target owns it or refers to it for the whole export.
W::W(Source& source_, const doc::layout::Layout& layout_, SvgOptions options_, double width_,
     double height_)
    : source(source_), layout(&layout_), options(std::move(options_)), width(width_), height(height_) {}

// Resolves a bound number against the document's styles and the given scope. A null scope reads as
// a default one, and missing styles are passed on as a null pointer. Anything the resolver reports
// lands in this export's own warnings.
std::optional<double> W::num(const doc::Bound<double>& bound, const Scope& scope) {
  const soft::Tokens t{source.styles ? &*source.styles : nullptr, scope ? *scope : doc::ds::DsScope{}};
  return soft::num(warnings, t, bound);
}

doc::Color W::color(const doc::ColorSpec& spec, const Scope& scope) {
  const soft::Tokens t{source.styles ? &*source.styles : nullptr, scope ? *scope : doc::ds::DsScope{}};
  return soft::color(warnings, t, spec);
}

// With the ids option off the result is empty, so callers can merge it without a check. An empty
// name is left out rather than written as an empty `data-name`.
Attrs W::id_attrs(const doc::Element& el) const {
  Attrs a;
  if (!options.ids) return a;
  a.set("data-id", el.id.to_string());
  if (el.name && !el.name->empty()) a.set("data-name", std::string(*el.name));
  return a;
}

Affine local_transform(const doc::layout::Placement& p, const doc::Element& el) {
  // The CPU renderer's own transform, so that both place every element alike.
  const soft::Affine m = soft::local_transform(p, el);
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// Applies the same three exclusions as the first line of `enter`; keep the two in step, because
// masks and booleans count and pick children from this list. The pointers are to the element's own
// children, so the document must stay unchanged while they are used.
std::vector<const doc::Element*> visible_children(const doc::Element& el) {
  std::vector<const doc::Element*> v;
  v.reserve(el.children.size());
  for (const doc::Element& c : el.children)
    if (!c.flags.hidden && !c.rare->override_target && !c.kind.is<K::Directive>()) v.push_back(&c);
  return v;
}

std::vector<const doc::Effect*> drawable_effects(const doc::Element& el) {
  std::vector<const doc::Effect*> v;
  for (const doc::Effect& e : el.effects) {
    // An effect of a kind not tested here has no switch that this code reads, so it stays on.
    bool on = true;
    if (const auto* s = e.get_if<doc::Effect::Shadow>()) on = !s->params.off;
    else if (const auto* g = e.get_if<doc::Effect::OuterGlow>()) on = !g->params.off;
    else if (const auto* b = e.get_if<doc::Effect::LayerBlur>()) on = !b->params.off;
    if (on) v.push_back(&e);
  }
  return v;
}

std::string filter_region(const Box& r) {
  return region_attrs("filterUnits", r, "color-interpolation-filters");
}

// Limits a region, given in the coordinates that `m` maps to the canvas, to the canvas plus a
// margin around it, so that a huge element does not ask for a huge filter or mask area.
Box W::clamp_region(const Box& region, const Affine& m) const {
  const std::optional<Affine> inv = matrix::invert(m);
  // Without an inverse the canvas cannot be brought into local coordinates, so the region is
  // returned as it came. The same happens below when the canvas has no area, as with the 0 by 0
  // writer in `root_extents`.
  if (!inv) return region;
  const std::optional<Box> v = matrix::map_bounds(*inv, {0, 0, width, height});
  if (!v || !((*v)[2] > (*v)[0]) || !((*v)[3] > (*v)[1])) return region;
  const double g = (*v)[2] - (*v)[0];
  const Box allowed{(*v)[0] - g, (*v)[1] - g, (*v)[2] + g, (*v)[3] + g};
  const Box r{std::max(region[0], allowed[0]), std::max(region[1], allowed[1]),
              std::min(region[2], allowed[2]), std::min(region[3], allowed[3])};
  // The region lies wholly outside the allowed area. A zero-size box at the canvas corner is
  // returned, because crossed edges would give a negative width or height.
  if (!(r[2] >= r[0]) || !(r[3] >= r[1])) return {(*v)[0], (*v)[1], (*v)[0], (*v)[1]};
  return r;
}

// Reduces the effects to at most one blur and a list of shadows and glows in their original order.
// Effects that would leave no mark are dropped here, so an empty plan means that no filter is
// needed.
W::EffectPlan W::effect_plan(const std::vector<const doc::Effect*>& effects, const Scope& scope) {
  EffectPlan plan;
  for (const doc::Effect* e : effects) {
    std::optional<double> blur;
    if (const auto* lb = e->get_if<doc::Effect::LayerBlur>()) blur = lb->radius.value_or(4);
    else if (const auto* eb = e->get_if<doc::Effect::ElementBlur>()) blur = eb->radius;
    if (blur) {
      // The first blur with a positive finite radius wins and later ones are ignored. SVG takes a
      // standard deviation, which is half the radius: a layer blur with no radius uses 4 and gives
      // 2.
      if (!plan.blur && std::isfinite(*blur) && *blur > 0) plan.blur = *blur / 2;
      continue;
    }
    // Whatever is neither a blur nor a glow is read as a shadow through an unchecked pointer, so a
    // new kind of effect needs its own branch before this point.
    const bool glow = e->is<doc::Effect::OuterGlow>();
    const doc::EffectParams& p = glow ? e->get_if<doc::Effect::OuterGlow>()->params
                                      : e->get_if<doc::Effect::Shadow>()->params;
    const doc::Color c = p.color ? color(*p.color, scope)
                                 : (glow ? doc::Color{255, 255, 255, 255} : doc::Color{0, 0, 0, 255});
    double op = 1;
    if (p.opacity) op = num(*p.opacity, scope).value_or(1);
    // Written as a negation so that NaN becomes 0 too, and the effect is then skipped. For a color
    // alpha of 128 and an opacity of 0.5, `alpha` comes to about 0.251.
    if (!(op >= 0)) op = 0;
    const double alpha = c.a / 255.0 * std::min(op, 1.0);
    if (!(alpha > 0)) continue;
    ShadowSpec s;
    s.alpha = alpha;
    s.color = c;
    // A glow has no direction, so its offsets stay at the defaults of the spec and any x or y it
    // carries is not read.
    if (!glow) {
      s.dx = p.x && std::isfinite(*p.x) ? *p.x : 0;
      s.dy = p.y && std::isfinite(*p.y) ? *p.y : 0;
    }
    s.spread = p.spread && std::isfinite(*p.spread) ? *p.spread : 0;
    if (s.spread != 0)
      warn("shadow / glow spread is a square feMorphology in SVG (render-soft spreads by "
           "Euclidean distance): rounded corners of the spread differ");
    // Half the blur radius, as for blurs: a blur of 8 gives 4. Negative and non-finite values
    // become 0, a hard edge.
    s.std = p.blur && std::isfinite(*p.blur) ? std::max(*p.blur, 0.0) / 2 : 0;
    // A glow without a blend of its own uses Screen, while a shadow uses none. Normal is then
    // cleared, so that a set blend means a real one; `close_open` relies on this when it chooses
    // the layered form.
    s.blend = p.blend ? p.blend : (glow ? std::optional(doc::BlendMode::Screen) : std::nullopt);
    if (s.blend == doc::BlendMode::Normal) s.blend.reset();
    plan.specs.push_back(s);
  }
  return plan;
}

// Finishes an element once its paint and children are in the top buffer. It writes one of three
// forms: a filtered copy per shadow under the content, one filter around everything, or a plain
// group.
void W::close_open(Open& o, std::vector<Buffer>& buffers) {
  // Undoes the count made in `enter`. It comes before the return for empty content, so that
  // `depth` stays balanced for elements that drew nothing.
  if (o.counted && depth > 0) --depth;
  Buffer content = pop_buffer(buffers);
  if (content.empty()) return;
  Attrs a = id_attrs(*o.element);
  const std::optional<std::string> t = transform(o.local);
  if (t) a.set("transform", *t);
  Attrs style;
  if (o.blend) style.css("mix-blend-mode", std::string(blend_css(static_cast<size_t>(*o.blend))));
  if (o.isolate) style.css("isolation", "isolate");
  std::optional<Box> b;
  // Measured with the element's local transform, so the box is in the parent's coordinates, the
  // space the filters are written in. If there is no box, or it cannot be mapped to the canvas,
  // the effects are left out and the plain group is written.
  if (!o.effects.empty()) b = bounds(Measure::Content, *o.element, o.local, o.scope);
  std::optional<Box> d;
  if (b) d = matrix::map_bounds(o.parent, *b);
  if (b && d) {
    EffectPlan plan = effect_plan(o.effects, o.scope);
    // The square root of the determinant is the parent's average scale: a parent that doubles both
    // axes has determinant 4 and scale 2.
    const double s = std::sqrt(std::abs(matrix::det(o.parent)));
    if (drop_undrawable(plan.specs, o.parent, s, *d))
      warn("shadow / glow too large to draw (blur, spread or offset past render-soft's limits): skipped");
    // Looked up after `drop_undrawable`, so a shadow that was dropped cannot force the layered
    // form.
    const bool own_blend = std::any_of(plan.specs.begin(), plan.specs.end(),
                                       [](const ShadowSpec& sp) { return sp.blend.has_value(); });
    Buffer& out = buffers.back();
    // A filter result is blended as one image, so shadows with different blends need separate
    // groups. The form is used only when the element has no blend, blur or partial opacity, since
    // each of those must apply to content and shadows together.
    if (!plan.specs.empty() && !o.blend && !plan.blur && o.opacity >= 1 && own_blend) {
      // Layered: each shadow its own filtered copy of the content, blending on its own.
      const std::string cid = "c" + std::to_string(defs.next());
      for (const ShadowSpec& sp : plan.specs) {
        Attrs g;
        g.set("filter", "url(#" + effect_filter({sp}, false, std::nullopt, *b, o.parent) + ")");
        if (sp.blend) g.css("mix-blend-mode", std::string(blend_css(static_cast<size_t>(*sp.blend))));
        out.append("<g" + g.display() + ">\n<use href=\"#" + cid + "\" xlink:href=\"#" + cid + "\"/>\n</g>\n");
      }
      Attrs c;
      // The id sits on the same group as the transform, so each `<use>` draws the content already
      // placed in the parent's coordinates, where its filter applies.
      c.set("id", cid);
      c.merge(a);
      c.css("isolation", "isolate");
      write_group(out, c.display(), std::move(content));
      return;
    }
    if (!plan.specs.empty() || plan.blur) {
      // One filter in the parent's coordinates, outside the element's transform.
      Attrs outer = id_attrs(*o.element);
      outer.set("filter", "url(#" + effect_filter(plan.specs, true, plan.blur, *b, o.parent) + ")");
      // SVG applies a group's opacity after its filter, so the shadows fade together with the
      // element.
      if (o.opacity < 1) outer.set("opacity", svg::num(std::max(o.opacity, 0.0), 6));
      outer.merge(style);
      Buffer inner;
      write_group(inner, t ? " transform=\"" + *t + "\"" : std::string(), std::move(content));
      write_group(out, outer.display(), std::move(inner));
      return;
    }
  }
  if (o.opacity < 1) a.set("opacity", svg::num(std::max(o.opacity, 0.0), 6));
  a.merge(style);
  write_group(buffers.back(), a.display(), std::move(content));
}

// Runs until no step is left. Nested elements are queued instead of entered recursively, so deep
// nesting grows the two vectors and not the call stack.
void W::run(std::vector<Step>& steps, std::vector<Buffer>& buffers) {
  while (!steps.empty()) {
    // Moved out before it is handled, because the handlers push to `steps` and a reference into
    // the vector could be left dangling when it grows.
    Step step = std::move(steps.back());
    steps.pop_back();
    if (auto* e = std::get_if<Step::Enter>(&step.v)) {
      enter(*e->element, e->parent, e->scope, steps, buffers);
    } else if (auto* c = std::get_if<Step::Clip>(&step.v)) {
      if (depth > 0) --depth;
      // The buffer opened in `enter` with this clip holds only the children. The wrapped result
      // goes into the element's group, after the element's own paint.
      Buffer content = pop_buffer(buffers);
      if (!content.empty())
        write_group(buffers.back(), " clip-path=\"url(#" + c->id + ")\"", std::move(content));
    } else if (auto* g = std::get_if<Step::Group>(&step.v)) {
      Buffer content = pop_buffer(buffers);
      if (!content.empty()) write_group(buffers.back(), g->attrs.display(), std::move(content));
    } else if (auto* m = std::get_if<Step::Mask>(&step.v)) {
      std::string content;
      if (!buffers.empty()) {
        // The mask element has been drawn into its own buffer by now. It becomes a definition
        // rather than visible markup, so it is flattened to text for `def`.
        content = std::move(buffers.back()).flat();
        buffers.pop_back();
      }
      if (buffers.empty()) buffers.emplace_back();
      const char* type = m->luminance ? "luminance" : "alpha";
      std::string attrs = std::string(" mask-type=\"") + type + "\" style=\"mask-type:" + type + "\"";
      attrs += mask_region(m->region);
      const std::string id = def("m", "mask", attrs, content);
      // Only now is the masked content queued, since its group has to name the id that the
      // definition just received.
      mask_content(Attrs{}.with("mask", "url(#" + id + ")"), m->content, m->world, m->scope, steps,
                   buffers);
    } else {
      // What remains must be the closing step of an element. `std::get` throws for any other
      // alternative, so a new kind of step needs a branch above.
      close_open(*std::get<std::unique_ptr<Open>>(step.v), buffers);
    }
  }
}

// Draws one element into a new buffer and queues what must follow: its closing step at the bottom,
// then a clip or mask, then the children. Each return before the closing step is pushed leaves
// `steps`, `buffers` and `depth` as they were.
void W::enter(const doc::Element& el, const Affine& parent, const Scope& scope,
              std::vector<Step>& steps, std::vector<Buffer>& buffers) {
  if (el.flags.hidden || el.rare->override_target || el.kind.is<K::Directive>()) return;
  property_warnings(*this, el);
  const doc::layout::Placement* p = layout->get(el.id);
  if (!p) {
    warn("element " + el.id.to_string() + " has no layout: skipped");
    return;
  }
  const Affine local = local_transform(*p, el);
  const Affine wld = matrix::mul(parent, local);
  // An overflowing or NaN transform drops the element and everything below it, as no usable
  // coordinates could be written.
  if (!matrix::finite(wld)) return;
  Affine open_local = local, open_parent = parent;
  // Only the first element that gets this far, the export target, takes the root shift. It is
  // folded into the group's own transform, because no outer group carries it. With a target laid
  // out at 40, 25, the shift of -40, -25 cancels that position.
  if (root_transform) {
    open_local = matrix::mul(*root_transform, local);
    open_parent = matrix::IDENTITY;
    root_transform.reset();
  }
  // Scopes are immutable and shared. A new one is made only when the element changes it, and its
  // children then inherit that one.
  const Scope sc = el.rare->ds ? std::make_shared<const doc::ds::DsScope>(scope->enter(*el.rare->ds)) : scope;
  double opacity = 1;
  if (el.opacity) opacity = num(*el.opacity, sc).value_or(1);
  // Must come before the clamp, which would pass NaN through.
  if (std::isnan(opacity)) opacity = 1;
  opacity = std::clamp(opacity, 0.0, 1.0);
  // A fully transparent element is skipped with its subtree, before any buffer or step exists for
  // it.
  if (!(opacity > 0)) return;

  // With one paint and no children there is nothing inside the group to overlap or blend, so
  // isolation on request is left off and partial opacity is not counted in `depth`.
  const bool needs_group = !el.children.empty() || paint_count(el) >= 2;
  std::vector<const doc::Effect*> effects = drawable_effects(el);
  bool isolate = false, counted = false;
  if (blended(el.blend) || !effects.empty()) {
    // Tested before this element can add to `depth`, so only enclosing groups count.
    if (blended(el.blend) && depth > 0)
      warn("element " + el.id.to_string() +
           ": its blend mode composites within an enclosing SVG group isolated by a clip, mask "
           "or opacity (render-soft blends with everything beneath)");
    isolate = true;
  } else if (el.flags.isolate) {
    isolate = needs_group;
  } else if (opacity < 1 && needs_group) {
    if (blends_with_backdrop(el, backdrop_memo))
      warn("element " + el.id.to_string() +
           ": partial opacity over descendants that blend with or blur their backdrop: SVG fades "
           "the group in isolation (render-soft fades its pass-through result)");
    ++depth;
    counted = true;
  }
  auto open = std::make_unique<Open>();
  open->effects = std::move(effects);
  open->element = &el;
  open->scope = sc;
  open->local = open_local;
  open->parent = open_parent;
  open->opacity = opacity;
  open->isolate = isolate;
  open->counted = counted;
  if (blended(el.blend)) open->blend = el.blend;
  // Pushed before any clip, mask or child step, so it is popped last, when the whole content of
  // the element is in the buffer opened on the next line.
  steps.push_back(Step{std::move(open)});
  buffers.emplace_back();
  world = wld;

  const double w = p->local.w, h = p->local.h;
  std::string own;
  std::optional<Shape> own_shape;
  const std::vector<const doc::FillLayer*> fills = visible_fills(el.fills);
  // Markup goes to `own`, not to the buffer, so that it can be placed as one piece before the
  // children. Layers are drawn in list order, each over the one before.
  const auto fill_all = [&](const Shape& s, const std::vector<const doc::FillLayer*>& layers) {
    for (const doc::FillLayer* f : layers) fill(own, s, f->paint, sc, w, h, 1);
  };
  // Draws the element as its layout box or as the ellipse within it. A box without area draws
  // nothing and leaves `own_shape` unset; otherwise the shape is kept, so that a clip further down
  // can use the same outline.
  const auto boxed = [&](bool ellipse) {
    if (ellipse) {
      std::optional<geom::Path> outline = geom::ellipse_path(w, h);
      if (!outline || outline->is_empty()) return;
      Shape s(Box{0, 0, w, h}, Shape::Ellipse{w, h});
      fill_all(s, fills);
      strokes(own, el.strokes, s, geom::StrokeSource{*outline, {}}, true, std::nullopt, w, h, sc);
      own_shape = std::move(s);
      return;
    }
    const geom::Radii r = radii(el, sc);
    std::optional<geom::Path> outline = box_outline(r, w, h);
    if (!outline) return;
    Shape s = Shape::rounded_box(r, *outline, w, h);
    fill_all(s, fills);
    strokes(own, el.strokes, s, geom::StrokeSource{*outline, {}}, true, r, w, h, sc);
    own_shape = std::move(s);
  };
  bool enter_children = true;
  if (el.kind.is<K::Frame>() || el.kind.is<K::Group>() || el.kind.is<K::AutoLayout>() ||
      el.kind.is<K::Rect>() || el.kind.is<K::Instance>() || el.kind.is<K::Clone>()) {
    boxed(false);
  } else if (const auto* o = el.kind.get_if<K::Other>(); o && o->head() != "line") {
    if (!o->head().empty() && o->head() != "comp" && o->head() != "inst")
      warn("unknown element type \"" + esc(o->head()) + "\" drawn as a frame");
    boxed(false);
  } else if (el.kind.is<K::Circle>()) {
    if (!el.rare->arc && !el.rare->ratio) {
      boxed(true);
    } else {
      const geom::ElementGeom g = geom::element_geom(el.kind, {0, 0, 0, 0}, el.rare->arc ? std::optional(*el.rare->arc) : std::nullopt,
                                                     el.rare->ratio.has_value(), el.rare->caps, std::nullopt, w, h,
                                                     el.rare->ratio.value_or(0));
      if (!g.fills.empty() && !g.fills.front().is_empty()) {
        Shape s = Shape::path(g.fills.front());
        fill_all(s, fills);
        own_shape = std::move(s);
      }
      // An arc or ring may have a stroke but no area to fill. The stroke's own path then stands in
      // as the shape handed to `strokes`.
      if (g.stroke)
        strokes(own, el.strokes, own_shape ? *own_shape : Shape::path(g.stroke->path), g.stroke, g.closed,
                std::nullopt, w, h, sc);
    }
  } else if (el.kind.is<K::Text>()) {
    text(own, el, wld, sc, w, h);
  } else if (const auto* v = el.kind.get_if<K::Vector>()) {
    const geom::VectorGeom vg(*v->network);
    // Fills set on single regions are drawn first, so the fills of the whole vector, further down,
    // lie over them. A region number without a path skips only its own layers.
    for (const auto& [region, layers] : v->network->region_fills) {
      std::optional<geom::Path> rp = vg.region_path(region);
      if (!rp) {
        warn("vector " + el.id.to_string() + ": vr(r" + std::to_string(region) + ") names no region");
        continue;
      }
      fill_all(Shape::path(*rp), visible_fills(layers));
    }
    if (!fills.empty()) {
      std::vector<geom::Path> paths;
      for (size_t r : geom::solid_regions(*v->network))
        if (std::optional<geom::Path> rp = vg.region_path(r)) paths.push_back(std::move(*rp));
      // Several regions are filled as one shape, so a paint runs across all of them instead of
      // starting again in each. With no solid region at all, the fill falls back to the area
      // outlined by the edges.
      if (paths.size() >= 2) {
        fill_all(Shape::many(paths), fills);
      } else if (paths.size() == 1) {
        fill_all(Shape::path(paths.front()), fills);
      } else if (std::optional<std::pair<geom::Path, bool>> edge = vg.edge_path()) {
        geom::Path ep = std::move(edge->first);
        // The nonzero rule keeps areas filled where the edge path overlaps itself in the same
        // direction; even-odd would leave holes there.
        ep.even_odd = false;
        fill_all(Shape::path(ep), fills);
      }
    }
    if (std::any_of(el.strokes.begin(), el.strokes.end(), [](const auto& s) { return !s.off; })) {
      if (auto src = geom::vector_stroke(vg, el.rare->caps))
        strokes(own, el.strokes, Shape::path(src->first.path), src->first, src->second, std::nullopt, w, h, sc);
    }
  } else if (el.kind.is<K::Svg>()) {
    warn("svg(...) elements are not exported: skipped");
  } else if (el.kind.is<K::Line>() || el.kind.is<K::Other>()) {
    if (std::optional<geom::LineGeom> lg = line_geom(el)) {
      const geom::ElementGeom g =
          geom::element_geom(el.kind, {0, 0, 0, 0}, std::nullopt, false, el.rare->caps, lg, w, h, 0);
      for (const geom::Path& fp : g.fills) fill_all(Shape::path(fp), fills);
      if (g.stroke)
        strokes(own, el.strokes, Shape::path(g.stroke->path), g.stroke, g.closed, std::nullopt, w, h, sc);
    }
  } else if (const auto* b = el.kind.get_if<K::Boolean>()) {
    // The children are only operands. Their outlines go into the result, which takes this
    // element's fills and strokes, so they must not be drawn again as elements.
    enter_children = false;
    std::vector<geom::Operand> ops;
    for (const doc::Element* c : visible_children(el))
      if (std::optional<geom::Operand> op = operand(*c, false, sc)) ops.push_back(std::move(*op));
    // Taken before the operands are moved into the tree, because the warning still needs the
    // number.
    const size_t count = ops.size();
    const geom::Operand tree = geom::Operand::op(b->op, std::move(ops));
    const double tolerance = boolean_tolerance(tree);
    geom::BooleanBudget budget(tree, tolerance);
    // No value means that the budget stopped the evaluation. The element is then drawn from
    // `union_outline` of the same tree, with a warning, so it does not vanish.
    std::optional<geom::Shapes> area = geom::evaluate_until(tree, budget.cancel(), tolerance);
    if (!area) warn(geom::too_complex_warning(count));
    const geom::Path result = area ? geom::to_path(*area) : geom::union_outline(tree, tolerance);
    if (!result.is_empty()) {
      Shape s = Shape::path(result);
      fill_all(s, fills);
      strokes(own, el.strokes, s, geom::StrokeSource{result, {}}, true, std::nullopt, w, h, sc);
    }
  } else if (const auto* mk = el.kind.get_if<K::Mask>()) {
    // The last visible child is the mask and the ones before it are the content. With fewer than
    // two visible children nothing is drawn. Without a mode the mask's outline becomes a clip
    // path; with one, its drawn alpha or luminance is used.
    enter_children = false;
    const std::vector<const doc::Element*> kids = visible_children(el);
    if (kids.size() >= 2) {
      const doc::Element& mask = *kids.back();
      const std::vector<const doc::Element*> content(kids.begin(), kids.end() - 1);
      if (!mk->mode) {
        if (std::optional<geom::Operand> op = operand(mask, true, sc)) {
          const geom::Path clip = geom::to_path(geom::evaluate(*op, boolean_tolerance(*op)));
          if (!clip.is_empty()) {
            const std::string id = clip_def(Shape::path(clip));
            buffers.back().append(std::move(own));
            // A moved-from string has no promised value, and the check after the branches would
            // append whatever was left in it.
            own.clear();
            mask_content(Attrs{}.with("clip-path", "url(#" + id + ")"), content, wld, sc, steps, buffers);
          }
        }
      } else {
        std::optional<Box> mb = bounds(Measure::Element, mask, matrix::IDENTITY, sc);
        std::optional<Box> cb;
        for (const doc::Element* c : content) {
          if (std::optional<Box> b2 = bounds(Measure::Element, *c, matrix::IDENTITY, sc))
            cb = cb ? Box{std::min((*cb)[0], (*b2)[0]), std::min((*cb)[1], (*b2)[1]),
                          std::max((*cb)[2], (*b2)[2]), std::max((*cb)[3], (*b2)[3])}
                    : *b2;
        }
        if (mb && cb) {
          // Only where mask and content overlap can anything show. For a mask from 0 to 100 and
          // content from 40 to 160 the overlap is 40 to 100, and the padding of 2 makes it 38 to
          // 102. If either has no bounds, nothing is queued.
          const Box x{std::max((*mb)[0], (*cb)[0]), std::max((*mb)[1], (*cb)[1]),
                      std::min((*mb)[2], (*cb)[2]), std::min((*mb)[3], (*cb)[3])};
          if (x[2] >= x[0] && x[3] >= x[1]) {
            const Box region = clamp_region({x[0] - 2, x[1] - 2, x[2] + 2, x[3] + 2}, wld);
            buffers.back().append(std::move(own));
            own.clear();
            // The mask step goes under the mask element's enter step, with a new buffer between
            // them. The element is thus drawn into that buffer first, and the mask step then finds
            // it on top.
            steps.push_back(Step{Step::Mask{content, sc, region, wld,
                                            *mk->mode == doc::MaskMode::Luminance}});
            buffers.emplace_back();
            steps.push_back(Step{Step::Enter{&mask, sc, wld}});
          }
        }
      }
    }
    world = wld;
  }
  // The element's own markup goes first in its group; `buffers.back()` is the group's buffer
  // unless a mask pushed its own (then `own` was already moved there).
  if (!own.empty()) buffers.back().append(std::move(own));
  if (!enter_children) return;
  const std::vector<const doc::Element*> kids = visible_children(el);
  if (kids.empty()) return;
  // The clip covers the children only: the element's own paint is already in the outer buffer, so
  // its strokes may reach beyond the outline.
  if (el.flags.clip) {
    Shape clip_shape;
    if (own_shape) {
      clip_shape = std::move(*own_shape);
    } else {
      const geom::Radii r = radii(el, sc);
      std::optional<geom::Path> outline = box_outline(r, w, h);
      // A box without area clips everything away, so the children are not queued. The closing step
      // is in place already and still finishes the element.
      if (!outline) return;
      clip_shape = Shape::rounded_box(r, *outline, w, h);
    }
    const std::string id = clip_def(clip_shape);
    // Counted so that a blended child can warn that it meets only the clipped group. The clip step
    // in `run` takes it off again.
    ++depth;
    steps.push_back(Step{Step::Clip{id}});
    buffers.emplace_back();
  }
  // Pushed last to first, because the stack returns them in reverse: the first child is drawn
  // first and ends up beneath its siblings.
  for (size_t i = kids.size(); i-- > 0;) steps.push_back(Step{Step::Enter{kids[i], sc, wld}});
}

std::expected<Exported, ExportError> write_svg(Source& source, const ExportTarget& target,
                                               const SvgOptions& options) {
  std::expected<Prepared, ExportError> prepared = source.prepare(target);
  if (!prepared) return std::unexpected(prepared.error());
  const double w = prepared->rect.w, h = prepared->rect.h;
  if (!(std::isfinite(w) && w > 0) || !(std::isfinite(h) && h > 0))
    return std::unexpected(
        ExportError::Invalid{"the target is empty (" + number_text(w) + "x" + number_text(h) + ")"});
  // The reported size is whole pixels in 32 bits, so a scale whose output does not fit is refused
  // as the raster road refuses it, rather than writing a size that is not the one reported.
  for (const double side : {std::ceil(w * options.scale), std::ceil(h * options.scale)}) {
    if (!(side <= 4294967295.0))
      return std::unexpected(ExportError::Invalid{"output size " + integer_text(side) + " px is out of range"});
  }
  W wr(source, *prepared->layout, options, w, h);
  // Warnings already held by the source come first, followed by those raised while drawing.
  for (const std::string& s : source.warnings) wr.warn(s);

  const auto chain = Source::chain(prepared->doc->roots, prepared->target);
  if (!chain) return std::unexpected(ExportError::NoElement{prepared->target});
  auto scope = std::make_shared<const doc::ds::DsScope>();
  // Only the scopes of the ancestors are gathered, since the target is exported without their
  // transforms, clips or opacity. The loop stops before the target itself, whose scope `enter`
  // adds; including it here would enter it twice.
  for (size_t i = 0; i + 1 < chain->size(); ++i)
    if ((*chain)[i]->rare->ds) scope = std::make_shared<const doc::ds::DsScope>(scope->enter(*(*chain)[i]->rare->ds));
  const doc::Element& el = *chain->back();
  const doc::layout::Placement* p = prepared->layout->get(el.id);
  if (!p)
    return std::unexpected(ExportError::Render{"element " + el.id.to_string() + " has no layout"});
  // Shifts the target's layout position to the origin of the view box.
  const Affine root{1, 0, 0, 1, -p->local.x, -p->local.y};
  wr.root_transform = root;
  std::vector<Step> steps;
  steps.push_back(Step{Step::Enter{&el, scope, root}});
  // Starts with one buffer, the document level. Pushes and pops balance, so after `run` it is the
  // one left and holds the whole content.
  std::vector<Buffer> buffers(1);
  wr.run(steps, buffers);
  std::string content = std::move(buffers.back()).flat();

  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  doc += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  // Scale changes only the outer size; all coordinates stay in document units. A 100 by 50 target
  // at scale 2 gets width 200 and height 100 with a view box of 100 by 50.
  attr_num(doc, "width", w * options.scale);
  attr_num(doc, "height", h * options.scale);
  doc += " viewBox=\"0 0 ";
  num_into(doc, w, 3);
  doc += ' ';
  num_into(doc, h, 3);
  doc += "\">\n";
  // Each face live text names, once, as an @font-face rule of the family every run names.
  std::string fonts;
  if (options.embed_fonts) {
    // The faces were collected while text was drawn, so this must follow `run`, although the rules
    // are written ahead of the content.
    for (size_t key : wr.faces) {
      const text::fonts::Face* face = source.renderer.fonts().face(key);
      if (!face) continue;
      fonts += "@font-face{font-family:'Inter';font-style:normal;font-weight:" + std::to_string(face->weight) +
               ";src:url(data:font/ttf;base64,";
      base::base64_into(fonts, face->data);
      fonts += ") format('truetype');}\n";
    }
  }
  if (!fonts.empty() || !wr.defs.text().empty()) {
    doc += "<defs>\n";
    if (!fonts.empty()) doc += "<style type=\"text/css\"><![CDATA[\n" + fonts + "]]></style>\n";
    doc += wr.defs.text();
    doc += "</defs>\n";
  }
  // Written before the content so that it lies beneath it, in view box units, which is why it is
  // not scaled.
  if (options.background) {
    doc += "<rect";
    attr_num(doc, "width", w);
    attr_num(doc, "height", h);
    doc += " fill=\"" + hex(*options.background) + "\"";
    doc += opacity_attr("fill-opacity", options.background->a / 255.0);
    doc += "/>\n";
  }
  doc += content;
  doc += "</svg>\n";
  // Rounds up to whole pixels, so a side of 50.1 is reported as 51. The bounds guard the cast, as
  // converting a double outside the 32-bit range is undefined.
  const auto px = [](double v) {
    const double c = std::ceil(v);
    return c >= 4294967295.0 ? UINT32_MAX : c > 0 ? static_cast<uint32_t>(c) : 0u;
  };
  Exported out;
  out.bytes.assign(doc.begin(), doc.end());
  out.warnings = wr.warnings.take();
  out.width = px(w * options.scale);
  out.height = px(h * options.scale);
  return out;
}

std::expected<Exported, ExportError> export_svg(Source& source, const ExportTarget& target,
                                                const SvgOptions& options) {
  // Refuses zero, negative, infinite and NaN scales before any work is done on the target.
  if (!(std::isfinite(options.scale) && options.scale > 0))
    return std::unexpected(ExportError::Invalid{"scale must be a positive number, got " +
                                                number_text(options.scale)});
  return contain("svg export", [&] { return write_svg(source, target, options); });
}

// Measures each root without drawing it. The result has one entry per root in document order, and
// a root without bounds keeps its place with an empty value. No canvas size is needed, so the
// writer gets 0 by 0.
std::vector<std::pair<doc::Id, std::optional<Box>>> root_extents(Source& source) {
  W wr(source, source.layout, SvgOptions{.scale = 1, .embed_fonts = true, .ids = true}, 0, 0);
  const auto scope = std::make_shared<const doc::ds::DsScope>();
  std::vector<std::pair<doc::Id, std::optional<Box>>> out;
  out.reserve(source.doc.roots.size());
  for (const doc::Element& el : source.doc.roots)
    out.emplace_back(el.id, wr.bounds(Measure::Element, el, matrix::IDENTITY, scope));
  return out;
}

}  // namespace pelm::exporter::svg
