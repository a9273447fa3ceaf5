// The bounds measure: a post-order walk over its own work stack and a stack of partial boxes.
#include <algorithm>
#include <cmath>
#include <variant>

#include "export/svg/writer.h"
#include "geom/stroke/cap.h"
#include "geom/stroke/style.h"
#include "geom/vector/network.h"

namespace pelm::exporter::svg {

namespace {

using K = doc::ElementKind;
using OBox = std::optional<Box>;

// A request to measure one element. For `Measure::Content`, `m` already includes the element's own
// transform; for the other measures it is still the parent's matrix.
struct Visit {
  const doc::Element* el;
  Scope scope;
  Affine m;
  Measure measure;
};
// Waits for the element's content box and grows it by shadows and blur. `parent` leaves out the
// element's own transform.
struct Effects {
  const doc::Element* el;
  Scope scope;
  Affine parent;
};
// Joins the element's own box with the boxes of `n` children. The clip cuts only the children, so
// a stroke outside the clipped area still counts.
struct Combine {
  OBox own;
  int clip = 0;  // 0 none, 1 `clip_box`, 2 an empty clip
  Box clip_box{};
  size_t n = 0;
};
// Waits for the mask's box; the masked content is visited only if that box exists.
struct MaskSource {
  std::vector<const doc::Element*> content;
  Scope scope;
  Affine m;
};
// Joins `n` content boxes and cuts the result to `mask`.
struct MaskContent {
  Box mask;
  size_t n = 0;
};
// Joins `n` operand outlines and grows them by `reach`, which is already in target units.
struct Boolean {
  size_t n = 0;
  double reach = 0;
};
struct Outline {
  OBox own;
  size_t n = 0;
};
using Work = std::variant<Visit, Effects, Combine, MaskSource, MaskContent, Boolean, Outline>;

// No box is the neutral value here. It differs from a box of zero size, which still takes part in
// the union.
OBox unite(const OBox& a, const OBox& b) {
  if (!a) return b;
  if (!b) return a;
  return Box{std::min((*a)[0], (*b)[0]), std::min((*a)[1], (*b)[1]), std::max((*a)[2], (*b)[2]),
             std::max((*a)[3], (*b)[3])};
}

Box grown(const Box& b, double by) { return {b[0] - by, b[1] - by, b[2] + by, b[3] + by}; }

// Gives one length factor for a matrix, the geometric mean of its two scales: 2 by 8 has
// determinant 16 and yields 4.
double scale_of(const Affine& m) { return std::sqrt(std::fabs(matrix::det(m))); }

// A sigma of 2 reaches ceil(6) + 1 = 7. Values up to 0.1, NaN and infinity count as no blur.
double blur_reach(double sigma) {
  return std::isfinite(sigma) && sigma > 0.1 ? std::ceil(3 * sigma) + 1 : 0;
}

bool large(geom::Cap c) { return c == geom::Cap::Arrow || c == geom::Cap::Circle; }
bool large(const std::optional<doc::Cap>& c) {
  return c && (*c == doc::Cap::Arrow || *c == doc::Cap::Circle);
}

// Takes the top `n` boxes off the stack. Children finish in reverse order, which does not matter
// for a union.
OBox take_union(std::vector<OBox>& results, size_t n) {
  OBox u;
  for (size_t i = 0; i < n && !results.empty(); ++i) {
    u = unite(u, results.back());
    results.pop_back();
  }
  return u;
}

bool is_line(const doc::Element& el) {
  if (el.kind.is<K::Line>()) return true;
  const auto* o = el.kind.get_if<K::Other>();
  return o && o->head() == "line";
}

}  // namespace

// Returns the furthest reach of any active stroke layer, in the element's own units. With width 2
// and no miter limit it is 2 · 4 = 8. With a limit of 1 the factor is raised to 1.5, giving 3, but
// an arrow or circle cap lifts it to 3 · 2 = 6.
double W::stroke_extent(const doc::Element& el, const Scope& scope) {
  double reach = 0;
  for (const doc::StrokeLayer& layer : el.strokes) {
    if (layer.off) continue;
    double width = 0;
    if (const auto* u = layer.width.get_if<doc::StrokeWidth::Uniform>()) {
      width = num(u->width, scope).value_or(0);
    } else {
      // Strokes with a width per side use the widest side. The dereference relies on there being
      // no third kind of width.
      const auto& ps = *layer.width.get_if<doc::StrokeWidth::PerSide>();
      for (const auto& s : ps.sides) width = std::max(width, num(s, scope).value_or(0));
    }
    if (!(std::isfinite(width) && width > 0)) continue;
    const double miter =
        layer.miter && *layer.miter >= 1 && std::isfinite(*layer.miter) ? std::max(*layer.miter, 1.5) : 4.0;
    bool big = false;
    // Large ends can come from the layer's style, the element's own caps, the nodes of a vector or
    // a connector's intent; one of them is enough.
    if (const auto caps = geom::StrokeStyle::of(layer, 1).caps) big = large(caps->first) || large(caps->second);
    if (el.rare->caps) big = big || large(el.rare->caps->first) || large(el.rare->caps->second);
    if (const auto* v = el.kind.get_if<K::Vector>()) {
      for (const doc::VNode& n : v->network->nodes)
        if (n.cap && large(geom::cap_from_str(*n.cap))) big = true;
    }
    if (const auto* l = el.kind.get_if<K::Line>()) {
      if (const auto* c = l->spec->get_if<doc::LineSpec::Connector>()) big = big || c->connector.intent.has_value();
    }
    reach = std::max(reach, std::max(width * miter, big ? 3 * width : 0.0));
  }
  return reach;
}

// Each visit must leave exactly one entry on `results`, even if it is empty, because the combining
// steps pop by count. A combining step is pushed before the visits it depends on, so it comes off
// the stack after all of them are done. The explicit stack keeps deep pages from using up the
// thread's call stack.
std::optional<Box> W::bounds(Measure measure, const doc::Element& element, const Affine& matrix,
                             const Scope& scope) {
  std::vector<Work> work;
  std::vector<OBox> results;
  work.push_back(Visit{&element, scope, matrix, measure});
  while (!work.empty()) {
    // The item is moved out first because the pushes below may reallocate `work`, and `v` and its
    // siblings point into the item.
    Work item = std::move(work.back());
    work.pop_back();
    if (auto* v = std::get_if<Visit>(&item)) {
      const doc::Element& el = *v->el;
      const doc::layout::Placement* p = layout->get(el.id);
      if (v->measure != Measure::Content) {
        if (el.flags.hidden || el.rare->override_target || el.kind.is<K::Directive>() || !p) {
          results.emplace_back();
          continue;
        }
        const Affine m = matrix::mul(v->m, local_transform(*p, el));
        // An element with design system settings opens a new scope for itself and its subtree;
        // otherwise the parent's scope is shared.
        const Scope sc = el.rare->ds ? std::make_shared<const doc::ds::DsScope>(v->scope->enter(*el.rare->ds)) : v->scope;
        if (v->measure == Measure::Element) {
          // An opacity that does not resolve, or is NaN, counts as 1. At 0 or below the element
          // and its whole subtree have no box.
          double o = el.opacity ? num(*el.opacity, sc).value_or(1) : 1;
          if (std::isnan(o)) o = 1;
          if (!(std::clamp(o, 0.0, 1.0) > 0)) {
            results.emplace_back();
            continue;
          }
          // Effects go below the content visit on the stack, so they run once its box is ready.
          work.push_back(Effects{&el, sc, v->m});
          work.push_back(Visit{&el, sc, m, Measure::Content});
          continue;
        }
        // The outline of an operand or a clip mask.
        const double w = p->local.w, h = p->local.h;
        // An outline is about shape alone: fills, opacity, effects and clipping play no part, so
        // an unpainted operand still has its box.
        const double r = stroke_extent(el, sc);
        OBox own;
        if (const auto* t = el.kind.get_if<K::Text>()) {
          const auto laid = text_layout(el, *t->style, sc, w, h);
          if (auto ink = text::TextLayout::ink_bounds(laid->layout.glyphs)) own = Box{*ink};
        } else if (const auto* vec = el.kind.get_if<K::Vector>()) {
          own = geom::VectorGeom(*vec->network).bounds();
        } else if (is_line(el)) {
          // Groups, masks, booleans and embedded SVG add no shape of their own, only their
          // children's.
          if (auto lg = line_geom(el)) own = line_bounds(*lg);
        } else if (!el.kind.is<K::Group>() && !el.kind.is<K::Svg>() && !el.kind.is<K::Mask>() &&
                   !el.kind.is<K::Boolean>()) {
          own = Box{0, 0, w, h};
        }
        // The stroke reach is added in the element's units before mapping; the margin of 2 is
        // added after it, in target units.
        if (own) {
          own = matrix::map_bounds(m, grown(*own, r));
          if (own) own = grown(*own, 2);
        }
        work.push_back(Outline{own, el.children.size()});
        // Hidden children are pushed too. They answer with an empty entry, which keeps the count
        // given to `Outline` right.
        for (const doc::Element& c : el.children) work.push_back(Visit{&c, sc, m, Measure::Outline});
        continue;
      }
      // Content: `v->m` already holds the element's transform.
      if (!p) {
        results.emplace_back();
        continue;
      }
      const Affine& m = v->m;
      const double w = p->local.w, h = p->local.h;
      const double r = stroke_extent(el, v->scope);
      const bool painted = std::any_of(el.fills.begin(), el.fills.end(), [](auto& f) { return !f.off; }) ||
                           std::any_of(el.strokes.begin(), el.strokes.end(), [](auto& s) { return !s.off; });
      if (const auto* mk = el.kind.get_if<K::Mask>()) {
        const std::vector<const doc::Element*> kids = visible_children(el);
        if (kids.empty()) {
          results.emplace_back();
          continue;
        }
        // The last visible child is the mask and those before it are the content. With a mode set,
        // the mask is measured as drawn, with opacity and effects; without one, only its outline
        // counts.
        work.push_back(MaskSource{{kids.begin(), kids.end() - 1}, v->scope, m});
        work.push_back(Visit{kids.back(), v->scope, m, mk->mode ? Measure::Element : Measure::Outline});
        continue;
      }
      if (el.kind.is<K::Boolean>()) {
        // The operands' boxes come back in target units, so the stroke reach is scaled here.
        work.push_back(Boolean{el.children.size(), r * scale_of(m)});
        for (const doc::Element& c : el.children) work.push_back(Visit{&c, v->scope, m, Measure::Outline});
        continue;
      }
      OBox own;
      if (const auto* t = el.kind.get_if<K::Text>()) {
        const auto laid = text_layout(el, *t->style, v->scope, w, h);
        // Uses the ink of the glyphs instead of the layout box, so text that runs past its box is
        // still covered.
        if (auto ink = text::TextLayout::ink_bounds(laid->layout.glyphs)) {
          own = matrix::map_bounds(m, grown(Box{*ink}, r));
          if (own) own = grown(*own, 2 * scale_of(m));
        }
      } else if (const auto* vec = el.kind.get_if<K::Vector>()) {
        if (painted || !vec->network->region_fills.empty()) {
          if (auto b = geom::VectorGeom(*vec->network).bounds()) own = matrix::map_bounds(m, grown(*b, r));
        }
      } else if (is_line(el)) {
        // A real line element counts even without paint, while an unknown kind whose head is
        // "line" needs some. Either gets a margin of at least 6 units.
        if (painted || el.kind.is<K::Line>()) {
          if (auto lg = line_geom(el))
            if (auto b = line_bounds(*lg)) own = matrix::map_bounds(m, grown(*b, std::max(r, 6.0)));
        }
      } else if (!el.kind.is<K::Svg>() && painted) {
        own = matrix::map_bounds(m, {-r, -r, w + r, h + r});
      }
      Combine c{own, 0, {}, el.children.size()};
      // If the clip area has no mapped box, the children are dropped altogether; that must not be
      // confused with having no clip.
      if (el.flags.clip) {
        if (OBox cb = matrix::map_bounds(m, {0, 0, w, h})) c.clip = 1, c.clip_box = *cb;
        else c.clip = 2;
      }
      work.push_back(std::move(c));
      for (const doc::Element& ch : el.children) work.push_back(Visit{&ch, v->scope, m, Measure::Element});
    } else if (auto* e = std::get_if<Effects>(&item)) {
      OBox content = std::move(results.back());
      results.pop_back();
      if (content) {
        // Shadows and blur need something to act on, so an empty content box stays empty. A shadow
        // with blur 2, spread 1 and offset (3,−4) reaches 7 + 1 + 4 + 2 = 14; the element's own
        // blur is added to the furthest shadow.
        const EffectPlan plan = effect_plan(drawable_effects(*e->el), e->scope);
        double most = 0;
        for (const ShadowSpec& s : plan.specs)
          most = std::max(most, blur_reach(s.std) + std::fabs(s.spread) +
                                    std::max(std::fabs(s.dx), std::fabs(s.dy)) + 2);
        const double by = (most + (plan.blur ? blur_reach(*plan.blur) : 0)) * scale_of(e->parent);
        if (by > 0) content = grown(*content, by);
      }
      results.push_back(content);
    } else if (auto* c = std::get_if<Combine>(&item)) {
      OBox kids = take_union(results, c->n);
      if (kids && c->clip == 1) {
        const Box& k = *kids;
        const Box x{std::max(k[0], c->clip_box[0]), std::max(k[1], c->clip_box[1]),
                    std::min(k[2], c->clip_box[2]), std::min(k[3], c->clip_box[3])};
        // Boxes that only touch keep a result of zero width or height; only truly separate ones
        // give none.
        kids = x[2] >= x[0] && x[3] >= x[1] ? OBox(x) : std::nullopt;
      } else if (c->clip == 2) {
        kids.reset();
      }
      results.push_back(unite(c->own, kids));
    } else if (auto* ms = std::get_if<MaskSource>(&item)) {
      OBox mask = std::move(results.back());
      results.pop_back();
      // Nothing shows through an empty mask, so the content is not measured at all.
      if (!mask) {
        results.emplace_back();
        continue;
      }
      work.push_back(MaskContent{*mask, ms->content.size()});
      for (const doc::Element* c : ms->content) work.push_back(Visit{c, ms->scope, ms->m, Measure::Element});
    } else if (auto* mc = std::get_if<MaskContent>(&item)) {
      OBox u = take_union(results, mc->n);
      if (u) {
        const Box x{std::max((*u)[0], mc->mask[0]), std::max((*u)[1], mc->mask[1]),
                    std::min((*u)[2], mc->mask[2]), std::min((*u)[3], mc->mask[3])};
        u = x[0] <= x[2] && x[1] <= x[3] ? OBox(x) : std::nullopt;
      }
      results.push_back(u);
    } else if (auto* b = std::get_if<Boolean>(&item)) {
      // The union of the operands is a bound that holds for whichever operation is used, since no
      // boolean result reaches outside its operands.
      OBox u = take_union(results, b->n);
      if (u && b->reach > 0) u = grown(*u, b->reach);
      results.push_back(u);
    } else {
      auto& o = std::get<Outline>(item);
      results.push_back(unite(o.own, take_union(results, o.n)));
    }
  }
  // One entry is left at the end, the box of the starting element in the coordinates that `matrix`
  // maps to.
  return results.empty() ? std::nullopt : results.back();
}

}  // namespace pelm::exporter::svg
