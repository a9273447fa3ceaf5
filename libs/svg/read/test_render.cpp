// The drawing walks the tree with nested calls; it is a test oracle over a small hand-written
// corpus whose nesting is a few levels, and refuses anything deeper than MAX_NEST.
#include "svg/read/test_render.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "raster/dash.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "raster/stroke.h"

namespace pelm::svg {
namespace {

constexpr int MAX_NEST = 64;

struct Layer {
  int w = 0, h = 0;
  std::vector<float> px;  // premultiplied RGBA
  // Starts fully transparent. The renderer gives all its layers the size of the canvas, so one
  // index means the same pixel in each of them and in the coverage arrays.
  Layer(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 0.0f) {}
};

raster::Transform to_raster(const Transform& t) {
  return raster::Transform::from_row(t.a, t.b, t.c, t.d, t.e, t.f);
}

// Each verb takes its own number of points: one for Move and Line, two for Quad, three for Cubic,
// none for Close. `pi` is the only link between the two lists, so they have to agree.
std::optional<raster::Path> to_raster(const PathData& d) {
  raster::PathBuilder b;
  size_t pi = 0;
  for (Verb v : d.verbs) {
    switch (v) {
      case Verb::Move:
        b.move_to(d.points[pi].x, d.points[pi].y);
        pi += 1;
        break;
      case Verb::Line:
        b.line_to(d.points[pi].x, d.points[pi].y);
        pi += 1;
        break;
      case Verb::Quad:
        b.quad_to(d.points[pi].x, d.points[pi].y, d.points[pi + 1].x, d.points[pi + 1].y);
        pi += 2;
        break;
      case Verb::Cubic:
        b.cubic_to(d.points[pi].x, d.points[pi].y, d.points[pi + 1].x, d.points[pi + 1].y,
                   d.points[pi + 2].x, d.points[pi + 2].y);
        pi += 3;
        break;
      case Verb::Close:
        b.close();
        break;
    }
  }
  return b.finish();
}

struct Rgba {
  float r, g, b, a;
};

Rgba stop_color(const Stop& s) {
  return {s.color.red / 255.0f, s.color.green / 255.0f, s.color.blue / 255.0f, s.opacity};
}

// Needs at least one stop and offsets that never decrease. t is first brought into 0..1: Repeat
// turns -0.25 into 0.75, Reflect turns it into 0.25 and 1.3 into 0.7, and other spreads clamp to
// the nearer end.
Rgba sample_stops(const std::vector<Stop>& stops, double t, SpreadMethod spread) {
  if (spread == SpreadMethod::Repeat)
    t -= std::floor(t);
  else if (spread == SpreadMethod::Reflect) {
    t = std::fmod(std::abs(t), 2.0);
    if (t > 1) t = 2 - t;
  }
  t = std::clamp(t, 0.0, 1.0);
  // Two stops at one offset make a hard edge: with red and blue both at 0.2, t = 0.2 returns red
  // here, and a larger t runs past the loop to blue.
  if (t <= stops.front().offset) return stop_color(stops.front());
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].offset) {
      const double span = stops[i].offset - stops[i - 1].offset;
      const float f = span > 0 ? float((t - stops[i - 1].offset) / span) : 1.0f;
      const Rgba a = stop_color(stops[i - 1]), b = stop_color(stops[i]);
      return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f,
              a.a + (b.a - a.a) * f};
    }
  }
  return stop_color(stops.back());
}

// The straight colour of a paint at a device point.
struct Shader {
  const Paint* paint;
  float opacity;
  Transform device_to_gradient;  // device -> gradient space

