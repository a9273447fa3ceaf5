/*
 * Computes the range of the gradient axis that a box covers and resamples the stops over it. For a
 * gradient, convert first scales the stop alphas by the paint opacity, then linear or radial maps
 * the box into gradient space to find the range. unroll cuts the stops to that range, and
 * doc_stops rescales them to positions 0 to 1, so both must be given the same two ends. Geometry
 * too degenerate to invert or measure becomes one solid colour. No state is kept between calls;
 * approximations are reported through the caller's Warnings.
 */
#include "editor/import/svg/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelm::editor::import::paint {
namespace {

// Bounds the work in periods, which emits the whole stop list once per period, and caps the reach
// of a radial gradient.
constexpr double MAX_PERIODS = 256;

// NaN has to become 0 before the clamp, which would pass it through to an undefined integer cast.
// 0.5 gives 127.5, which rounds to 128.
uint8_t channel(double fraction) {
  const double c = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
  return static_cast<uint8_t>(std::round(c * 255.0));
}

// Full opacity is left unset rather than written as 1.
std::optional<doc::Bound<double>> opacity_of(double alpha) {
  if (alpha >= 1) return std::nullopt;
  return doc::Bound<double>(round_to(alpha, 4));
}

// Alpha travels only in the opacity; the hex colour stays at 255 so that it is not applied twice.
doc::Paint solid(double r, double g, double b, double a) {
  return doc::Paint::Solid{
      .color = doc::ColorSpec::Hex{doc::Color{channel(r), channel(g), channel(b), 255}},
      .opacity = opacity_of(a)};
}

S with_offset(S s, double offset) {
  s.offset = offset;
  return s;
}

// Channels are blended without premultiplying by alpha. The caller supplies the offset, so it is
// not blended.
S lerp(const S& p, const S& q, double f, double offset) {
  return {p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f, p.b + (q.b - p.b) * f,
          p.a + (q.a - p.a) * f, offset};
}

// The colour of a stop list at t: the first stop beyond t, blended with the one before it.
S colour_in(const std::vector<S>& list, double t) {
  // The strict comparison makes t on a hard edge take the later colour: with red and blue both at
  // 0.5, t = 0.5 gives blue.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].offset > t) {
      if (i == 0) return with_offset(list[0], t);
      const S& p = list[i - 1];
      const S& q = list[i];
      const double span = q.offset - p.offset;
      const double f = span == 0 ? 1.0 : std::clamp((t - p.offset) / span, 0.0, 1.0);
      return lerp(p, q, std::isnan(f) ? 1.0 : f, t);
    }
  }
  return with_offset(list.back(), t);
}

// The colour of a stop list where a range ends at t: between the last stop below t and the
// next one, so that a range ending on a period boundary takes that period's end colour, not the
// start of the next period.
S colour_until(const std::vector<S>& list, double t) {
  // With red to blue repeating, t = 1 stops at the blue that ends the first period, where
  // colour_in would return the red that starts the second.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].offset >= t) {
      if (i == 0) return with_offset(list[0], t);
      const S& p = list[i - 1];
      const S& q = list[i];
      const double span = q.offset - p.offset;
      const double f = span == 0 ? 1.0 : std::clamp((t - p.offset) / span, 0.0, 1.0);
      return lerp(p, q, std::isnan(f) ? 1.0 : f, t);
    }
  }
  return with_offset(list.back(), t);
}

// The added stops lie one unit outside both the stops and the range, so every t in the range has a
// neighbour on each side and the end colours run on flat. Needs at least one stop.
std::vector<S> padded(const std::vector<S>& stops, double t0, double t1) {
  std::vector<S> out;
  out.reserve(stops.size() + 2);
  out.push_back(with_offset(stops.front(), std::min(stops.front().offset, t0) - 1));
  out.insert(out.end(), stops.begin(), stops.end());
  out.push_back(with_offset(stops.back(), std::max(stops.back().offset, t1) + 1));
  return out;
}

