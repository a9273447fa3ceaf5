/*
 * Turns gradient paints into SVG. Linear and radial gradients become shared definitions that a
 * fill refers to by URL, while angular and diamond ones are drawn as stacks of solid pieces. Both
 * routes start from stops(), which resolves colours and opacities and normalises the list.
 * gradient() then chooses the route: a Clipped result leaves the drawing to stepped_paint(), which
 * builds the pieces, colours them with eval() and has stepped() write them, with a mask when
 * something is translucent.
 */
#include "export/svg/gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "export/svg/writer.h"

namespace pelm::exporter::svg {

namespace {

using P = doc::Paint;

// cos 3°: with 6° steps every chord of a wedge stays at least the radius from the centre.
constexpr double COS_3 = 0.9986295347545738;

void n3(std::string& out, double v) { num_into(out, v, 3); }

// A gradient position mapped to fractions of the box: the centre and the distance to the
// second point.
struct Frac {
  double fx, fy, rx, ry;
};

// Maps −1…1 to 0…1, so −1 gives 0 and 0 gives 0.5; values that are not finite fall to the middle.
double half_of(double v) {
  const double f = (v + 1) / 2;
  return std::isfinite(f) ? f : 0.5;
}

// Reads a percentage, so 20 gives 0.2; a missing or non-finite value means half the box.
double frac_or_half(std::optional<double> v) {
  if (!v) return 0.5;
  const double f = *v / 100;
  return std::isfinite(f) ? f : 0.5;
}

// The radius is measured between fractions, not in pixels, so it stretches with the box: {0, 0, 1,
// 0} gives centre 0.5, 0.5 and radius 0.5, which is 50 by 25 on a 100 by 50 box.
Frac from_pos(const doc::GradientPos& p) {
  const double fx = half_of(p[0]), fy = half_of(p[1]);
  const double r = std::hypot(half_of(p[2]) - fx, half_of(p[3]) - fy);
  return {fx, fy, r, r};
}

// The widened region rectangle under stepped pieces.
std::string region_d(const Box& r) {
  // One unit is added on each side: {0, 0, 100, 50} becomes M-1 -1H101V51H-1Z.
  std::string d = "M";
  n3(d, r[0] - 1);
  d += ' ';
  n3(d, r[1] - 1);
  d += 'H';
  n3(d, r[2] + 1);
  d += 'V';
  n3(d, r[3] + 1);
  d += 'H';
  n3(d, r[0] - 1);
  d += 'Z';
  return d;
}

void step_path(std::string& out, const std::string& d, const std::string& fill) {
  out += "<path d=\"";
  out += d;
  out += "\" fill=\"";
  out += fill;
  out += "\"/>\n";
}

// A mask reads the brightness of a grey as alpha. Opacity 0.5 with alpha 0.5 gives 0.25 * 255 =
// 63.75, rounded to 64, so "#404040".
std::string grey(double opacity, double a) {
  const double x = std::clamp(opacity * a, 0.0, 1.0);
  const int v = static_cast<int>(std::round((std::isnan(x) ? 0.0 : x) * 255));
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string s = "#";
  for (int i = 0; i < 3; ++i) {
    s += DIGITS[v >> 4];
    s += DIGITS[v & 15];
  }
  return s;
}

}  // namespace

std::array<double, 4> eval(std::span<const soft::RStop> stops, double t) {
  if (stops.empty()) return {0, 0, 0, 0};
  const auto rgba = [](const soft::RStop& s) { return std::array<double, 4>{s.r, s.g, s.b, s.a}; };
  // Written as a negation so that NaN also takes the first colour.
  if (!(t > stops.front().pos)) return rgba(stops.front());
  const auto k = std::lower_bound(stops.begin(), stops.end(), t,
                                  [](const soft::RStop& s, double x) { return s.pos < x; });
  if (k == stops.end()) return rgba(stops.back());
  // t lies past the first stop, so k is not the beginning and k - 1 exists. The search needs stops
  // sorted by position; for t = 0.25 between stops at 0 and 1, f is 0.25.
  const soft::RStop& p = *(k - 1);
  const soft::RStop& q = *k;
  const double gap = q.pos - p.pos;
  const double f = gap > 0 ? (t - p.pos) / gap : 1.0;
  return {p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f, p.b + (q.b - p.b) * f, p.a + (q.a - p.a) * f};
}

std::string stop_markup(std::span<const soft::RStop> stops) {
  std::string out;
  for (const soft::RStop& s : stops) {
    out += "<stop";
    attr_num(out, "offset", s.pos, 6);
    out += " stop-color=\"" + hex_f({s.r, s.g, s.b, s.a}) + "\"";
    // SVG takes a missing stop-opacity as 1, so opaque stops leave it out.
    if (s.a < 1) attr_num(out, "stop-opacity", s.a, 6);
    out += "/>";
  }
  return out;
}

std::vector<soft::RStop> W::stops(const std::vector<doc::Stop>& in, const Scope& scope) {
  std::vector<soft::StopIn> s;
  s.reserve(in.size());
  for (const doc::Stop& stop : in) {
    double o = 1;
    if (stop.opacity) o = num(*stop.opacity, scope).value_or(1);
    // NaN would pass through the clamp below, so it is replaced first; like an unresolved opacity
    // it counts as 1.
    if (std::isnan(o)) o = 1;
    s.push_back({stop.pos, color(stop.color, scope), std::clamp(o, 0.0, 1.0)});
  }
  return soft::normalize_stops(s);
}

// An empty optional means the paint is not a gradient, and an empty Direct means there is nothing
// to draw. Warnings are given before that is decided, so an invisible gradient still reports what
// is not supported.
std::optional<Direct> W::gradient(const doc::Paint& paint, const Shape& shape, const Scope& scope,
                                  double w, double h, double opacity) {
  if (const auto* l = paint.get_if<P::Linear>()) {
    if (l->shear) warn("linear gradient w(...) shear is ignored");
    if (l->pos) warn("positional linear(x0,y0,x1,y1,...) not rendered yet: drawn at its angle");
    const std::vector<soft::RStop> s = stops(l->stops, scope);
    if (!(opacity > 0) || s.empty()) return Direct{};
    const double th = l->angle * std::numbers::pi / 180;
    const double sn = std::sin(th), cs = std::cos(th);
    // Half the length of the gradient line, chosen so that its ends line up with the box corners.
    // On 100 by 50, angle 0 runs from (50, 50) up to (50, 0) and angle 90 from (0, 25) to (100,
    // 25).
    const double len = (w * std::abs(sn) + h * std::abs(cs)) / 2;
    const double x1 = w / 2 - len * sn, y1 = h / 2 + len * cs;
    const double x2 = w / 2 + len * sn, y2 = h / 2 - len * cs;
    const double d2 = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
    // A box without size or an angle that is not finite gives no usable line, so the end colour is
    // used as a solid fill.
    if (std::isfinite(d2) && d2 > 1e-12) {
      std::string attrs = " gradientUnits=\"userSpaceOnUse\"";
      attr_num(attrs, "x1", x1);
      attr_num(attrs, "y1", y1);
      attr_num(attrs, "x2", x2);
      attr_num(attrs, "y2", y2);
      // The opacity stays out of the definition, so the same gradient at another opacity can use
      // the same one.
      return Direct{Direct::Value{"url(#" + def("g", "linearGradient", attrs, stop_markup(s)) + ")", opacity}};
    }
    const std::array<double, 4> end = eval(s, 1);
    return Direct{Direct::Value{hex_f(end), opacity * end[3]}};
  }
  if (const auto* r = paint.get_if<P::Radial>()) {
    if (r->shear) warn("radial gradient w(...) shear is ignored");
    const std::vector<soft::RStop> s = stops(r->stops, scope);
    if (!(opacity > 0) || s.empty()) return Direct{};
    Frac f{};
    if (r->pos) {
      f = from_pos(*r->pos);
    } else {
      f.fx = frac_or_half(r->cx);
      f.fy = frac_or_half(r->cy);
      f.rx = frac_or_half(r->rx ? r->rx : r->r);
      f.ry = frac_or_half(r->ry ? r->ry : r->r);
    }
    std::string attrs = " gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" gradientTransform=\"matrix(";
    // The floor keeps the matrix invertible when a radius is 0, and six decimals are needed
    // because 0.000001 would be written as 0 with three.
    num_into(attrs, std::max(w * f.rx, 1e-6), 6);
    attrs += " 0 0 ";
    num_into(attrs, std::max(h * f.ry, 1e-6), 6);
    attrs += ' ';
    n3(attrs, w * f.fx);
    attrs += ' ';
    n3(attrs, h * f.fy);
    attrs += ")\"";
    return Direct{Direct::Value{"url(#" + def("g", "radialGradient", attrs, stop_markup(s)) + ")", opacity}};
  }
  const std::vector<doc::Stop>* list = nullptr;
  if (const auto* a = paint.get_if<P::Angular>()) {
    if (a->pos || a->shear) warn("angular gradient placement not rendered yet: drawn centered");
    warn("angular gradients have no SVG equivalent: approximated with 360 solid 1° wedges");
    list = &a->stops;
  } else if (const auto* d = paint.get_if<P::Diamond>()) {
    if (d->shear) warn("diamond gradient w(...) shear is ignored");
    warn("diamond gradients have no SVG equivalent: approximated with 256 nested diamonds");
    list = &d->stops;
  } else {
    return std::nullopt;
  }
  if (!list->empty() && opacity > 0 && shape.bounds) return Direct{Direct::Clipped{}};
  return Direct{};
}

std::string W::stepped_paint(const doc::Paint& paint, const Box& region, const Scope& scope,
                             double w, double h, double opacity) {
  std::vector<Piece> pieces;
  if (const auto* a = paint.get_if<P::Angular>()) {
    const std::vector<soft::RStop> s = stops(a->stops, scope);
    const double cx = w / 2, cy = h / 2;
    double big = 0;
    for (double x : {region[0], region[2]})
      for (double y : {region[1], region[3]}) big = std::max(big, std::hypot(x - cx, y - cy));
    // Reaches past the farthest corner. For a 100 by 50 box that is hypot(50, 25) = 55.902, plus
    // 2, divided by COS_3, or about 57.981.
    const double rr = (big + 2) / COS_3;
    pieces.reserve(360);
    for (int k = 0; k < 360; ++k) {
      // Each wedge runs up to 30° on although one degree of it stays visible: the wedges after it
      // paint over the rest, which leaves no seams between neighbours. The limit at 360 keeps the
      // last wedges off the first.
      const int end = std::min(k + 30, 360);
      std::string d = "M";
      n3(d, cx);
      d += ' ';
      n3(d, cy);
      // Steps by 6° and lands exactly on end, so k = 0 gives six arc points and k = 355 gives just
      // 355 and 360.
      for (int deg = k;; deg = std::min(deg + 6, end)) {
        const double t = deg * std::numbers::pi / 180;
        d += 'L';
        n3(d, cx + rr * std::sin(t));
        d += ' ';
        n3(d, cy - rr * std::cos(t));
        if (deg == end) break;
      }
      d += 'Z';
      pieces.push_back({std::move(d), eval(s, (k + 0.5) / 360)});
    }
    return stepped(pieces, Piece{region_d(region), eval(s, 0)}, region, opacity);
  }
  const auto* dm = paint.get_if<P::Diamond>();
  if (!dm) return {};
  const std::vector<soft::RStop> s = stops(dm->stops, scope);
  Frac f{};
  if (dm->pos) {
    f = from_pos(*dm->pos);
  } else {
    f = {frac_or_half(dm->cx), frac_or_half(dm->cy), frac_or_half(dm->ex), frac_or_half(dm->ey)};
  }
  const double x = w * f.fx, y = h * f.fy;
  const double ea = std::max(w * f.rx, 1e-6), eb = std::max(h * f.ry, 1e-6);
  pieces.reserve(256);
  // Goes from the outermost diamond inwards, so that each smaller one is painted over the larger;
  // the colour is taken at the middle of the step.
  for (int k = 256; k >= 1; --k) {
    const double sc = k / 256.0;
    std::string d = "M";
    const double pts[4][2] = {{x + ea * sc, y}, {x, y + eb * sc}, {x - ea * sc, y}, {x, y - eb * sc}};
    for (int i = 0; i < 4; ++i) {
      if (i > 0) d += 'L';
      n3(d, pts[i][0]);
      d += ' ';
      n3(d, pts[i][1]);
    }
    d += 'Z';
    pieces.push_back({std::move(d), eval(s, (k - 0.5) / 256)});
  }
  // The base has the last colour, which fills the region outside the largest diamond.
  return stepped(pieces, Piece{region_d(region), eval(s, 1)}, region, opacity);
}

// Pieces overlap, so giving each its own opacity would add up where they cover one another.
// Colours are therefore painted solid, and the alphas go into one mask in the same order, where a
// later grey replaces an earlier one.
std::string W::stepped(const std::vector<Piece>& pieces, const std::optional<Piece>& base,
                       const Box& region, double opacity) {
  bool opaque = opacity >= 1;
  const auto each = [&](auto&& fn) {
    if (base) fn(*base);
    for (const Piece& p : pieces) fn(p);
  };
  each([&](const Piece& p) { opaque = opaque && p.color[3] >= 1; });
  std::string colours;
  each([&](const Piece& p) { step_path(colours, p.d, hex_f(p.color)); });
  if (opaque) return colours;
  std::string alphas;
  each([&](const Piece& p) { step_path(alphas, p.d, grey(opacity, p.color[3])); });
  // Two units wider than the region, so the mask also reaches past the base rectangle's one-unit
  // margin before the clamp.
  const Box mr = clamp_region({region[0] - 2, region[1] - 2, region[2] + 2, region[3] + 2}, world);
  const std::string id = def("m", "mask", mask_region(mr), alphas);
  return "<g mask=\"url(#" + id + ")\">\n" + colours + "</g>\n";
}

}  // namespace pelm::exporter::svg