  Rgba at(float x, float y) const {
    if (const Color* c = std::get_if<Color>(paint))
      return {c->red / 255.0f, c->green / 255.0f, c->blue / 255.0f, opacity};
    const Point p = device_to_gradient.map({x, y});
    Rgba c{0, 0, 0, 0};
    if (const LinearGradient* g = std::get_if<LinearGradient>(paint)) {
      const double dx = g->x2 - g->x1, dy = g->y2 - g->y1;
      const double t = ((p.x - g->x1) * dx + (p.y - g->y1) * dy) / (dx * dx + dy * dy);
      c = sample_stops(g->stops, t, g->spread_method);
    } else if (const RadialGradient* g = std::get_if<RadialGradient>(paint)) {
      // Circles centred from the focal point (t = 0) to the centre (t = 1) with radius t·r.
      const double cdx = g->cx - g->fx, cdy = g->cy - g->fy;
      const double pdx = p.x - g->fx, pdy = p.y - g->fy;
      // A point lies on the circle of t when its distance from the focal point plus t·(cdx, cdy)
      // is t·r; squared, that is a·t² - 2b·t + cc = 0. With the focal point at the centre and r =
      // 10, a point 5 away has a = -100, b = 0 and cc = 25, so root = 50 and t = 0.5.
      const double a = cdx * cdx + cdy * cdy - double(g->r) * g->r;
      const double b = pdx * cdx + pdy * cdy;
      const double cc = pdx * pdx + pdy * pdy;
      double t;
      // With the focal point on the circle itself the square term vanishes and 2b·t = cc is left.
      if (std::abs(a) < 1e-9) {
        t = b != 0 ? cc / (2 * b) : 0;
      } else {
        const double root = std::sqrt(std::max(0.0, b * b - a * cc));
        // `a` may be negative, so either root can be the larger. The larger t belongs to the
        // circle that is painted later and lies on top.
        t = std::max((b - root) / a, (b + root) / a);
      }
      c = sample_stops(g->stops, t, g->spread_method);
    }
    c.a *= opacity;
    return c;
  }
};

// `gt` maps gradient space to user space and `ts` maps on to the device, so the inverse of their
// product takes a pixel back to the gradient. Patterns and products without an inverse, such as
// scale(0), give no shader, and the callers then leave the paint out.
std::optional<Shader> shader_of(const Paint& paint, float opacity, const Transform& ts) {
  Transform gt;
  if (const auto* g = std::get_if<LinearGradient>(&paint))
    gt = g->transform;
  else if (const auto* g = std::get_if<RadialGradient>(&paint))
    gt = g->transform;
  else if (std::holds_alternative<Pattern>(paint))
    return std::nullopt;
  auto inv = ts.pre_concat(gt).invert();
  if (!inv) return std::nullopt;
  return Shader{&paint, opacity, *inv};
}

// Source-over of a coverage mask painted with a shader.
void paint_coverage(Layer& dst, const raster::Mask& cov, const Shader& sh) {
  for (int y = 0; y < dst.h; ++y) {
    for (int x = 0; x < dst.w; ++x) {
      const uint8_t m = cov.at(x, y);
      if (!m) continue;
      const Rgba c = sh.at(x + 0.5f, y + 0.5f);
      // The shader's colour is straight, so multiplying it by `a` premultiplies it as the layer
      // needs. Half-opaque red at full coverage over opaque white gives (1, 0.5, 0.5, 1).
      const float a = c.a * (m / 255.0f);
      float* d = &dst.px[(size_t(y) * dst.w + x) * 4];
      d[0] = c.r * a + d[0] * (1 - a);
      d[1] = c.g * a + d[1] * (1 - a);
      d[2] = c.b * a + d[2] * (1 - a);
      d[3] = a + d[3] * (1 - a);
    }
  }
}

std::optional<raster::Mask> coverage(const raster::Path& path, FillRule rule, const Transform& ts,
                                     int w, int h) {
  auto mask = raster::Mask::create(w, h);
  if (!mask) return std::nullopt;
  raster::fill_path(
      mask->view(), path,
      rule == FillRule::EvenOdd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero,
      to_raster(ts));
  return mask;
}

void draw_path(Layer& dst, const Path& p, const Transform& ts) {
  if (!p.visible) return;
  auto path = to_raster(p.data);
  if (!path) return;
  auto fill = [&] {
    if (!p.fill) return;
    auto sh = shader_of(p.fill->paint, p.fill->opacity, ts);
    auto cov = coverage(*path, p.fill->rule, ts, dst.w, dst.h);
    if (sh && cov) paint_coverage(dst, *cov, *sh);
  };
  auto stroke = [&] {
    if (!p.stroke) return;
    const Stroke& s = *p.stroke;
    // The mean scale of `ts`, as the root of its area factor: scale(2, 8) gives 4. Dashing and
    // stroking work on the path before `ts` is applied, and learn the drawing's scale from this
    // number.
    const float scale = std::sqrt(std::abs(ts.a * ts.d - ts.b * ts.c));
    std::optional<raster::Path> src = *path;
    if (s.dasharray) {
      auto dash = raster::Dash::make(*s.dasharray, s.dashoffset);
      if (dash) src = raster::dash(*path, *dash, scale);
    }
    if (!src) return;
    raster::Stroke rs;
    rs.width = s.width;
    rs.miter_limit = s.miter_limit;
    rs.line_cap = s.cap == LineCap::Round    ? raster::LineCap::Round
                  : s.cap == LineCap::Square ? raster::LineCap::Square
                                             : raster::LineCap::Butt;
    rs.line_join = s.join == LineJoin::Round   ? raster::LineJoin::Round
                   : s.join == LineJoin::Bevel ? raster::LineJoin::Bevel
                                               : raster::LineJoin::Miter;
    auto outline = raster::stroke(*src, rs, std::max(scale, 0.01f));
    if (!outline) return;
    auto sh = shader_of(s.paint, s.opacity, ts);
    // Non-zero whatever the path's own fill rule is: a stroke outline can overlap itself, and
    // even-odd would cut holes there.
    auto cov = coverage(*outline, FillRule::NonZero, ts, dst.w, dst.h);
    if (sh && cov) paint_coverage(dst, *cov, *sh);
  };
  if (p.paint_order == PaintOrder::StrokeAndFill) {
    stroke();
    fill();
  } else {
    fill();
    stroke();
  }
}