// Framing the period with stops at 0 and 1 holds the end colours flat up to the boundary, so
// adjoining periods meet at a whole number with one stop from each side.
std::vector<S> periods(const std::vector<S>& stops, bool reflect, double t0, double t1) {
  std::vector<S> period;
  period.reserve(stops.size() + 2);
  period.push_back(with_offset(stops.front(), 0));
  period.insert(period.end(), stops.begin(), stops.end());
  period.push_back(with_offset(stops.back(), 1));
  std::vector<S> out;
  const double first = std::floor(t0), last = std::floor(t1);
  for (double k = first; k <= last; k += 1) {
    // The absolute value makes negative periods alternate too. Mirrored, a stop at 0.25 lands at
    // 1.75 in period 1 and at -0.25 in period -1; walking the period backwards keeps the offsets
    // ascending.
    const bool odd = std::fmod(std::abs(k), 2.0) == 1.0;
    if (reflect && odd) {
      for (size_t i = period.size(); i-- > 0;) {
        out.push_back(with_offset(period[i], k + 1 - period[i].offset));
      }
    } else {
      for (const S& s : period) out.push_back(with_offset(s, s.offset + k));
    }
  }
  return out;
}

double det2(const svg::Transform& g) {
  return static_cast<double>(g.a) * g.d - static_cast<double>(g.b) * g.c;
}

// The gradient-space point of a local point q is A·q + b (A column-major: a00, a10, a01, a11).
struct LocalMap {
  std::array<double, 4> A;
  geom::Pt b;
};

// Applies the frame, then the inverse of g. It divides by the determinant, so callers must reject
// a near-zero one first. With g scaling by 2 and an unrotated box at (10, 20), A is 0.5 on the
// diagonal and b is (5, 10).
LocalMap local_map(const svg::Transform& g, const PaintFrame& f) {
  const double det = det2(g);
  const double i00 = g.d / det, i10 = -g.b / det, i01 = -g.c / det, i11 = g.a / det;
  const auto& m = f.m;
  LocalMap out;
  out.A = {i00 * m[0] + i01 * m[1], i10 * m[0] + i11 * m[1], i00 * m[2] + i01 * m[3],
           i10 * m[2] + i11 * m[3]};
  const double ox = f.o.x - g.e, oy = f.o.y - g.f;
  out.b = {i00 * ox + i01 * oy, i10 * ox + i11 * oy};
  return out;
}

// The last stop's colour is what SVG prescribes for a gradient vector of zero length; with no
// stops the result is fully transparent.
doc::Paint fallback(const std::vector<S>& stops) {
  if (stops.empty()) return solid(0, 0, 0, 0);
  const S& s = stops.back();
  return solid(s.r, s.g, s.b, s.a);
}

// A sliver of a range is enough for unroll to produce the period around t, so a repeating gradient
// at 2.25 gives its colour at 0.25.
doc::Paint colour_at(const std::vector<S>& stops, svg::SpreadMethod spread, double t,
                     Warnings& warnings) {
  const std::vector<S> list = unroll(stops, spread, t, t + 1e-9, warnings);
  const S s = colour_in(list, t);
  return solid(s.r, s.g, s.b, s.a);
}

doc::Paint linear(const svg::LinearGradient& lg, const std::vector<S>& stops,
                  const PaintFrame& frame, Warnings& warnings) {
  const double det = det2(lg.transform);
  if (!std::isfinite(det) || std::abs(det) < 1e-12 || stops.empty()) return fallback(stops);
  const geom::Pt d{static_cast<double>(lg.x2) - lg.x1, static_cast<double>(lg.y2) - lg.y1};
  const double dd = dot(d, d);
  if (!(dd > 1e-18)) return fallback(stops);
  const LocalMap map = local_map(lg.transform, frame);
  const auto& A = map.A;
  // The gradient parameter at local point q is t0 + k·q, so k points along the steepest change
  // even when the transform skews the axis.
  const geom::Pt k{(A[0] * d.x + A[1] * d.y) / dd, (A[2] * d.x + A[3] * d.y) / dd};
  const double t0 = dot(map.b - geom::Pt{lg.x1, lg.y1}, d) / dd;
  const double tc = t0 + k.x * frame.w / 2 + k.y * frame.h / 2;
  const double kl = k.len();
  if (!std::isfinite(kl) || kl <= 1e-12) return colour_at(stops, lg.spread_method, tc, warnings);
  const geom::Pt u = k * (1 / kl);
  // Length of the line through the box centre, at this angle, whose ends are level with the
  // outermost corners. For an axis from x = 0 to 100 and a box from 25 to 75, k is 0.01, the
  // extent 50 and the range 0.25 to 0.75.
  const double extent = std::abs(u.x) * frame.w + std::abs(u.y) * frame.h;
  if (std::isnan(extent) || extent <= 1e-9) {
    warnings.add("a gradient across a box with no extent along it was drawn as one colour");
    return colour_at(stops, lg.spread_method, tc, warnings);
  }
  const double delta = kl * extent;
  const double ts = tc - delta / 2, te = tc + delta / 2;
  // Zero degrees points up and angles grow clockwise, with y running down: u = (1, 0) gives 90 and
  // (0, 1) gives 180.
  double angle = std::fmod(std::atan2(u.x, -u.y) * 180.0 / std::numbers::pi, 360.0);
  if (angle < 0) angle += 360.0;
  angle = round_to(angle, 6);
  // Rounding can lift an angle just under 360 to 360 itself.
  if (angle >= 360.0) angle = 0;
  return doc::Paint::Linear{
      .angle = angle,
      .stops = doc_stops(unroll(stops, lg.spread_method, ts, te, warnings), ts, te)};
}

