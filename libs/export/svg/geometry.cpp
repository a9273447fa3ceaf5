// Masks, boolean operands and the small element operations the walk, the bounds and the paints
// share: corner radii, line geometry, image opacity and connector anchors.
#include <algorithm>
#include <cmath>

#include "export/svg/writer.h"
#include "geom/shape/outline.h"
#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "geom/stroke/style.h"

namespace pelm::exporter::svg {

namespace {

using K = doc::ElementKind;

// Carries the six coefficients over in the same order, because the paths in operand() are
// transformed with a geom::Matrix while the writer works in Affine.
geom::Matrix gm(const Affine& m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

// Anchor rectangles through the writer, relative to an origin.
class WriterAnchors final : public geom::Anchors {
 public:
  // Keeps a bare pointer to the writer, so an instance must not outlive it; line_geom() makes one
  // on the stack for a single call.
  WriterAnchors(W* w, double ox, double oy) : w_(w), ox_(ox), oy_(oy) {}
  std::optional<geom::AnchorRect> rect(const doc::Target& t) const override {
    return w_->anchor_rect(t, ox_, oy_);
  }

 private:
  W* w_;
  double ox_, oy_;
};

// One element whose operand is being built; its children are visited one by one.
struct Frame {
  // The element pointers here and in order refer into the document, which must stay unchanged
  // while the frame lives.
  const doc::Element* el = nullptr;
  Affine m;
  bool strokes = false;
  std::vector<const doc::Element*> order;
  // Moves on before the child is opened, so a child that gives no operand is not tried again.
  size_t next = 0;
  std::vector<geom::Operand> kids;
  std::optional<geom::Operand> mask;  // mask elements: the last visible child's operand
  // The element's own outlines, already multiplied by m; boolean and mask elements leave it empty.
  std::vector<geom::Path> own;
};

}  // namespace

// Scales with the operand: an extent of 1024 gives 1024 / 16384 = 0.0625, and tiny shapes stop at
// 1e-9 so the result stays above zero.
double boolean_tolerance(const geom::Operand& op) {
  const double e = geom::extent(op);
  // The negated comparison also catches NaN, so empty, NaN and infinite extents share one fixed
  // tolerance.
  if (!(e > 0) || !std::isfinite(e)) return 0.001;
  return std::max(e * 0x1p-14, 1e-9);
}

// Joins the boxes of the line's path and its optional fill. Either may be missing: the other is
// then returned alone, and with neither the result is empty.
std::optional<Box> line_bounds(const geom::LineGeom& line) {
  std::optional<geom::Box> b = line.path.bounds();
  if (line.fill) {
    if (std::optional<geom::Box> f = line.fill->bounds())
      b = b ? geom::Box{std::min((*b)[0], (*f)[0]), std::min((*b)[1], (*f)[1]),
                        std::max((*b)[2], (*f)[2]), std::max((*b)[3], (*f)[3])}
            : *f;
  }
  return b;
}

// Resolves the corner radii in the given scope; a value that does not resolve becomes 0, a square
// corner.
geom::Radii W::radii(const doc::Element& el, const Scope& scope) {
  if (!el.radius) return {0, 0, 0, 0};
  if (el.radius->smooth && *el.radius->smooth > 0)
    warn("corner smoothing (smooth(N)) approximated with circular arcs");
  if (const auto* u = el.radius->radii.get_if<doc::Radii::Uniform>()) {
    const double r = num(u->radius, scope).value_or(0);
    return {r, r, r, r};
  }
  // Whatever is not Uniform is read as PerCorner without a check, so a third alternative in
  // doc::Radii would need its own branch here.
  const auto& pc = *el.radius->radii.get_if<doc::Radii::PerCorner>();
  geom::Radii r;
  for (int i = 0; i < 4; ++i) r[i] = num(pc.corners[i], scope).value_or(0);
  return r;
}

// Finds the element a target means and returns its world rectangle moved by the origin; only the
// position shifts, not the size. The result is empty when nothing matches or the match has no
// placement.
std::optional<geom::AnchorRect> W::anchor_rect(const doc::Target& target, double ox, double oy) {
  std::optional<doc::Id> id;
  // Gives handles one spelling with exactly one leading '#', so "a", "#a" and "##a" all become
  // "#a".
  const auto strip = [](std::string_view s) {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return "#" + std::string(s);
  };
  if (const auto* t = target.get_if<doc::Target::Id>()) {
    id = t->id;
  } else {
    // The index is built on the first lookup by handle, name or word and kept in the writer, so
    // one document walk serves later lookups. try_emplace keeps the first element in walk order
    // when a key repeats.
    if (!targets) {
      targets.emplace();
      source.doc.walk([&](const doc::Element& e) {
        if (e.rare->handle) targets->try_emplace(strip(*e.rare->handle), e.id);
        if (e.name) targets->try_emplace(std::string(*e.name), e.id);
      });
    }
    const auto find = [&](const std::string& k) -> std::optional<doc::Id> {
      if (auto it = targets->find(k); it != targets->end()) return it->second;
      return std::nullopt;
    };
    if (const auto* h = target.get_if<doc::Target::Handle>()) id = find(strip(h->handle));
    else if (const auto* n = target.get_if<doc::Target::Name>()) id = find(n->name);
    else if (const auto* wd = target.get_if<doc::Target::Word>()) {
      // A bare word is tried as a handle first, so an element with handle "#a" wins over one named
      // "a".
      id = find(strip(wd->word));
      if (!id) id = find(wd->word);
    }
  }
  if (!id) return std::nullopt;
  // The source's own layout is asked first; the writer's layout only fills in for elements it does
  // not hold.
  const doc::layout::Placement* p = source.layout.get(*id);
  if (!p) p = layout->get(*id);
  if (!p) return std::nullopt;
  return geom::AnchorRect{p->world.x - ox, p->world.y - oy, p->world.w, p->world.h};
}

// Resolves a line element to drawable geometry. Arguments that do not parse and geometry that
// cannot be built are reported, while a missing placement is skipped silently.
std::optional<geom::LineGeom> W::line_geom(const doc::Element& el) {
  const auto* line = el.kind.get_if<K::Line>();
  if (!line) {
    warn("line(...) with arguments that do not parse: skipped");
    return std::nullopt;
  }
  const doc::layout::Placement* p = layout->get(el.id);
  if (!p) return std::nullopt;
  const doc::LineSpec& spec = *line->spec;
  if (const auto* c = spec.get_if<doc::LineSpec::Connector>()) {
    if (c->connector.avoid && *c->connector.avoid != doc::Avoid::None)
      warn("line avoid(...) is not routed around elements: drawn without avoidance");
  }
  // World minus local is the origin that local positions count from, so anchors and line share one
  // frame. With world.x 130 and local.x 30 the origin is 100, and an anchor at world 150 becomes
  // 50.
  const WriterAnchors anchors(this, p->world.x - p->local.x, p->world.y - p->local.y);
  std::optional<geom::LineGeom> g = geom::line_geometry(spec, anchors, p->local.x, p->local.y);
  if (!g) warn("line(...) with zero length or an anchor that does not resolve: skipped");
  return g;
}

// A finite literal wins over the token; a literal that is not finite falls through to the token
// lookup. Whatever stays unresolved is drawn fully opaque with a warning.
double W::image_opacity(const doc::ImageFill& fill, const Scope& scope) {
  if (!fill.opacity && !fill.opacity_token) return 1;
  if (fill.opacity && std::isfinite(*fill.opacity)) return std::clamp(*fill.opacity, 0.0, 1.0);
  const std::string name = fill.opacity_token.value_or("?");
  if (source.styles) {
    if (auto v = source.styles->resolve(name, scope ? *scope : doc::ds::DsScope{})) {
      if (const auto* n = std::get_if<doc::ds::TokenValue::Number>(&v->v))
        if (!std::isnan(n->value)) return std::clamp(n->value, 0.0, 1.0);
    }
  }
  warn("unresolved image opacity token $" + name + ": using 1");
  return 1;
}

// Queues a group of attributes with its content, and opens one buffer to go with the group step.
void W::mask_content(Attrs attrs, const std::vector<const doc::Element*>& content,
                     const Affine& wld, const Scope& scope, std::vector<Step>& steps,
                     std::vector<Buffer>& buffers) {
  steps.push_back(Step{Step::Group{std::move(attrs)}});
  buffers.emplace_back();
  // Pushed backwards so that content[0] ends up at the back of steps. Taken from the back, the
  // content comes out in document order and the group step follows once all of it is done.
  for (size_t i = content.size(); i-- > 0;) steps.push_back(Step{Step::Enter{content[i], scope, wld}});
}

// Builds the operand tree of an element depth first with an explicit stack instead of recursion,
// so deep nesting does not use up the call stack. open() prepares a frame, close() combines it
// with its children's operands, and the result moves up to the parent frame.
std::optional<geom::Operand> W::operand(const doc::Element& root, bool with_strokes,
                                        const Scope& scope) {
  // Opens a frame for `el` under `parent`; none when the element gives no operand.
  const auto open = [&](const doc::Element& el, const Affine& parent, bool strokes,
                        const Scope& sc) -> std::optional<std::pair<Frame, Scope>> {
    if (el.flags.hidden || el.rare->override_target || el.kind.is<K::Directive>()) return std::nullopt;
    const doc::layout::Placement* p = layout->get(el.id);
    if (!p) return std::nullopt;
    const Affine m = matrix::mul(parent, local_transform(*p, el));
    // A transform that is not finite drops the element together with its children.
    if (!matrix::finite(m)) return std::nullopt;
    const Scope inner = el.rare->ds ? std::make_shared<const doc::ds::DsScope>(sc->enter(*el.rare->ds)) : sc;
    Frame f;
    f.el = &el;
    f.m = m;
    f.strokes = strokes;
    // A mask element adds no outlines of its own, and without a visible child there is nothing to
    // mask with.
    if (el.kind.is<K::Mask>()) {
      f.order = visible_children(el);
      if (f.order.empty()) return std::nullopt;
      return std::pair{std::move(f), inner};
    }
    // Hidden children are listed too; open() turns them away when their turn comes.
    for (const doc::Element& c : el.children) f.order.push_back(&c);
    if (el.kind.is<K::Boolean>()) return std::pair{std::move(f), inner};
    const double w = p->local.w, h = p->local.h;
    const geom::Radii r = radii(el, inner);
    std::optional<geom::LineGeom> lg;
    if (el.kind.is<K::Line>() || (el.kind.is<K::Other>() && el.kind.get_if<K::Other>()->head() == "line"))
      lg = line_geom(el);
    const geom::ElementGeom g =
        geom::element_geom(el.kind, r, el.rare->arc ? std::optional(*el.rare->arc) : std::nullopt,
                           el.rare->ratio.has_value(), el.rare->caps, lg, w, h, el.rare->ratio.value_or(0));
    // Outlines stay in the element's local units until the transform near the end of open().
    std::vector<geom::Path> own = g.fills;
    if (const auto* t = el.kind.get_if<K::Text>()) {
      const auto laid = text_layout(el, *t->style, inner, w, h);
      for (auto& [key, path] : glyph_paths(text::outline_glyphs(laid->layout, source.renderer.fonts(), el, {})))
        if (!path.is_empty()) own.push_back(std::move(path));
    }
    if (strokes) {
      for (const doc::StrokeLayer& layer : el.strokes) {
        if (layer.off) continue;
        const doc::StrokePos pos = layer.pos.value_or(doc::StrokePos::Center);
        if (const auto* ps = layer.width.get_if<doc::StrokeWidth::PerSide>()) {
          // An inside stroke lies within the area the shape already covers, so it adds nothing to
          // the operand.
          if (pos == doc::StrokePos::Inside) continue;
          geom::SideWidths sw;
          for (int i = 0; i < 4; ++i) {
            const double v = num(ps->sides[i], inner).value_or(0);
            sw[i] = std::isfinite(v) && v > 0 ? v : 0;
          }
          own.push_back(geom::per_side_ring(r, sw, pos, w, h));
          continue;
        }
        const double width = num(layer.width.get_if<doc::StrokeWidth::Uniform>()->width, inner).value_or(0);
        if (!(std::isfinite(width) && width > 0)) continue;
        std::vector<std::pair<geom::StrokeSource, bool>> sources;
        // Without a stroke source each fill outline is stroked as a closed path. Glyph outlines
        // went into own and not into g.fills, so they are not picked up here.
        if (g.stroke) sources.emplace_back(*g.stroke, g.closed);
        else
          for (const geom::Path& fp : g.fills) sources.emplace_back(geom::StrokeSource{fp, {}}, true);
        for (const auto& [src, closed] : sources) {
          if (closed && pos == doc::StrokePos::Inside) continue;
          // The outline is centred on the path, so an outside stroke is built twice as wide: width
          // 3 gives 6, of which 3 lie beyond the edge and the rest over the fill. Open paths have
          // no outside and keep their width.
          const double sw = closed && pos == doc::StrokePos::Outside ? 2 * width : width;
          const geom::StrokeStyle style = geom::StrokeStyle::of(layer, sw);
          if (std::optional<raster::Path> o = geom::stroke_outline(src, style, sw, 16.0f))
            own.push_back(geom::from_raster_path(*o, false));
        }
      }
    }
    // Transforming after the strokes are outlined makes stroke widths scale with the element.
    for (geom::Path& path : own) path = path.transform(gm(m));
    f.own = std::move(own);
    return std::pair{std::move(f), inner};
  };
  // Moves the parts out of the frame, so a frame can be closed once. A mask whose last child gave
  // no operand gives none itself.
  const auto close = [](Frame& f) -> std::optional<geom::Operand> {
    if (const auto* b = f.el->kind.get_if<K::Boolean>()) return geom::Operand::op(b->op, std::move(f.kids));
    if (f.el->kind.is<K::Mask>()) {
      if (!f.mask) return std::nullopt;
      return geom::Operand::mask(std::move(*f.mask), std::move(f.kids));
    }
    std::vector<geom::Operand> all;
    all.reserve(f.kids.size() + 1);
    // The element's own paths come first, followed by its children in order.
    all.push_back(geom::Operand::paths(std::move(f.own)));
    for (geom::Operand& k : f.kids) all.push_back(std::move(k));
    return geom::Operand::group(std::move(all));
  };
  std::vector<std::pair<Frame, Scope>> stack;
  if (auto f = open(root, matrix::IDENTITY, with_strokes, scope)) stack.push_back(std::move(*f));
  else return std::nullopt;
  while (true) {
    auto& [top, sc] = stack.back();
    if (top.next < top.order.size()) {
      const size_t i = top.next++;
      const doc::Element& child = *top.order[i];
      const bool mask_child = top.el->kind.is<K::Mask>() && i + 1 == top.order.size();
      // Operands of a boolean count by their fill alone, and the child that serves as the mask
      // counts with its strokes; other children inherit the setting of their parent.
      const bool strokes = top.el->kind.is<K::Boolean>() ? false : mask_child ? true : top.strokes;
      // Copied out because push_back may reallocate the stack, which would leave top and sc
      // dangling.
      const Affine m = top.m;
      const Scope s = sc;
      if (auto f = open(child, m, strokes, s)) stack.push_back(std::move(*f));
      continue;
    }
    // Has to run before pop_back, since top refers to the frame that is removed.
    std::optional<geom::Operand> done = close(top);
    const doc::Element* finished = top.el;
    stack.pop_back();
    if (stack.empty()) return done;
    Frame& up = stack.back().first;
    // The last visible child of a mask goes into its own slot, even when its operand is empty;
    // other children that gave nothing are left out.
    if (up.el->kind.is<K::Mask>() && finished == up.order.back()) up.mask = std::move(done);
    else if (done) up.kids.push_back(std::move(*done));
  }
}

}  // namespace pelm::exporter::svg
