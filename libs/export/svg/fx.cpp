// Effect filters: outer shadows, glows and the element blur as one filter on the element's
// group (or one filter per shadow when shadows blend on their own), and inner shadows and glows
// as filters on a black copy of a shape. The drop rules are the CPU renderer's, so an export
// skips exactly the effects a render skips.
#include <algorithm>
#include <cmath>

#include "export/svg/writer.h"
#include "render_soft/render/effects.h"

namespace pelm::exporter::svg {

namespace {

constexpr double CAP = 268435456.0;  // 2^28
// Taken from the CPU renderer's own limit, so that both sides give up at the same size.
constexpr double MAX_AREA = static_cast<double>(soft::MAX_EFFECT_PIXELS);

// The blur's reach in device pixels: ceil(3σ) + 1 past a tenth of a pixel, capped.
double blur_reach(double sigma) {
  // Written as a negated test so that NaN fails it too; an infinite sigma gives 0, not CAP.
  if (!(std::isfinite(sigma) && sigma > 0.1)) return 0;
  return std::min(std::ceil(3 * sigma) + 1, CAP);
}

// The blur term of a filter margin (not capped: the region is clamped afterwards).
double std_term(double sigma) { return std::isfinite(sigma) && sigma > 0.1 ? std::ceil(3 * sigma) + 1 : 0; }

// A box of zero width or height is not empty by this test; its area is simply 0.
bool empty(const Box& b) { return b[2] < b[0] || b[3] < b[1]; }

Box unite(const Box& a, const Box& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

double area(const Box& b) { return (b[2] - b[0]) * (b[3] - b[1]); }

Box grow(const Box& b, double e) { return {b[0] - e, b[1] - e, b[2] + e, b[3] + e}; }

// Never below 1, so limits derived from it stay positive even for a region without extent.
double larger_side(const Box& r) { return std::max({r[2] - r[0], r[3] - r[1], 1.0}); }

// A primitive: `<tag a="v" …/>` and a line feed; numbers at three decimals.
struct Prim {
  // Appends straight to the caller's string. The constructor opens the tag, and end() has to be
  // called to close it. Values go in as they are, without escaping.
  std::string& out;
  explicit Prim(std::string& o, std::string_view tag) : out(o) {
    out += '<';
    out += tag;
  }
  Prim& a(std::string_view name, std::string_view v) {
    out += ' ';
    out += name;
    out += "=\"";
    out += v;
    out += '"';
    return *this;
  }
  Prim& n(std::string_view name, double v, int decimals = 3) {
    attr_num(out, name, v, decimals);
    return *this;
  }
  void end() { out += "/>\n"; }
};

// Later merge nodes are painted on top, so b lies over a.
void merge(std::string& out, std::string_view result, std::string_view a, std::string_view b) {
  out += "<feMerge result=\"";
  out += result;
  out += "\"><feMergeNode in=\"";
  out += a;
  out += "\"/><feMergeNode in=\"";
  out += b;
  out += "\"/></feMerge>\n";
}

// A shift by the region's larger side already moves the content out of the region, so the offset
// is limited to ±g.
void offset(std::string& out, std::string_view in, double dx, double dy, double g, std::string_view result) {
  Prim(out, "feOffset").a("in", in).n("dx", std::clamp(dx, -g, g)).n("dy", std::clamp(dy, -g, g)).a("result", result).end();
}

}  // namespace

// Grows (r > 0) or shrinks (r < 0) the input and stores it under name. For r = 0 it writes nothing
// and name stays undefined, so callers test for a nonzero spread before they refer to the result.
// Extreme radii become plain floods.
void morphology(std::string& text, std::string_view input, const Box& bounds, const Box& region,
                std::string_view name, double r) {
  const char* op = nullptr;
  if (r > 0) {
    // A dilation this wide fills the whole region, so an opaque flood gives the same result.
    if (r >= larger_side(region)) {
      Prim(text, "feFlood").a("flood-opacity", "1").a("result", name).end();
      return;
    }
    op = "dilate";
  } else if (r < 0) {
    // Eroding by half the larger side leaves nothing: for a shape 100 wide and r = −60, 50 <= 60
    // gives a transparent flood.
    if (std::max(bounds[2] - bounds[0], bounds[3] - bounds[1]) / 2 <= -r) {
      Prim(text, "feFlood").a("flood-opacity", "0").a("result", name).end();
      return;
    }
    op = "erode";
  } else {
    return;
  }
  Prim(text, "feMorphology").a("in", input).a("operator", op).n("radius", std::abs(r)).a("result", name).end();
}

// Estimates for each shadow the pixel plane the CPU renderer would need and erases those past its
// limits; returns whether any went. s is the scale of m, and d is the ink box in device pixels.
bool W::drop_undrawable(std::vector<ShadowSpec>& specs, const Affine& m, double s, const Box& d) {
  const size_t before = specs.size();
  std::erase_if(specs, [&](const ShadowSpec& sp) {
    // An offset is a direction, so only the linear part of m applies and the translation is left
    // out.
    const double ox = m[0] * sp.dx + m[2] * sp.dy, oy = m[1] * sp.dx + m[3] * sp.dy;
    // The negated comparisons also drop offsets that are NaN.
    if (!(std::abs(ox) < CAP) || !(std::abs(oy) < CAP)) return true;
    const double br = blur_reach(sp.std * s);
    const double ss = sp.spread * s;
    const double e = ss != 0 && !std::isnan(ss) ? std::min(std::ceil(std::abs(ss)), CAP) + 1 : 1;
    const Box g = ss > 0 ? grow(d, e) : d;
    // The part of the shadow that can land in the view, before the offset: the view moved back by
    // the offset with one pixel to spare, cut to the grown ink plus the blur's reach.
    const Box a{std::max(-1 - ox, g[0] - br), std::max(-1 - oy, g[1] - br),
                std::min(width - ox + 1, g[2] + br), std::min(height - oy + 1, g[3] + br)};
    // A shadow entirely outside the view is not too large, so it is kept. Ink from −20 to 20 with
    // offset −100 and reach 7 gives x from 99 to 27, which is empty.
    if (empty(a)) return false;
    // The pixels the blur has to read to produce a, and below, in c, the ink the spread has to
    // read to produce b. The plane must hold all three.
    const Box b{std::max(g[0], a[0] - br), std::max(g[1], a[1] - br), std::min(g[2], a[2] + br),
                std::min(g[3], a[3] + br)};
    Box u = a;
    if (!empty(b)) {
      u = unite(a, b);
      const Box c{std::max(d[0], b[0] - e), std::max(d[1], b[1] - e), std::min(d[2], b[2] + e),
                  std::min(d[3], b[3] + e)};
      if (!empty(c)) u = unite(u, c);
    }
    return area(u) > MAX_AREA;
  });
  return specs.size() != before;
}

// Chains spread, blur, offset and color for each shadow and stacks the results in list order,
// later ones on top. source puts the element itself over them, and blur then softens everything.
// Returns the id of the filter definition.
std::string W::effect_filter(const std::vector<ShadowSpec>& specs, bool source,
                             std::optional<double> blur, const Box& bounds, const Affine& m) {
  double margin = 0;
  // The widest shadow decides. Sigma 2 and offset (2, 3) give 7 + 3 + 2 = 12, and one more unit is
  // added when the region is built.
  for (const ShadowSpec& sp : specs)
    margin = std::max(margin, std::abs(sp.spread) + std_term(sp.std) + std::max(std::abs(sp.dx), std::abs(sp.dy)) + 2);
  // The element blur spreads the element and its shadows by its own reach beyond them.
  if (blur && *blur > 0) margin += std_term(*blur);
  const Box region = clamp_region(grow(bounds, 1 + margin), m);
  // Caps the deviations and offsets below, so that huge or infinite blurs still give usable
  // numbers.
  const double g = larger_side(region);
  std::string text = "\n";
  std::string last;
  for (size_t i = 0; i < specs.size(); ++i) {
    const ShadowSpec& sp = specs[i];
    const std::string n = "s" + std::to_string(i);
    std::string cur = "SourceAlpha";
    if (sp.spread != 0) {
      morphology(text, cur, bounds, region, n + "m", sp.spread);
      cur = n + "m";
    }
    if (std::min(sp.std, g) > 0) {
      Prim(text, "feGaussianBlur").a("in", cur).n("stdDeviation", std::min(sp.std, g)).a("result", n + "b").end();
      cur = n + "b";
    }
    if (sp.dx != 0 || sp.dy != 0) {
      offset(text, cur, sp.dx, sp.dy, g, n + "o");
      cur = n + "o";
    }
    Prim(text, "feFlood").a("flood-color", hex(sp.color)).n("flood-opacity", sp.alpha, 6).a("result", n + "c").end();
    // "in" keeps the flood where the shape has alpha, which tints the shadow and scales it by
    // flood-opacity.
    Prim(text, "feComposite").a("in", n + "c").a("in2", cur).a("operator", "in").a("result", n).end();
    // The first shadow has nothing beneath it inside the filter, so its own blend mode is not used
    // here.
    if (last.empty()) {
      last = n;
      continue;
    }
    const std::string a = "a" + std::to_string(i);
    if (sp.blend) {
      Prim(text, "feBlend").a("in", n).a("in2", last).a("mode", blend_css(static_cast<size_t>(*sp.blend))).a("result", a).end();
    } else {
      merge(text, a, last, n);
    }
    last = a;
  }
  std::string input = specs.empty() ? "SourceGraphic" : last;
  if (source && !specs.empty()) {
    merge(text, "all", last, "SourceGraphic");
    input = "all";
  }
  if (blur && *blur > 0) {
    // Has no result name because it is the last primitive, whose output is the output of the
    // filter.
    Prim(text, "feGaussianBlur").a("in", input).n("stdDeviation", std::min(*blur, g)).end();
  } else if (!source && specs.empty()) {
    // With neither shadows, source nor blur, a transparent flood makes the filter paint nothing.
    Prim(text, "feFlood").a("flood-opacity", "0").end();
  }
  return def("f", "filter", filter_region(region), text);
}

// Builds the filter that turns a black copy of a shape into its inner shadow or glow, and returns
// it with the blend mode the caller has to apply. Gives nullopt when nothing would show, and also,
// with a warning, when the effect is past the CPU renderer's limits.
std::optional<InnerFilter> inner_filter(W& w, const doc::EffectParams& p, bool glow, const Box& bounds,
                                        const Scope& scope, double opacity) {
  const doc::Color c = p.color ? w.color(*p.color, scope)
                               : (glow ? doc::Color{255, 255, 255, 255} : doc::Color{0, 0, 0, 255});
  double op = 1;
  // An opacity that does not resolve counts as 1, while NaN counts as 0 and so ends in the early
  // return below.
  if (p.opacity) op = w.num(*p.opacity, scope).value_or(1);
  op = std::isnan(op) ? 0.0 : std::clamp(op, 0.0, 1.0);
  const double a = opacity * c.a / 255.0 * op;
  if (!(a > 0)) return std::nullopt;
  // Glows ignore the offset, and numbers that are not finite count as 0.
  const double dx = !glow && p.x && std::isfinite(*p.x) ? *p.x : 0;
  const double dy = !glow && p.y && std::isfinite(*p.y) ? *p.y : 0;
  const double sd = p.blur && std::isfinite(*p.blur) ? std::max(*p.blur, 0.0) / 2 : 0;
  const double spread = p.spread && std::isfinite(*p.spread) ? *p.spread : 0;

  const Affine& m = w.world;
  const char* too_large =
      "inner shadow / glow too large to draw (blur, spread or offset past render-soft's limits): skipped";
  const double ox = m[0] * dx + m[2] * dy, oy = m[1] * dx + m[3] * dy;
  if (!(std::abs(ox) < CAP) || !(std::abs(oy) < CAP)) {
    w.warn(too_large);
    return std::nullopt;
  }
  if (const std::optional<Box> d = matrix::map_bounds(m, bounds); d && !empty(*d)) {
    // The part of the shape inside the view. If there is none, the size check is skipped and the
    // filter is still written.
    const Box vis{std::max((*d)[0], 0.0), std::max((*d)[1], 0.0), std::min((*d)[2], w.width),
                  std::min((*d)[3], w.height)};
    if (!empty(vis) && std::isfinite(area(*d))) {
      const double s = std::sqrt(std::abs(matrix::det(m)));
      const double ss = spread * s;
      const double t = blur_reach(sd * s) + (ss != 0 && !std::isnan(ss) ? std::min(std::ceil(std::abs(ss)), CAP) : 0) + 1;
      // The plane for the shifted shape: the visible part widened by blur and spread, but no
      // further than the shape itself after the offset, with one pixel to spare.
      const Box sh{std::max(vis[0] - t, (*d)[0] + ox - 1), std::max(vis[1] - t, (*d)[1] + oy - 1),
                   std::min(vis[2] + t, (*d)[2] + ox + 1), std::min(vis[3] + t, (*d)[3] + oy + 1)};
      const Box u = empty(sh) ? vis : unite(vis, sh);
      if (area(u) > MAX_AREA) {
        w.warn(too_large);
        return std::nullopt;
      }
    }
  }
  if (spread != 0)
    w.warn("inner shadow / glow spread is a square feMorphology in SVG (render-soft spreads by Euclidean distance)");
  std::optional<doc::BlendMode> blend = p.blend ? p.blend : (glow ? std::optional(doc::BlendMode::Screen) : std::nullopt);
  // Normal is the same as no blend mode, so callers see a value only when one matters.
  if (blend == doc::BlendMode::Normal) blend.reset();

  const double margin = std::max(std::abs(dx), std::abs(dy)) + std::abs(spread) + std_term(sd) + 2;
  const Box region = w.clamp_region(grow(bounds, margin), m);
  const double g = larger_side(region);
  std::string text = "\n";
  std::string cur = "SourceAlpha";
  if (spread != 0) {
    // The sign is turned round because the shape acts as the hole in the shadow: a positive spread
    // shrinks the hole and thickens the shadow.
    morphology(text, "SourceAlpha", bounds, region, "m", -spread);
    cur = "m";
  }
  if (dx != 0 || dy != 0) {
    offset(text, cur, dx, dy, g, "o");
    cur = "o";
  }
  if (std::min(sd, g) > 0) {
    Prim(text, "feGaussianBlur").a("in", cur).n("stdDeviation", std::min(sd, g)).a("result", "b").end();
    cur = "b";
  }
  // The table maps alpha v to 1 − v, so the shadow lies where the shifted, blurred shape is not;
  // the next step cuts it to the inside of the original shape.
  text += "<feComponentTransfer in=\"" + cur + "\" result=\"inv\"><feFuncA type=\"table\" tableValues=\"1 0\"/></feComponentTransfer>\n";
  Prim(text, "feComposite").a("in", "inv").a("in2", "SourceAlpha").a("operator", "in").a("result", "k").end();
  Prim(text, "feFlood").a("flood-color", hex(c)).n("flood-opacity", a, 6).a("result", "c").end();
  Prim(text, "feComposite").a("in", "c").a("in2", "k").a("operator", "in").end();
  return InnerFilter{w.def("f", "filter", filter_region(region), text), blend};
}

}  // namespace pelm::exporter::svg