class Renderer {
 public:
  Renderer(const Tree& tree, int w, int h) : tree_(tree), w_(w), h_(h) {}

  // `parent` already maps to the device and groups add their own transform on the way down, so a
  // path's `abs_transform` is not used. Nodes other than groups and paths draw nothing.
  void draw_node(Layer& dst, NodeId id, const Transform& parent, int nest) {
    if (nest > MAX_NEST) return;
    const Node& n = tree_.node(id);
    if (const Group* g = std::get_if<Group>(&n))
      return draw_group(dst, *g, parent.pre_concat(g->transform), nest);
    if (const Path* p = std::get_if<Path>(&n)) return draw_path(dst, *p, parent);
  }

  // Coverage (0..1 per pixel) of a clip path used under `ts`.
  std::vector<float> clip_coverage(ClipPathId id, const Transform& ts, int nest) {
    const ClipPath& cp = tree_.clip_path(id);
    const Transform cts = ts.pre_concat(cp.transform);
    std::vector<float> cov(size_t(w_) * h_, 0.0f);
    // Each child's coverage (with its own clip) joins the union.
    for (NodeId c : tree_.group(cp.root).children) {
      Layer l(w_, h_);
      draw_node(l, c, cts, nest + 1);
      // Two children that each cover 0.5 give 0.5 + 0.5 × 0.5 = 0.75. Only alpha is read, so the
      // children's colours do not matter.
      for (size_t i = 0; i < cov.size(); ++i) cov[i] = cov[i] + l.px[i * 4 + 3] * (1 - cov[i]);
    }
    if (cp.clip_path) {
      // Takes `ts`, not `cts`: the transform of this clip path moves its own children, not the
      // clip path that clips it.
      auto outer = clip_coverage(*cp.clip_path, ts, nest + 1);
      for (size_t i = 0; i < cov.size(); ++i) cov[i] *= outer[i];
    }
    return cov;
  }

