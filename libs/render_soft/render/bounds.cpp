#include "render_soft/render/bounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/vector/network.h"
#include "render_soft/paint/fill.h"
#include "render_soft/paint/stroke.h"
#include "render_soft/render/text_layout.h"

namespace pelm::soft {

namespace {

using K = doc::ElementKind;

bool can_carry_end(const doc::Element& el) {
  auto end = [](const std::optional<doc::Cap>& c) {
    return c && (*c == doc::Cap::Arrow || *c == doc::Cap::Circle);
  };
  if (el.rare->caps && (end(el.rare->caps->first) || end(el.rare->caps->second))) return true;
  // Vector node caps and connector intents are not read here yet: such elements count as able
  // to carry an end, which only widens their bounds.
  return el.kind.is<K::Vector>() || is_line(el);
}

DRect grow(const DRect& r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

std::optional<DRect> hull(const std::optional<DRect>& a, const std::optional<DRect>& b) {
  if (!a) return b;
  if (!b) return a;
  return a->hull(*b);
}

double det_scale(const Affine& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

// The local box of what an element's own outline covers: the ink of a text, the edges of a
// vector network (controls included, so every curve lies inside), a line's geometry, or the
// element's box; none for kinds that draw only their children, and when there is no geometry.
std::optional<geom::Box> outline_box(Cx& cx, Warnings& warnings, const doc::Element& el, double w, double h) {
  if (el.kind.is<K::Svg>() || el.kind.is<K::Mask>() || el.kind.is<K::Boolean>()) return std::nullopt;
  if (el.kind.is<K::Text>()) {
    const auto layout = text_layout(cx, warnings, el, w, h);
    if (!layout) return std::nullopt;
    const std::optional<text::InkBox> ink = text::TextLayout::ink_bounds(layout->glyphs);
    if (!ink) return std::nullopt;
    return geom::Box{(*ink)[0], (*ink)[1], (*ink)[2], (*ink)[3]};
  }
  if (const auto* v = el.kind.get_if<K::Vector>()) return geom::VectorGeom(*v->network).bounds();
  if (is_line(el)) {
    const std::optional<geom::LineGeom> line = line_geom(cx, warnings, el);
    return line ? line_bounds(*line) : std::nullopt;
  }
  return geom::Box{0, 0, w, h};
}

// A local box grown by `by` on every side and mapped through `world`, then grown by `pad`
// device pixels.
std::optional<DRect> mapped(const Affine& world, const geom::Box& b, double by, double pad) {
  std::optional<DRect> d = DRect::of_local(world, b[0] - by, b[1] - by, b[2] + by, b[3] + by);
  if (!d) return std::nullopt;
  return grow(*d, pad);
}

// The largest factor by which the linear part of `m` stretches a length (its largest singular
// value); sqrt(|det|) for rotations and uniform scales, more when the axes are scaled unevenly.
double stretch(const Affine& m) {
  const double f = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
  const double det = m.a * m.d - m.b * m.c;
  const double disc = std::max(f * f - 4 * det * det, 0.0);
  return std::sqrt((f + std::sqrt(disc)) / 2);
}

// The element's own box in device space (fills and strokes), or none.
std::optional<DRect> own_box(Cx& cx, Warnings& warnings, const doc::Element& el, const Affine& world, double w,
                             double h) {
  const double r = stroke_extent(warnings, el);
  const bool paints = !el.fills.empty() || !el.strokes.empty();
  if (el.kind.is<K::Svg>() || el.kind.is<K::Mask>() || el.kind.is<K::Boolean>()) return std::nullopt;
  // Text: the ink of its layout grown by the stroke extent, then by 2 device pixels.
  if (el.kind.is<K::Text>()) {
    const std::optional<geom::Box> ink = outline_box(cx, warnings, el, w, h);
    return ink ? mapped(world, *ink, r, 2) : std::nullopt;
  }
  // Vector: its network's edges grown by the stroke extent, when it paints anything.
  if (el.kind.is<K::Vector>()) {
    if (paint_count(el) == 0) return std::nullopt;
    const std::optional<geom::Box> b = outline_box(cx, warnings, el, w, h);
    return b ? mapped(world, *b, r, 0) : std::nullopt;
  }
  // Line: its geometry (path and arrow fill) grown by the stroke extent, and by at least 6 local
  // units for the ends; an unknown "line" element draws only when it has paints.
  if (is_line(el)) {
    if (!el.kind.is<K::Line>() && !paints) return std::nullopt;
    const std::optional<geom::Box> b = outline_box(cx, warnings, el, w, h);
    return b ? mapped(world, *b, std::max(r, 6.0), 0) : std::nullopt;
  }
  if (!paints) return std::nullopt;
  return DRect::of_local(world, -r, -r, w + r, h + r);
}

// The shape bounds of a single element, its children left out: none for kinds that draw only
// their children. Lines keep at least 6 local units around their geometry for the ends, as in
// their content bounds.
std::optional<DRect> own_shape(Cx& cx, Warnings& warnings, const doc::Element& el, const Affine& world, double w,
                               double h) {
  if (el.kind.is<K::Group>()) return std::nullopt;
  const std::optional<geom::Box> b = outline_box(cx, warnings, el, w, h);
  if (!b) return std::nullopt;
  const double r = stroke_extent(warnings, el);
  return mapped(world, *b, is_line(el) ? std::max(r, 6.0) : r, 2);
}

size_t none_index() { return static_cast<size_t>(-1); }

// The index of a Mask element's mask child (its last visible child), if any.
size_t mask_child_of(const doc::Element& el) {
  if (!el.kind.is<K::Mask>()) return none_index();
  for (size_t i = el.children.size(); i-- > 0;)
    if (!el.children[i].flags.hidden) return i;
  return none_index();
}

// Whether a Mask element masks by its mask child's outline (no alpha or luminance mode).
bool outline_mask(const doc::Element& el) {
  const auto* m = el.kind.get_if<K::Mask>();
  return m && !m->mode;
}

struct Node {
  const doc::Element* el;
  Affine world;
  Affine parent;
  double w, h;
  size_t next = 0;
  std::optional<DRect> kids;
  size_t mask_child = none_index();  // Mask elements: the child whose bounds limit the rest
  std::optional<DRect> mask_box;
};

// The node of an element about to be bounded. A Boolean's children are operands, not drawn:
// their shape bounds, grown by the Boolean's strokes, are all it can cover, so they are
// gathered here and the children are not walked.
Node node_of(Cx& cx, Warnings& warnings, const doc::Element& el, const Affine& world, const Affine& parent,
             double w, double h) {
  Node n{&el, world, parent, w, h, 0, std::nullopt, mask_child_of(el), std::nullopt};
  if (el.kind.is<K::Boolean>()) {
    for (const auto& child : el.children) n.kids = hull(n.kids, shape_bounds(cx, warnings, child, world));
    // The strokes reach R local units past the result; R × the transform's largest stretch is
    // how far that is in device pixels, whatever the transform's shear or uneven scale.
    if (n.kids) n.kids = grow(*n.kids, stroke_extent(warnings, el) * stretch(world));
    n.next = el.children.size();
  }
  return n;
}

// Steps 3 to 5 of the visual bounds before the children: none when the element is not drawn.
std::optional<Node> open(Cx& cx, Warnings& warnings, const doc::Element& el, const Affine& parent) {
  std::optional<Affine> world = world_of(*cx.layout, el, parent);
  if (!world) return std::nullopt;
  if (!(element_opacity(warnings, el) > 0)) return std::nullopt;
  const auto* p = cx.layout->get(el.id);
  return node_of(cx, warnings, el, *world, parent, p->local.w, p->local.h);
}

// Adds a finished child's visual bounds to its parent: the mask child of an alpha or luminance
// mask limits the others, every other child joins the union.
void add_child(Node& n, size_t child, const std::optional<DRect>& b) {
  if (child == n.mask_child) n.mask_box = b;
  else n.kids = hull(n.kids, b);
}

// Content bounds from the children's union. A Boolean covers its operands' shapes; a Mask the
// part of its content inside its mask child's bounds; any other element its own box, and its
// children clipped to the box when it clips its content.
std::optional<DRect> own_and_kids(Cx& cx, Warnings& warnings, const Node& n) {
  if (n.el->kind.is<K::Boolean>()) return n.kids;
  if (n.el->kind.is<K::Mask>()) {
    if (!n.mask_box || !n.kids) return std::nullopt;
    const DRect c{std::max(n.kids->x0, n.mask_box->x0), std::max(n.kids->y0, n.mask_box->y0),
                  std::min(n.kids->x1, n.mask_box->x1), std::min(n.kids->y1, n.mask_box->y1)};
    if (!(c.x1 >= c.x0) || !(c.y1 >= c.y0)) return std::nullopt;
    return c;
  }
  std::optional<DRect> kids = n.kids;
  if (kids && n.el->flags.clip) {
    auto box = DRect::of_local(n.world, 0, 0, n.w, n.h);
    if (!box || !(n.w > 0) || !(n.h > 0)) {
      kids.reset();
    } else {
      DRect c{std::max(kids->x0, box->x0), std::max(kids->y0, box->y0), std::min(kids->x1, box->x1),
              std::min(kids->y1, box->y1)};
      if (c.x1 < c.x0 || c.y1 < c.y0) kids.reset(); else kids = c;
    }
  }
  return hull(own_box(cx, warnings, *n.el, n.world, n.w, n.h), kids);
}

std::optional<DRect> close(Cx& cx, Warnings& warnings, const Node& n) {
  std::optional<DRect> c = own_and_kids(cx, warnings, n);
  if (!c) return std::nullopt;
  const Reach r = effect_reach(n.el->effects, n.parent, n.world);
  const double g = r.outset + r.blur_pad;
  return grow(*c, std::isfinite(g) ? g : 268435456.0);
}

}  // namespace

geom::Radii radii(Warnings& warnings, const doc::Element& el, const Tokens* tokens) {
  geom::Radii out{0, 0, 0, 0};
  if (!el.radius) return out;
  if (el.radius->smooth && *el.radius->smooth > 0)
    warnings.insert("corner smoothing (smooth(N)) approximated with circular arcs");
  if (const auto* u = el.radius->radii.get_if<doc::Radii::Uniform>()) {
    out.fill(resolve_number(warnings, u->radius, tokens).value_or(0.0));
  } else if (const auto* pc = el.radius->radii.get_if<doc::Radii::PerCorner>()) {
    for (size_t i = 0; i < 4; ++i) out[i] = resolve_number(warnings, pc->corners[i], tokens).value_or(0.0);
  }
  return out;
}

double stroke_extent(Warnings& warnings, const doc::Element& el) {
  double best = 0;
  const bool ends = !el.strokes.empty() && can_carry_end(el);
  for (const auto& s : el.strokes) {
    double w = 0;
    if (const auto* u = s.width.get_if<doc::StrokeWidth::Uniform>()) {
      w = resolve_number(warnings, u->width).value_or(0.0);
    } else if (const auto* ps = s.width.get_if<doc::StrokeWidth::PerSide>()) {
      for (const auto& side : ps->sides) w = std::max(w, resolve_number(warnings, side).value_or(0.0));
    }
    double m = 4;
    if (s.miter && std::isfinite(*s.miter) && *s.miter >= 1) m = std::max(*s.miter, 1.5);
    if (std::isfinite(w) && w > 0) best = std::max(best, std::max(w * m, ends ? w * 3 : 0.0));
  }
  return best;
}

double element_opacity(Warnings& warnings, const doc::Element& el, const Tokens* tokens) {
  if (!el.opacity) return 1.0;
  double v = resolve_number(warnings, *el.opacity, tokens).value_or(1.0);
  return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0);
}

double blur_reach_of(double sigma) {
  if (!std::isfinite(sigma)) return std::numeric_limits<double>::infinity();
  if (sigma <= 0.1) return 0;
  return std::ceil(3 * sigma) + 1;
}

Reach effect_reach(const doc::List<doc::Effect>& effects, const Affine& parent, const Affine& world) {
  Reach r;
  const double sp = det_scale(parent), se = det_scale(world);
  auto fin = [](const std::optional<double>& v) { return v && std::isfinite(*v) ? *v : 0.0; };
  for (const auto& e : effects) {
    const doc::EffectParams* p = nullptr;
    bool shadow = false;
    if (const auto* s = e.get_if<doc::Effect::Shadow>()) p = &s->params, shadow = true;
    if (const auto* g = e.get_if<doc::Effect::OuterGlow>()) p = &g->params;
    if (p) {
      double offset = 0;
      if (shadow) {
        const double x = fin(p->x), y = fin(p->y);
        offset = std::max(std::fabs(parent.a * x + parent.c * y), std::fabs(parent.b * x + parent.d * y));
      }
      const double sigma = std::max(p->blur && std::isfinite(*p->blur) ? *p->blur : 0.0, 0.0) * 0.5 * sp;
      const double spread = std::fabs(fin(p->spread) * sp);
      double o = 1;
      if (p->opacity && std::isfinite(p->opacity->value)) o = std::clamp(p->opacity->value, 0.0, 1.0);
      if (o > 0) r.outset = std::max(r.outset, offset + blur_reach_of(sigma) + spread + 2);
      continue;
    }
    if (r.blurred) continue;
    double radius = 0;
    if (const auto* b = e.get_if<doc::Effect::ElementBlur>()) radius = b->radius;
    if (const auto* b = e.get_if<doc::Effect::LayerBlur>()) radius = b->radius.value_or(4.0);
    if (std::isfinite(radius) && radius > 0) {
      r.blurred = true;
      r.sigma = 0.5 * radius * se;
      r.blur_pad = blur_reach_of(r.sigma);
    }
  }
  return r;
}

std::optional<DRect> shape_bounds(Cx& cx, Warnings& warnings, const doc::Element& root, const Affine& parent) {
  struct Item {
    const doc::Element* el;
    Affine parent;
  };
  std::optional<DRect> out;
  std::vector<Item> stack{{&root, parent}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    if (it.el->flags.hidden) continue;
    const auto* p = cx.layout->get(it.el->id);
    if (!p) continue;
    const std::optional<Affine> world = world_of(*cx.layout, *it.el, it.parent);
    if (!world) continue;
    out = hull(out, own_shape(cx, warnings, *it.el, *world, p->local.w, p->local.h));
    for (const auto& child : it.el->children) stack.push_back({&child, *world});
  }
  return out;
}

std::optional<DRect> content_bounds(Cx& cx, Warnings& warnings, const doc::Element& el, const Affine& world) {
  const auto* p = cx.layout->get(el.id);
  if (!p) return std::nullopt;
  Node n = node_of(cx, warnings, el, world, world, p->local.w, p->local.h);
  const bool outline = outline_mask(el);
  for (size_t i = n.next; i < el.children.size(); ++i) {
    const doc::Element& child = el.children[i];
    if (child.flags.hidden) continue;
    add_child(n, i,
              i == n.mask_child && outline ? shape_bounds(cx, warnings, child, world)
                                           : visual_bounds(cx, warnings, child, world));
  }
  return own_and_kids(cx, warnings, n);
}

std::optional<DRect> visual_bounds(Cx& cx, Warnings& warnings, const doc::Element& root, const Affine& parent) {
  if (root.flags.hidden) return std::nullopt;
  if (auto it = cx.bounds.find(root.id); it != cx.bounds.end()) return it->second;
  std::vector<Node> stack;
  if (auto n = open(cx, warnings, root, parent)) {
    stack.push_back(*n);
  } else {
    cx.bounds[root.id] = std::nullopt;
    return std::nullopt;
  }
  std::optional<DRect> result;
  while (!stack.empty()) {
    Node& top = stack.back();
    if (top.next < top.el->children.size()) {
      const size_t i = top.next++;
      const doc::Element& child = top.el->children[i];
      if (child.flags.hidden) continue;
      // An outline mask is limited by its mask child's shape, not by what that child paints.
      if (i == top.mask_child && outline_mask(*top.el)) {
        top.mask_box = shape_bounds(cx, warnings, child, top.world);
        continue;
      }
      if (auto it = cx.bounds.find(child.id); it != cx.bounds.end()) {
        add_child(top, i, it->second);
        continue;
      }
      std::optional<Node> n = open(cx, warnings, child, top.world);
      if (!n) {
        cx.bounds[child.id] = std::nullopt;
        add_child(top, i, std::nullopt);
        continue;
      }
      stack.push_back(*n);
      continue;
    }
    std::optional<DRect> done = close(cx, warnings, top);
    cx.bounds[top.el->id] = done;
    stack.pop_back();
    if (stack.empty()) result = done;
    else add_child(stack.back(), stack.back().next - 1, done);
  }
  return result;
}

double backdrop_reach(const doc::Element& root) {
  double sum = 0;
  std::vector<const doc::Element*> stack{&root};
  while (!stack.empty()) {
    const doc::Element* el = stack.back();
    stack.pop_back();
    for (const auto& f : el->fills) {
      if (const auto* bb = f.paint.get_if<doc::Paint::BackgroundBlur>()) {
        if (std::isfinite(bb->radius) && bb->radius > 0) sum += 1.5 * bb->radius + 2;
      }
    }
    for (const auto& c : el->children) stack.push_back(&c);
  }
  return sum;
}

bool needs_backdrop(Cx& cx, const doc::Element& root) {
  if (auto it = cx.backdrops.find(root.id); it != cx.backdrops.end()) return it->second;
  bool found = false;
  std::vector<const doc::Element*> stack{&root};
  while (!stack.empty() && !found) {
    const doc::Element* el = stack.back();
    stack.pop_back();
    for (const auto& f : el->fills) found = found || f.paint.is<doc::Paint::BackgroundBlur>();
    for (const auto& c : el->children) {
      if (c.flags.hidden) continue;
      if (c.blend && *c.blend != doc::BlendMode::Normal) found = true;
      stack.push_back(&c);
    }
  }
  cx.backdrops[root.id] = found;
  return found;
}

}  // namespace pelm::soft
