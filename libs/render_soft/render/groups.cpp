/*
 * Turns element subtrees into boolean operands and draws mask and boolean groups from them. An
 * explicit stack of frames replaces recursion: open() resolves an element's transform and own
 * outlines, close() folds the results gathered from its children into one operand, and operand()
 * hands that to the frame below. Mask children and boolean groups then evaluate such operands into
 * paths, at a tolerance fitted to their extent. A mask group is handled in two calls around the
 * caller's drawing: the plan fixes rectangle, children and coverage, and the finish composites
 * through that same plan.
 */
#include "render_soft/render/groups.h"

#include <algorithm>
#include <cmath>

#include "geom/boolean/budget.h"
#include "geom/stroke/raster_bridge.h"
#include "render_soft/paint/fill.h"
#include "render_soft/paint/stroke_element.h"
#include "render_soft/render/bounds.h"
#include "render_soft/surface/blend.h"
#include "render_soft/surface/composite.h"
#include "render_soft/text/draw_text.h"

namespace pelm::soft {

namespace {

using K = doc::ElementKind;

geom::Matrix matrix_of(const Affine& m) {
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// Indices in child order, so back() is the child that acts as the mask.
std::vector<size_t> visible_children(const doc::Element& el) {
  std::vector<size_t> v;
  for (size_t i = 0; i < el.children.size(); ++i)
    if (!el.children[i].flags.hidden) v.push_back(i);
  return v;
}

// One element whose operand is being built: its children are visited one by one from the
// work stack and their results gathered here.
struct Frame {
  const doc::Element* el = nullptr;
  // Maps the element's units into the space of the walk's first `parent`; children are opened with
  // it as their parent.
  Affine m;
  bool strokes = false;
  std::vector<size_t> order;  // the children visited, in order
  // Already counts the child being visited, whose index is therefore order[next - 1].
  size_t next = 0;
  std::vector<geom::Operand> kids;
  std::optional<geom::Operand> mask;  // Mask elements: the operand of the last visible child
  std::vector<geom::Path> own;        // other elements: their own outlines, in the caller's space
};

// Opens a frame for `el`, or none when the element gives no operand at all.
std::optional<Frame> open(Cx& cx, Warnings& warnings, const doc::Element& el, const Affine& parent,
                          bool strokes) {
  if (el.flags.hidden) return std::nullopt;
  const doc::layout::Placement* p = cx.layout->get(el.id);
  if (!p) return std::nullopt;
  std::optional<Affine> m = world_of(*cx.layout, el, parent);
  if (!m) return std::nullopt;
  Frame f{&el, *m, strokes, {}, 0, {}, std::nullopt, {}};
  // Hidden children are dropped beforehand, because order.back() has to be the last visible child.
  // A Mask adds no outline of its own.
  if (el.kind.is<K::Mask>()) {
    f.order = visible_children(el);
    if (f.order.empty()) return std::nullopt;
    return f;
  }
  // Hidden children may stay in this list, since open() turns them away when their turn comes.
  for (size_t i = 0; i < el.children.size(); ++i) f.order.push_back(i);
  // A Boolean's operands are its children alone, so it returns before its own outlines are
  // gathered.
  if (el.kind.is<K::Boolean>()) return f;
  const double w = p->local.w, h = p->local.h;
  if (el.kind.is<K::Text>()) {
    for (geom::Path& path : text_outlines(cx, warnings, el, w, h, *m, strokes))
      f.own.push_back(std::move(path));
  }
  // Shape outlines are in local units and go through `mx`; stroke outlines are made before that,
  // so a stretching transform stretches them too. Without a shape the frame still opens, and the
  // children count.
  if (std::optional<ElementShape> s = element_shape(cx, warnings, el, w, h)) {
    const geom::Matrix mx = matrix_of(*m);
    for (const geom::Path& path : s->geom.fills) f.own.push_back(path.transform(mx));
    if (strokes && !el.strokes.empty()) {
      for (const geom::Path& path : stroke_shapes(warnings, el.strokes, s->geom, s->radii, w, h))
        f.own.push_back(path.transform(mx));
    }
  }
  return f;
}

// Operands of a Boolean leave strokes out and a Mask's mask child takes them in, whatever was
// asked for above; other children inherit the frame's setting.
bool child_strokes(const Frame& f, size_t child) {
  if (f.el->kind.is<K::Boolean>()) return false;
  if (f.el->kind.is<K::Mask>() && child == f.order.back()) return true;
  return f.strokes;
}

// Moves the gathered operands out, so it can run once per frame. A Mask whose mask child gave
// nothing yields none, while a Boolean or plain element yields an operand even with no children.
std::optional<geom::Operand> close(Frame& f) {
  if (const auto* b = f.el->kind.get_if<K::Boolean>())
    return geom::Operand::op(b->op, std::move(f.kids));
  if (f.el->kind.is<K::Mask>()) {
    if (!f.mask) return std::nullopt;
    return geom::Operand::mask(std::move(*f.mask), std::move(f.kids));
  }
  std::vector<geom::Operand> all;
  all.reserve(f.kids.size() + 1);
  all.push_back(geom::Operand::paths(std::move(f.own)));
  for (geom::Operand& k : f.kids) all.push_back(std::move(k));
  return geom::Operand::group(std::move(all));
}

std::optional<raster::IntRect> device_rect(const std::optional<DRect>& r) {
  if (!r) return std::nullopt;
  return outward(*r);
}

}  // namespace

// An extent of 1024 gives 1024 / 16384 = 0.0625. The negated comparison also catches NaN.
double operand_tolerance(const geom::Operand& op) {
  const double e = geom::extent(op);
  if (!(e > 0) || !std::isfinite(e)) return 0.001;
  return std::max(e * 0x1p-14, 1e-9);
}

std::optional<geom::Operand> operand(Cx& cx, Warnings& warnings, const doc::Element& root,
                                     const Affine& parent, bool strokes) {
  std::vector<Frame> stack;
  if (std::optional<Frame> f = open(cx, warnings, root, parent, strokes))
    stack.push_back(std::move(*f));
  else
    return std::nullopt;
  while (true) {
    // Pushing a frame may reallocate the stack and leave `top` dangling, so it is fetched anew
    // each turn and not touched after a push.
    Frame& top = stack.back();
    if (top.next < top.order.size()) {
      const size_t i = top.order[top.next++];
      std::optional<Frame> f =
          open(cx, warnings, top.el->children[i], top.m, child_strokes(top, i));
      if (f) {
        f->next = 0;
        stack.push_back(std::move(*f));
      }
      continue;
    }
    std::optional<geom::Operand> done = close(top);
    stack.pop_back();
    if (stack.empty()) return done;
    Frame& up = stack.back();
    // The child just closed. A mask child that gave none leaves `mask` empty, which makes close()
    // drop the whole Mask; other children that gave none are passed over.
    const size_t child = up.order[up.next - 1];
    if (up.el->kind.is<K::Mask>() && child == up.order.back())
      up.mask = std::move(done);
    else if (done)
      up.kids.push_back(std::move(*done));
  }
}

std::optional<geom::Path> mask_path(Cx& cx, Warnings& warnings, const doc::Element& el) {
  std::optional<geom::Operand> op = operand(cx, warnings, el, Affine::identity(), true);
  if (!op) return std::nullopt;
  geom::Path p = geom::to_path(geom::evaluate(*op, operand_tolerance(*op)));
  if (p.is_empty()) return std::nullopt;
  return p;
}

std::optional<MaskPlan> plan_mask_group(Cx& cx, Warnings& warnings, const Surface& surface,
                                        const doc::Element& mask, const Affine& m,
                                        const Clip* clip) {
  const std::vector<size_t> vis = visible_children(mask);
  if (vis.size() < 2) return std::nullopt;
  raster::IntRect visible = surface.bounds();
  if (clip) visible = visible.intersect(clip->rect);
  if (visible.is_empty()) return std::nullopt;
  MaskPlan plan;
  plan.mask_child = &mask.children[vis.back()];
  const auto* mode = mask.kind.get_if<K::Mask>();
  const bool outline = !mode || !mode->mode;
  // `outline` being false guarantees that both `mode` and the value in it exist.
  plan.luminance = !outline && *mode->mode == doc::MaskMode::Luminance;
  // An outline mask's bounds are those of its path (geometry and strokes, no effects).
  std::optional<geom::Path> path;
  std::optional<raster::Path> rpath;
  std::optional<raster::IntRect> mask_rect;
  if (outline) {
    path = mask_path(cx, warnings, *plan.mask_child);
    if (path) rpath = geom::to_raster_path(*path);
    if (!rpath) return std::nullopt;
    mask_rect = dev_bounds(*rpath, m);
  } else {
    mask_rect = device_rect(visual_bounds(cx, warnings, *plan.mask_child, m));
  }
  if (!mask_rect) return std::nullopt;
  std::optional<DRect> content;
  // Stops before the last visible child, the mask. Children without visual bounds stay in the
  // content list but add nothing to the rectangle.
  for (size_t k = 0; k + 1 < vis.size(); ++k) {
    const doc::Element* c = &mask.children[vis[k]];
    plan.content.push_back(c);
    if (std::optional<DRect> b = visual_bounds(cx, warnings, *c, m))
      content = content ? content->hull(*b) : *b;
  }
  if (!content) return std::nullopt;
  plan.rect = mask_rect->intersect(outward(*content)).intersect(visible);
  if (plan.rect.is_empty()) return std::nullopt;
  if (outline) {
    std::optional<raster::Mask> cov = raster::Mask::create(
        static_cast<int32_t>(plan.rect.width()), static_cast<int32_t>(plan.rect.height()));
    if (!cov) return std::nullopt;
    // The coverage starts at the rectangle's corner, so the translation is shifted by it: with m.e
    // = 16 and x0 = 10, local x = 0 lands in column 6.
    const raster::Transform ts = raster::Transform::from_row(
        static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
        static_cast<float>(m.d), static_cast<float>(m.e - plan.rect.x0),
        static_cast<float>(m.f - plan.rect.y0));
    raster::fill_path(cov->view(), *rpath, raster::FillRule::NonZero, ts);
    plan.outline = std::make_shared<const raster::Mask>(std::move(*cov));
  }
  return plan;
}

void finish_mask_group(Surface& dest, const Surface& content, const Surface* mask_surface,
                       const MaskPlan& plan, const Clip* clip, double opacity) {
  // Coverage from the plan lies at the plan's rectangle; coverage read from a mask surface has to
  // lie at that surface's own bounds.
  Coverage cov{plan.rect, plan.outline};
  if (!plan.outline) {
    if (!mask_surface) return;
    std::optional<raster::Mask> m =
        plan.luminance ? luminance_mask(mask_surface->pixmap) : alpha_mask(mask_surface->pixmap);
    if (!m) return;
    cov = Coverage{mask_surface->bounds(), std::make_shared<const raster::Mask>(std::move(*m))};
  }
  over_into(dest, content, plan.rect, &cov, clip, opacity);
}

std::optional<geom::Path> boolean_result(Cx& cx, Warnings& warnings, const doc::Element& boolean) {
  const auto* b = boolean.kind.get_if<K::Boolean>();
  if (!b) return std::nullopt;
  std::vector<geom::Operand> kids;
  // Opening the children under the identity keeps the result in the Boolean's own coordinates, as
  // its own placement is not applied.
  for (const doc::Element& c : boolean.children) {
    if (std::optional<geom::Operand> op = operand(cx, warnings, c, Affine::identity(), false))
      kids.push_back(std::move(*op));
  }
  // Read before `kids` is moved into the tree; the warning needs it later.
  const size_t count = kids.size();
  geom::Operand tree = geom::Operand::op(b->op, std::move(kids));
  const double tolerance = operand_tolerance(tree);
  geom::BooleanBudget budget(tree, tolerance);
  geom::Path p;
  // None means the budget cancelled the work; the union outline then stands in, whatever the
  // operation was.
  if (std::optional<geom::Shapes> s = geom::evaluate_until(tree, budget.cancel(), tolerance)) {
    p = geom::to_path(*s);
  } else {
    warnings.insert(geom::too_complex_warning(count));
    p = geom::union_outline(tree, tolerance);
  }
  if (p.is_empty()) return std::nullopt;
  return p;
}

void draw_boolean(const StrokeJob& job, const doc::Element& boolean) {
  if (!job.cx) return;
  std::optional<geom::Path> path = boolean_result(*job.cx, job.warnings, boolean);
  if (!path) return;
  std::optional<raster::Path> rp = geom::to_raster_path(*path);
  if (!rp) return;
  // One cache serves all the fill layers, which paint the same path in order before the strokes go
  // on top.
  FillCache cache;
  cache.inner.cx = job.cx;
  for (const doc::FillLayer& layer : boolean.fills) {
    paint_fill(job.warnings, job.surface, *rp, raster::FillRule::NonZero, layer.paint, job.m,
               job.clip, job.w, job.h, job.opacity, cache);
  }
  paint_strokes(job, boolean.strokes, *rp, geom::StrokeSource{*path, {}}, true, std::nullopt);
}

}  // namespace pelm::soft