doc::Paint radial(const svg::RadialGradient& rg, const std::vector<S>& stops,
                  const PaintFrame& frame, Warnings& warnings) {
  const double det = det2(rg.transform);
  if (!std::isfinite(det) || std::abs(det) < 1e-12 || stops.empty()) return fallback(stops);
  const LocalMap map = local_map(rg.transform, frame);
  const double r = rg.r;
  const double focal =
      std::hypot(static_cast<double>(rg.fx) - rg.cx, static_cast<double>(rg.fy) - rg.cy);
  if (focal > r * 1e-4) warnings.add("a radial gradient's focal point was moved to its center");
  if (std::isnan(r) || r <= 1e-12) return fallback(stops);
  const auto& A = map.A;
  const double adet = A[0] * A[3] - A[2] * A[1];
  if (!std::isfinite(adet) || adet == 0) return fallback(stops);
  const double px = rg.cx - map.b.x, py = rg.cy - map.b.y;
  // Solves A·q + b = centre for q, which puts the gradient's centre in box coordinates.
  const geom::Pt qc{(A[3] * px - A[2] * py) / adet, (-A[1] * px + A[0] * py) / adet};
  const double r2 = r * r;
  // These form the squared distance from the centre in units of r: q00·x² + 2·q01·x·y + q11·y².
  // Without the cross term the ellipse has half-axes 1/√q00 and 1/√q11; an unscaled r of 50 gives
  // 50 for both, or 50 % of a 100-wide box.
  const double q00 = (A[0] * A[0] + A[1] * A[1]) / r2;
  const double q11 = (A[2] * A[2] + A[3] * A[3]) / r2;
  const double q01 = (A[0] * A[2] + A[1] * A[3]) / r2;
  if (std::abs(q01) > std::sqrt(q00 * q11) * 1e-6) {
    warnings.add("a radial gradient's turned or skewed ellipse was drawn axis-aligned");
  }
  const double w = frame.w, h = frame.h;
  if (!(w > 1e-9) || !(h > 1e-9) || !(q00 > 0) || !(q11 > 0)) return fallback(stops);
  // Under Pad nothing changes past the last stop, so one radius is enough. Repeats must reach the
  // farthest corner: r = 25 centred in a 100 × 100 box gives about 2.83.
  double reach = 1;
  if (rg.spread_method != svg::SpreadMethod::Pad) {
    for (const geom::Pt corner : {geom::Pt{0, 0}, geom::Pt{w, 0}, geom::Pt{0, h}, geom::Pt{w, h}}) {
      const geom::Pt v = corner - qc;
      const double sq = q00 * v.x * v.x + 2 * q01 * v.x * v.y + q11 * v.y * v.y;
      const double t = std::sqrt(std::max(sq, 0.0));
      if (t > reach) reach = t;  // NaN never wins
    }
    reach = std::min(reach, MAX_PERIODS);
  }
  // A focal radius about the centre starts the ramp on that circle: the gradient parameter is
  // (d − f) / (1 − f) at the normalised distance d, with f = fr / r; inside the focal circle it
  // runs below 0 (the first colour, or the spread's repeats).
  const double f = rg.fr > 0 ? rg.fr / r : 0;
  if (!(f < 1)) return fallback(stops);
  // With fr = 10 and r = 40, f is 0.25 and the range runs from -1/3 to 1, so a stop at offset 0
  // ends up a quarter of the way out.
  const double t0 = -f / (1 - f), t1 = (reach - f) / (1 - f);
  return doc::Paint::Radial{
      .cx = round_to(100 * qc.x / w, 6),
      .cy = round_to(100 * qc.y / h, 6),
      .stops = doc_stops(unroll(stops, rg.spread_method, t0, t1, warnings), t0, t1),
      .rx = round_to(100 * reach / (std::sqrt(q00) * w), 6),
      .ry = round_to(100 * reach / (std::sqrt(q11) * h), 6)};
}