  std::vector<float> mask_coverage(MaskId id, const Transform& ts, int nest) {
    const Mask& m = tree_.mask(id);
    Layer content(w_, h_);
    for (NodeId c : tree_.group(m.root).children) draw_node(content, c, ts, nest + 1);
    std::vector<float> cov(size_t(w_) * h_);
    for (size_t i = 0; i < cov.size(); ++i) {
      const float* p = &content.px[i * 4];
      // The colours are premultiplied, so the luminance already carries alpha: white at half alpha
      // gives 0.5, as the weights add up to 1, and black gives 0.
      cov[i] = m.kind == MaskType::Alpha ? p[3] : 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2];
    }
    PathData rect;
    rect.verbs = {Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Close};
    rect.points = {{m.rect.x, m.rect.y},
                   {m.rect.right(), m.rect.y},
                   {m.rect.right(), m.rect.bottom()},
                   {m.rect.x, m.rect.bottom()}};
    if (auto path = to_raster(rect)) {
      auto rc = coverage(*path, FillRule::NonZero, ts, w_, h_);
      for (size_t i = 0; i < cov.size(); ++i) cov[i] *= rc ? rc->data()[i] / 255.0f : 0;
    }
    if (m.mask) {
      auto outer = mask_coverage(*m.mask, ts, nest + 1);
      for (size_t i = 0; i < cov.size(); ++i) cov[i] *= outer[i];
    }
    return cov;
  }

  void draw_group(Layer& dst, const Group& g, const Transform& ts, int nest) {
    // Each of these acts on the group as a whole, so the children are first joined on a layer. Two
    // overlapping opaque shapes in a group of opacity 0.5 stay at 0.5 where they overlap; faded
    // one by one they would reach 0.75.
    const bool layer =
        g.opacity < 1 || g.clip_path || g.mask || g.blend_mode != BlendMode::Normal || g.isolate;
    if (!layer) {
      for (NodeId c : g.children) draw_node(dst, c, ts, nest + 1);
      return;
    }
    Layer l(w_, h_);
    for (NodeId c : g.children) draw_node(l, c, ts, nest + 1);
    if (g.clip_path) {
      auto cov = clip_coverage(*g.clip_path, ts, nest + 1);
      for (size_t i = 0; i < cov.size(); ++i)
        for (int k = 0; k < 4; ++k) l.px[i * 4 + k] *= cov[i];
    }
    if (g.mask) {
      auto cov = mask_coverage(*g.mask, ts, nest + 1);
      for (size_t i = 0; i < cov.size(); ++i)
        for (int k = 0; k < 4; ++k) l.px[i * 4 + k] *= cov[i];
    }
    composite(dst, l, g.opacity, g.blend_mode);
  }

  // `cb` is the backdrop and `cs` the source, both straight values in 0..1, so `composite` divides
  // by alpha first.
  static float blend_channel(BlendMode m, float cb, float cs) {
    switch (m) {
      case BlendMode::Multiply:
        return cb * cs;
      case BlendMode::Screen:
        return cb + cs - cb * cs;
      case BlendMode::Overlay:
        // Hard light with the two swapped: a backdrop of 0.25 under a source of 0.6 gives 0.6 × 2
        // × 0.25 = 0.3.
        return blend_channel(BlendMode::HardLight, cs, cb);
      case BlendMode::Darken:
        return std::min(cb, cs);
      case BlendMode::Lighten:
        return std::max(cb, cs);
      case BlendMode::ColorDodge:
        // The order of the tests matters: a black backdrop stays black even under a full source,
        // and `cs >= 1` is caught before 1 - cs can become a zero divisor.
        return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0f, cb / (1 - cs));
      case BlendMode::ColorBurn:
        return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0f, (1 - cb) / cs);
      case BlendMode::HardLight:
        return cs <= 0.5f ? cb * 2 * cs : blend_channel(BlendMode::Screen, cb, 2 * cs - 1);
      case BlendMode::SoftLight: {
        if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
        const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
      }
      case BlendMode::Difference:
        return std::abs(cb - cs);
      case BlendMode::Exclusion:
        return cb + cs - 2 * cb * cs;
      default:
        return cs;
    }
  }

  static void composite(Layer& dst, const Layer& src, float opacity, BlendMode mode) {
    for (size_t i = 0; i < dst.px.size(); i += 4) {
      const float as = src.px[i + 3] * opacity;
      // Pixels the layer left empty change nothing, and skipping them keeps `as` from being a zero
      // divisor below.
      if (as <= 0) continue;
      float* d = &dst.px[i];
      const float ab = d[3];
      for (int k = 0; k < 3; ++k) {
        const float cs_p = src.px[i + k] * opacity;
        if (mode == BlendMode::Normal) {
          d[k] = cs_p + d[k] * (1 - as);
        } else {
          const float cs = cs_p / as;
          const float cb = ab > 0 ? d[k] / ab : 0;
          // Blending counts only as far as there is a backdrop. Multiplying 0.8 onto 0.5 with ab =
          // 0.5 gives 0.5 × 0.8 + 0.5 × 0.4 = 0.6; on an empty backdrop the source stays 0.8.
          const float mixed = (1 - ab) * cs + ab * blend_channel(mode, cb, cs);
          d[k] = as * mixed + d[k] * (1 - as);
        }
      }
      d[3] = as + ab * (1 - as);
    }
  }

 private:
  const Tree& tree_;
  int w_, h_;
};

}  // namespace

std::vector<float> render_tree(const Tree& tree, int width, int height) {
  Layer out(width, height);
  Renderer r(tree, width, height);
  // One user unit is one pixel here: `width` and `height` set the canvas but do not scale the
  // drawing to fit it.
  r.draw_group(out, tree.group(tree.root), Transform{}, 0);
  return std::move(out.px);
}

}  // namespace pelm::svg