// The tolerance is well below one 8-bit step, about 0.004.
bool near_colour(const S& p, const S& q) {
  return std::abs(p.r - q.r) <= 0.001 && std::abs(p.g - q.g) <= 0.001 &&
         std::abs(p.b - q.b) <= 0.001 && std::abs(p.a - q.a) <= 0.001;
}

}  // namespace

std::vector<S> stops_of(const std::vector<svg::Stop>& stops, double opacity) {
  std::vector<S> out;
  out.reserve(stops.size());
  for (const svg::Stop& s : stops) {
    out.push_back({s.color.red / 255.0, s.color.green / 255.0, s.color.blue / 255.0,
                   opacity * s.opacity, s.offset});
  }
  return out;
}

std::vector<S> unroll(const std::vector<S>& stops, svg::SpreadMethod spread, double t0, double t1,
                      Warnings& warnings) {
  if (stops.empty()) return {};
  std::vector<S> list;
  if (spread != svg::SpreadMethod::Pad) {
    if (t1 - t0 > MAX_PERIODS) {
      if (t0 < 0 || t1 > 1) warnings.add("a repeating gradient with too many repeats was padded");
    } else if (!(t0 >= 0 && t1 <= 1)) {
      list = periods(stops, spread == svg::SpreadMethod::Reflect, t0, t1);
    }
  }
  // Still empty for Pad, for too long a range, for one inside 0 to 1 where the spread has no
  // effect, and for a NaN end, which gives periods no pass.
  if (list.empty()) list = padded(stops, t0, t1);
  std::vector<S> out;
  // Both ends are sampled and only stops strictly between them are copied, so a non-empty input
  // yields at least two stops.
  out.push_back(colour_in(list, t0));
  for (const S& s : list) {
    if (s.offset > t0 && s.offset < t1) out.push_back(s);
  }
  out.push_back(colour_until(list, t1));
  return out;
}

std::vector<doc::Stop> doc_stops(const std::vector<S>& stops, double t0, double t1) {
  std::vector<S> kept;
  kept.reserve(stops.size());
  for (S s : stops) {
    s.offset = round_to(std::clamp((s.offset - t0) / (t1 - t0), 0.0, 1.0), 6);
    if (std::isnan(s.offset)) s.offset = 0;
    // Both position and colour must match, which keeps the two stops of a hard edge.
    if (!kept.empty() && kept.back().offset == s.offset && near_colour(kept.back(), s)) continue;
    kept.push_back(s);
  }
  // Inner stops on the straight colour line between their neighbours add nothing.
  for (size_t i = 1; kept.size() >= 3 && i + 1 < kept.size();) {
    const S& p = kept[i - 1];
    const S& s = kept[i];
    const S& n = kept[i + 1];
    // Strictly rising offsets protect hard edges and avoid a zero division. After an erase i stays
    // put, so the next stop is tested against the same left neighbour; the first and last stops
    // are never removed.
    if (p.offset < s.offset && s.offset < n.offset &&
        near_colour(s, lerp(p, n, (s.offset - p.offset) / (n.offset - p.offset), s.offset))) {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  std::vector<doc::Stop> out;
  out.reserve(kept.size());
  for (const S& s : kept) {
    out.push_back(doc::Stop{
        .color = doc::ColorSpec::Hex{doc::Color{channel(s.r), channel(s.g), channel(s.b), 255}},
        .opacity = opacity_of(s.a),
        .pos = s.offset});
  }
  return out;
}

std::optional<doc::Paint> convert(const svg::Paint& paint, const PaintFrame& frame,
                                  Warnings& warnings, float opacity) {
  // A NaN opacity counts as fully opaque.
  const double o = std::clamp(std::isnan(opacity) ? 1.0 : static_cast<double>(opacity), 0.0, 1.0);
  if (const auto* c = std::get_if<svg::Color>(&paint)) {
    return solid(c->red / 255.0, c->green / 255.0, c->blue / 255.0, o);
  }
  if (const auto* lg = std::get_if<svg::LinearGradient>(&paint)) {
    return linear(*lg, stops_of(lg->stops, o), frame, warnings);
  }
  if (const auto* rg = std::get_if<svg::RadialGradient>(&paint)) {
    return radial(*rg, stops_of(rg->stops, o), frame, warnings);
  }
  warnings.add("pattern paints are not imported: dropped");
  return std::nullopt;
}

}  // namespace pelm::editor::import::paint
